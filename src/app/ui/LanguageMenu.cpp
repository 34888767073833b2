/*
 * Shows the current language on a tool button and lets the user pick another one from a popup of
 * flag rows. The rows are built anew from the locale state whenever the popup opens, and a chosen
 * row hides the popup and passes its language tag to choose(). From there a guarded coroutine sets
 * the locale on the shared provider. The button's own texts follow through the two provider
 * listeners, so a change of language made elsewhere reaches it in the same way.
 */
#include "app/ui/LanguageMenu.h"

#include "core/ErrorText.h"
#include "app/LanguageChoice.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "TranslationKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidgetAction>

namespace {
constexpr int checkSize = 16;
constexpr QSize flagSize(24, 18);

// The pixmap is sized in device pixels and then told its ratio: at a ratio of 2 it holds 48 by 36
// pixels and still shows as 24 by 18. The ratio must be set before the painter starts, so that the
// drawing below can use flagSize as it is.
QPixmap flagPixmap(const QString& country, qreal dpr) {
    QPixmap pm(flagSize * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so whatever the SVG leaves uncovered has to be cleared
    // first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QSvgRenderer svg(QStringLiteral(":/flags/%1.svg").arg(country.toLower()));
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(flagSize)));
    return pm;
}

// One menu row in fixed columns: the check mark (or its empty space), the flag,
// the native name. A plain menu item draws its icon in the check's column, so
// the mark would sit on the flag.
class LanguageRow : public QWidget {
public:
    LanguageRow(QAction* action, const LanguageMenuItem& item, bool checked, QWidget* parent)
        : QWidget(parent), _action(action) {
        setObjectName(QStringLiteral("languageRow"));
        // A plain QWidget paints a style sheet background only with WA_StyledBackground, and
        // WA_Hover repaints it on enter and leave. The popup's "#languageRow:hover" rule needs
        // both.
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 20, 7);
        row->setSpacing(10);
        auto* check = new QLabel(this);
        check->setObjectName(QStringLiteral("check"));
        // The size is fixed even without a mark, which keeps the flags of all rows in one column.
        check->setFixedSize(checkSize, checkSize);
        if (checked) check->setPixmap(iconPixmap(IconName::Check, QColor::fromRgba(appcolors::amber), checkSize));
        auto* flag = new QLabel(this);
        flag->setObjectName(QStringLiteral("flag"));
        flag->setFixedSize(flagSize);
        flag->setPixmap(flagPixmap(item.flag, parent ? parent->devicePixelRatioF() : 1.0));
        auto* name = appwidgets::plainLabel(item.nativeName, this);
        name->setObjectName(QStringLiteral("name"));
        row->addWidget(check);
        row->addWidget(flag);
        row->addWidget(name, 1);
    }

protected:
    // Only a left release inside the row counts, so a press can be dragged off to cancel. The base
    // handler is left out because it would ignore the event and let it travel on to the menu.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) _action->trigger();
    }

private:
    QAction* _action;
};

// The locale is taken by value, so the coroutine keeps its own copy while it waits. A failed save
// is logged here and goes no further.
QCoro::Task<void> applyLocale(AppLocale locale) {
    try {
        co_await localeProvider().setLocale(locale);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Locale] 保存语言失败: ") + errortext::what(e));
    }
}
} // namespace

LanguageMenu::LanguageMenu(QWidget* parent) : QToolButton(parent), _menu(new QMenu(this)) {
    setObjectName(QStringLiteral("languageMenu"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(appIcon(IconName::Language, Qt::white, 18));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,0.10); border: none; "
                                 "border-radius: 8px; padding: 8px 10px; text-align: left; }"
                                 "QToolButton:pressed { background: rgba(255,255,255,0.16); }"));
    _menu->setObjectName(QStringLiteral("languagePopup"));
    _menu->setStyleSheet(QStringLiteral("#languagePopup { background: white; border: 1px solid %1; padding: 4px 0; }"
                                        "#languageRow:hover { background: %2; }")
                             .arg(QColor::fromRgba(appcolors::border).name(), QColor::fromRgba(appcolors::pageBackground).name()));
    // A press on the button while the menu is open only closes it; replayed, it would open it again.
    _menu->installEventFilter(this);
    connect(this, &QToolButton::clicked, this, &LanguageMenu::openMenu);
    _localeSub = localeProvider().listen([this](const AppLocale&, const AppLocale&) { refresh(); });
    _translatorSub = translatorProvider().listen([this](const Translator&, const Translator&) { refresh(); });
    refresh();
}

