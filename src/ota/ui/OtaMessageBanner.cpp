/*
 * Builds a framed row of icon, wrapping text and an optional close button, all tinted from one
 * tone picked by the error flag. The tone, the icon and the close action are fixed in the
 * constructor, and setText later changes the words alone, so a switch between error and
 * information needs a new banner.
 */
#include "ota/ui/OtaMessageBanner.h"

#include "core/ui/OutsideLabel.h"
#include "ota/ui/OtaStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

OtaMessageBanner::OtaMessageBanner(const QString& text, bool error, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent), _error(error) {
    setObjectName(QStringLiteral("otaMessageBanner"));
    const QColor tone = otastyle::color(error ? otastyle::red : otastyle::blue);
    setStyleSheet(QStringLiteral("#otaMessageBanner { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(otastyle::rgba(tone, 0.08), otastyle::rgba(tone, 0.3)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 8, 7);
    row->setSpacing(8);
    row->addWidget(otastyle::icon(error ? IconName::ErrorOutline : IconName::Info, tone, 18, this), 0, Qt::AlignTop);
    _text = otastyle::outsideText(text, QStringLiteral("color: %1; font-size: 13px;").arg(tone.darker(130).name()), this);
    _text->setObjectName(QStringLiteral("bannerText"));
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
    // Without an action no button is made, and closeButton() then returns null.
    if (onClose) {
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("bannerClose"));
        _close->setIcon(appIcon(IconName::Close, tone, 14));
        _close->setAutoRaise(true);
        _close->setCursor(Qt::PointingHandCursor);
        // The toolkit's own word for closing, in the interface language.
        _close->setToolTip(QApplication::translate("QDialogButtonBox", "Close"));
        // A click just runs the action; the banner doesn't hide or delete itself, so removing it
        // is up to the owner.
        connect(_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
        row->addWidget(_close, 0, Qt::AlignTop);
    }
}

// Returns the label's outsideText(), the counterpart of setOutsideText, rather than QLabel's own
// text().
QString OtaMessageBanner::text() const { return _text->outsideText(); }

void OtaMessageBanner::setText(const QString& text) {
    _text->setOutsideText(text);
}
