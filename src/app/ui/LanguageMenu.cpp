#include "app/ui/LanguageMenu.h"

#include "TranslationKeys.h"
#include "app/LanguageChoice.h"
#include "core/Locale.h"
#include "core/SimpleLogger.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Icons.h"
#include "core/GuardedTask.h"

#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

namespace {
// The check mark (or the same empty width) followed by the row's flag.
QIcon rowIcon(bool checked, const QString& flag) {
    const QSize size(16 + 6 + 24, 18);
    const qreal dpr = 2.0;
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (checked) p.drawPixmap(0, 1, iconPixmap(IconName::Check, QColor::fromRgba(appcolors::amber), 16));
    QSvgRenderer flagSvg(QStringLiteral(":/flags/%1.svg").arg(flag.toLower()));
    flagSvg.render(&p, QRectF(22, 0, 24, 18));
    return QIcon(pm);
}

QCoro::Task<void> applyLocale(AppLocale locale) {
    try {
        co_await localeProvider().setLocale(locale);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[Locale] 保存语言失败: ") + QString::fromUtf8(e.what()));
    }
}
} // namespace

LanguageMenu::LanguageMenu(QWidget* parent) : QToolButton(parent), _menu(new QMenu(this)) {
    setObjectName(QStringLiteral("languageMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(appIcon(IconName::Language, Qt::white, 18));
    setMenu(_menu);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,0.10); border: none; "
                                 "border-radius: 8px; padding: 8px 10px; text-align: left; }"
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
    connect(_menu, &QMenu::aboutToShow, this, &LanguageMenu::fillMenu);
    _localeSub = localeProvider().listen([this](const AppLocale&, const AppLocale&) { refresh(); });
    _translatorSub = translatorProvider().listen([this](const Translator&, const Translator&) { refresh(); });
    refresh();
}

void LanguageMenu::refresh() {
    const AppLocale& locale = localeProvider().state();
    setText(nativeLanguageName(locale) + QStringLiteral("  ▾"));
    setToolTip(tk::navLanguage(translatorProvider().state()));
}

void LanguageMenu::fillMenu() {
    // Built when opened: the flags are SVG images, too costly for every frame start.
    const QString current = languageTag(localeProvider().state());
    _menu->clear();
    for (const LanguageMenuItem& item : languageMenuItems()) {
        QAction* a = _menu->addAction(rowIcon(item.tag == current, item.flag), item.nativeName);
        a->setData(item.tag);
        a->setProperty("currentRow", item.tag == current);
        const QString tag = item.tag;
        connect(a, &QAction::triggered, this, [this, tag] { choose(tag); });
    }
}

void LanguageMenu::choose(const QString& tag) {
    // After the menu's signal: the new locale rebuilds the menu's actions.
    QTimer::singleShot(0, this, [tag] { startGuarded(QStringLiteral("LanguageMenu::applyLocale"), applyLocale(localeForTag(tag))); });
}

QList<QPair<QString, bool>> LanguageMenu::rows() {
    fillMenu();
    QList<QPair<QString, bool>> out;
    for (QAction* a : _menu->actions()) out.append({a->text(), a->property("currentRow").toBool()});
    return out;
}
