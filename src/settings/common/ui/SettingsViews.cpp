/*
 * Builds the loading and error views, a tinted note box, and a check that blocks an action while
 * the vehicle moves. The error view only displays and forwards: its owner sets the text and
 * answers retryClicked, and calls retranslate when the language changes. Widgets made here belong
 * to their Qt parents, so nothing is deleted by hand. The movement check reads the shared vehicle
 * client and reports through the notice host found from the given widget.
 */
#include "settings/common/ui/SettingsViews.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Notices.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "settings/common/MovingCheck.h"
#include "settings/common/NumberText.h"
#include "vehicle/DealerClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsLoadingView::SettingsLoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsLoading"));
    auto* col = new QVBoxLayout(this);
    // Equal stretches above and below share the free height, which keeps the spinner in the middle
    // at any size.
    col->addStretch(1);
    col->addWidget(new Spinner(QColor::fromRgba(appcolors::amber), 40, this), 0, Qt::AlignHCenter);
    col->addStretch(1);
}

SettingsErrorView::SettingsErrorView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsError"));
    auto* col = new QVBoxLayout(this);
    col->setSpacing(14);
    col->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(iconPixmap(IconName::ErrorOutline, QColor::fromRgba(appcolors::error), 56));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    _text = new OutsideLabel(this);
    _text->setWordWrap(true);
    _text->setObjectName(QStringLiteral("errorText"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(QColor::fromRgba(appcolors::error).name()));
    col->addWidget(_text);
    _retry = new QPushButton(appIcon(IconName::Refresh, QColor::fromRgba(appcolors::nearBlack), 18), QString(), this);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setProperty("look", "primary");
    _retry->setCursor(Qt::PointingHandCursor);
    col->addWidget(_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    connect(_retry, &QPushButton::clicked, this, &SettingsErrorView::retryClicked);
    // The button was created without text, and retranslate writes through _retry, so this call has
    // to come after the button exists.
    retranslate();
}

void SettingsErrorView::setText(const QString& text) { _text->setOutsideText(text); }
QString SettingsErrorView::text() const { return _text->outsideText(); }
// Renews only the button. The error text came from the owner, who has to set it again in the new
// language.
void SettingsErrorView::retranslate() { appwidgets::setButtonText(_retry, QStringLiteral(" ") + tk::retry(translatorProvider().state())); }

namespace settingsui {

bool checkNotMoving(QWidget* context) {
    const std::optional<double> speed = settingscommon::movingSpeed(DealerClient::instance());
    if (!speed) return true;
    NoticeHost* host = NoticeHost::of(context);
    // Without a host no notice can be shown, but the answer stays false: the vehicle is moving, so
    // the caller must still stop.
    if (!host) return false;
    // Dismissing comes before queueing, so that the warning doesn't wait behind a notice already
    // on show.
    host->dismissCurrent();
    const QString text = tk::deviceMovingWarning(translatorProvider().state())
                             .replace(QStringLiteral("{speed}"), numbertext::fixed(*speed, 1));
    host->enqueue(NoticeSpec{NoticeKind::Error, text, 2000, toastMargins, 0,
                             QColor::fromRgba(appcolors::error), std::nullopt, {}});
    return false;
}

QWidget* noteBox(IconName icon, const QColor& tone, const QString& text, const QString& name, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the frame to the box; a bare rule would also reach the icon and text
    // labels inside. The name therefore has to work as a stylesheet id and hold no "%" markers.
    // Each arg fills every occurrence of its marker, so a tone of 200, 100, 50 gives
    // rgba(200,100,50,0.08) for the fill and the same colour at 0.3 for the border.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2,%3,%4,0.08); border: 1px solid rgba(%2,%3,%4,0.3);"
                                      " border-radius: 8px; }")
                           .arg(name).arg(tone.red()).arg(tone.green()).arg(tone.blue()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* i = new QLabel(box);
    i->setPixmap(iconPixmap(icon, tone, 18));
    row->addWidget(i, 0, Qt::AlignTop);
    QLabel* l = appwidgets::plainLabel(text, QString(), box);
    l->setWordWrap(true);
    l->setObjectName(name + QStringLiteral("Text"));
    // darker(140) divides the brightness by 1.4, so a value of 210 becomes 150 and the text stands
    // out from the pale fill of the same tone.
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(tone.darker(140).name()));
    row->addWidget(l, 1);
    return box;
}

} // namespace settingsui
