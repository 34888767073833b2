/*
 * Builds the pill once, in the constructor; nothing here updates it later, so a change of link or
 * serial needs a new card.
 */
#include "ota/ui/OtaDeviceConnectionCard.h"

#include "core/ui/OutsideLabel.h"
#include "ota/ui/OtaStyle.h"

#include <QHBoxLayout>
#include <QLabel>

OtaDeviceConnectionCard::OtaDeviceConnectionCard(bool linked, const QString& serial, const QString& linkedText,
                                                 const QString& notLinkedText, QWidget* parent)
    : QFrame(parent), _linked(linked) {
    // The style sheet selects by this name, which keeps the background and border on the frame and
    // off the labels inside it.
    setObjectName(QStringLiteral("otaDevicePill"));
    const QColor tone = otastyle::color(linked ? otastyle::green : otastyle::grey);
    setStyleSheet(QStringLiteral("#otaDevicePill { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(otastyle::rgba(tone, 0.12), otastyle::rgba(tone, 0.45)));
    // Qt squares the corners of a frame lower than twice its radius; the Latin
    // face alone would leave the pill at 22 px.
    setMinimumHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 12, 3);
    row->setSpacing(6);
    auto* dot = new QLabel(this);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; border: none;").arg(tone.name()));
    row->addWidget(dot);
    // The link state is tested first: with linked false the not-linked text shows even if a serial
    // was passed.
    const QString line = !linked ? notLinkedText : serial.isEmpty() ? linkedText : serial;
    _text = otastyle::outsideText(line, QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(tone.darker(125).name()), this);
    row->addWidget(_text);
}

QString OtaDeviceConnectionCard::text() const { return _text->outsideText(); }
