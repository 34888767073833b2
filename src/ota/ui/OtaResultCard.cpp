/*
 * Draws the outcome of a flash as a card that is built completely in the constructor and has no
 * update path, so a different result needs a new card. The status sets the tone, the title and the
 * lower part: success can show the time taken, while a failure gets a button that calls back to
 * the owner.
 */
#include "ota/ui/OtaResultCard.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/OutsideLabel.h"
#include "ota/OtaMessages.h"
#include "ota/OtaPageState.h"
#include "ota/ui/OtaStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* roundMark(IconName icon, const QColor& tone, QWidget* parent) {
    auto* mark = new QLabel(parent);
    mark->setFixedSize(40, 40);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(iconPixmap(icon, Qt::white, 24));
    // The radius is half of the fixed 40 pixel side, which makes the square a circle.
    mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px; border: none;").arg(tone.name()));
    return mark;
}
} // namespace

OtaResultCard::OtaResultCard(const OtaFlashState& state, std::function<void()> onRetry, QWidget* parent) : QFrame(parent) {
    const Translator& t = translatorProvider().state();
    // Every status other than success is drawn as a failure, so the caller should pass only
    // finished states.
    const bool success = state.status == OTAStatus::success;
    const QColor tone = otastyle::color(success ? otastyle::green : otastyle::red);
    // The name has to be set before the style sheet, which reads it back for its selector.
    setObjectName(success ? QStringLiteral("otaSuccessCard") : QStringLiteral("otaFailedCard"));
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                      .arg(objectName(), otastyle::rgba(tone, 0.07), otastyle::rgba(tone, 0.4)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(roundMark(success ? IconName::Check : IconName::Close, tone, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(otastyle::plainText(success ? tk::otaSuccessTitle(t) : tk::otaFailedTitle(t),
                                         QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(tone.darker(120).name()), this));
    // Success has a default for a missing message. A failure without an error leaves this empty,
    // and the line is then left out rather than shown blank.
    QString second;
    if (success)
        second = state.message ? translateOtaMessage(*state.message) : tk::otaSuccessOnline(t);
    else if (state.error)
        second = translateOtaMessage(*state.error);
    if (!second.isEmpty()) {
        QLabel* l = otastyle::outsideText(second, QStringLiteral("font-size: 13px; color: %1;").arg(otastyle::color(otastyle::dark).name()), this);
        l->setObjectName(QStringLiteral("resultText"));
        l->setWordWrap(true);
        texts->addWidget(l);
    }
    row->addLayout(texts, 1);
    if (success) {
        const QString elapsed = formatOtaElapsed(state);
        // Without a time the clock icon is dropped along with the text.
        if (!elapsed.isEmpty()) {
            row->addWidget(otastyle::icon(IconName::Timer, tone, 16, this), 0, Qt::AlignVCenter);
            QLabel* e = otastyle::plainText(elapsed, QStringLiteral("font-size: 13px; color: %1;").arg(tone.darker(120).name()), this);
            e->setObjectName(QStringLiteral("elapsedText"));
            row->addWidget(e, 0, Qt::AlignVCenter);
        }
    }
    col->addLayout(row);
    if (!success) {
        col->addWidget(otastyle::separator(QColor(tone.red(), tone.green(), tone.blue(), 90), this));
        _retry = otastyle::outlinedButton(IconName::Refresh, tk::otaRetryUpgrade(t), tone, this);
        _retry->setObjectName(QStringLiteral("retryButton"));
        // The callback is moved into the connection and lives as long as the button and the card
        // do. An empty one makes the click do nothing.
        connect(_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
            if (onRetry) onRetry();
        });
        col->addWidget(_retry);
    }
}
