/*
 * Builds a vertically centred page once, in the constructor: icon, title, an explanation and one
 * button that runs the caller's callback. The isLocked flag picks the tone, the icon, the
 * explanation and the button's colours. Texts are read from the translator at that moment and
 * nothing updates them later, so another lock state or language needs a new view.
 */
#include "device/ui/DeviceAuthFailedView.h"

#include "TranslationKeys.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "device/ui/DeviceStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceAuthFailedView::DeviceAuthFailedView(std::function<void()> onReAuth, const Translator& t, bool isLocked,
                                           QWidget* parent)
    : QWidget(parent), _locked(isLocked) {
    setObjectName(QStringLiteral("deviceAuthFailedView"));
    const QColor tone = QColor::fromRgba(isLocked ? devicestyle::orange : devicestyle::red);
    auto* col = new QVBoxLayout(this);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(appwidgets::iconLabel(isLocked ? IconName::TimerOff : IconName::PersonLock, tone, 88, this), 0,
                   Qt::AlignHCenter);
    auto* title = appwidgets::plainLabel(tk::deviceAuthFailed(t), this);
    title->setObjectName(QStringLiteral("authFailedTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(tone.name()));
    col->addWidget(title);
    if (isLocked) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("lockedBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        // A fixed width lets the wrapped text report its height; centred at its hint the box clipped it.
        box->setFixedWidth(460);
        // The id selector limits the fill and border to the box itself; a rule without a selector
        // would reach the icon and text labels inside it too.
        box->setStyleSheet(QStringLiteral("#lockedBox { background: rgba(243,156,18,0.1); border: 1px solid rgba(243,156,18,0.4);"
                                          " border-radius: 10px; }"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(appwidgets::iconLabel(IconName::Warning, tone, 22, box), 0, Qt::AlignTop);
        auto* text = appwidgets::plainLabel(tk::deviceAuthTooManyFailures(t), box);
        text->setObjectName(QStringLiteral("lockedText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        // darker(130) divides the colour's brightness by 1.3, which sets the text off from the
        // pale fill of the same hue.
        text->setStyleSheet(QStringLiteral("color: %1;").arg(tone.darker(130).name()));
        // The stretch gives the text the width the icon leaves: 460 less 28 of margins, 10 of
        // spacing and a 22 px icon is about 400 px to wrap in.
        row->addWidget(text, 1);
        col->addWidget(box, 0, Qt::AlignHCenter);
    } else {
        auto* hint = appwidgets::plainLabel(tk::deviceAuthFailedHint(t), this);
        hint->setObjectName(QStringLiteral("authFailedHint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
        col->addWidget(hint);
    }
    col->addSpacing(10);
    _reAuth = appwidgets::filledButton(IconName::Refresh, tk::deviceReAuth(t),
                                       isLocked ? tone : QColor::fromRgba(appcolors::amber),
                                       isLocked ? QColor(Qt::white) : QColor::fromRgba(appcolors::nearBlack), this);
    _reAuth->setObjectName(QStringLiteral("reAuthButton"));
    // The callback moves into the lambda, so the parameter is empty from here on. Calling an empty
    // std::function throws, hence the test before the call.
    connect(_reAuth, &QPushButton::clicked, this, [onReAuth = std::move(onReAuth)] {
        if (onReAuth) onReAuth();
    });
    col->addWidget(_reAuth, 0, Qt::AlignHCenter);
    col->addStretch(1);
}