// The button text comes from the locale and the tooltip from the translator, hence a subscription
// to each.
void LanguageMenu::refresh() {
    const AppLocale& locale = localeProvider().state();
    appwidgets::setButtonText(this, nativeLanguageName(locale) + QStringLiteral("  ▾"));
    setToolTip(tk::navLanguage(translatorProvider().state()));
}

void LanguageMenu::fillMenu() {
    // Built when opened: the flags are SVG images, too costly for every frame start.
    const QString current = languageTag(localeProvider().state());
    // clear() deletes the actions the menu owns, and with them their row widgets, so no pointer to
    // an action or row may be kept from one filling to the next.
    _menu->clear();
    for (const LanguageMenuItem& item : languageMenuItems()) {
        auto* a = new QWidgetAction(_menu);
        a->setText(item.nativeName);
        a->setData(item.tag);
        // Read back by rows(), as is the action's text; the popup itself shows the row widget.
        a->setProperty("currentRow", item.tag == current);
        a->setDefaultWidget(new LanguageRow(a, item, item.tag == current, _menu));
        const QString tag = item.tag;
        connect(a, &QAction::triggered, this, [this, tag] {
            // The row triggers its action directly, not through the menu's own item handling, so
            // the menu has to be closed here.
            _menu->hide();
            choose(tag);
        });
        _menu->addAction(a);
    }
}

void LanguageMenu::openMenu() {
    // The rows must be there before sizeHint() is asked, since the height decides on which side
    // the menu opens.
    fillMenu();
    const QSize size = _menu->sizeHint();
    const QWidget* win = window();
    const int windowBottom = win->mapToGlobal(QPoint(0, win->height())).y();
    const QPoint below = mapToGlobal(QPoint(0, height() + 2));
    const QPoint above = mapToGlobal(QPoint(0, -size.height() - 2));
    // At the rail's foot there is no room below inside the window; the screen's
    // edge alone would let the menu hang out of the window.
    const bool up = below.y() + size.height() > windowBottom && above.y() >= win->mapToGlobal(QPoint(0, 0)).y();
    // With a window from y 100 to 900 and the button from 840 to 880, a menu 300 high would end at
    // 882 + 300 = 1182, so it opens upward at 840 - 2 - 300 = 538. If it would pass the window's
    // top as well, it opens below.
    _menu->popup(up ? above : below);
}

bool LanguageMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _menu && event->type() == QEvent::MouseButtonPress) {
        // The event belongs to the menu, so the global position is mapped into the button's
        // coordinates. Qt clears the no-replay attribute with each new mouse event, which is why
        // it is set per press and not once.
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        if (rect().contains(at)) _menu->setAttribute(Qt::WA_NoMouseReplay);
    }
    return QToolButton::eventFilter(watched, event);
}

void LanguageMenu::choose(const QString& tag) {
    // After the menu's signal: the new locale rebuilds the menu's actions.
    QTimer::singleShot(0, this, [tag] { startGuarded(QStringLiteral("LanguageMenu::applyLocale"), applyLocale(localeForTag(tag))); });
}

// Refills the menu without opening it, so the result follows the current locale, and rows from an
// earlier filling are replaced.
QList<QPair<QString, bool>> LanguageMenu::rows() {
    fillMenu();
    QList<QPair<QString, bool>> out;
    for (QAction* a : _menu->actions()) out.append({a->text(), a->property("currentRow").toBool()});
    return out;
}
