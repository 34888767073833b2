/*
 * Puts a tab bar over a stack of two empty slots and fills a slot with its view when its tab is
 * first shown. A tab change runs from the bar to showSubTab(), which makes the view if needed and
 * then turns the stack; a language change only rewrites the tab texts. Tab, slot and stack page
 * share one index, so the order in which they are added must stay the same.
 */
#include "diagnostics/ui/FaultDetectionPage.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/WheelGuard.h"
#include "diagnostics/ui/FaultDiagnosisView.h"
#include "diagnostics/ui/FaultHistoryView.h"

#include <QFrame>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

FaultDetectionPage::FaultDetectionPage(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("FaultDetectionPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _bar = new QTabBar(this);
    _bar->setObjectName(QStringLiteral("faultTabs"));
    _bar->setDrawBase(false);
    _bar->setExpanding(true);
    wheelguard::ignoreWheelUnlessFocused(_bar); // the wheel scrolls, it does not switch views
    // The texts stay empty until retranslate() sets them by index.
    _bar->addTab(QString());
    _bar->addTab(QString());
    _bar->setStyleSheet(QStringLiteral(
        "QTabBar { background: white; }"
        "QTabBar::tab { background: white; color: %1; padding: 9px 24px; border: none; border-bottom: 2px solid transparent; }"
        "QTabBar::tab:selected { color: %2; font-weight: 600; border-bottom: 2px solid %2; }")
                            .arg(QColor::fromRgba(appcolors::secondaryText).name(), QColor::fromRgba(appcolors::primary).name()));
    col->addWidget(_bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(appcolors::border).name()));
    col->addWidget(divider);
    _stack = new QStackedWidget(this);
    // The loop variable refers to the array element itself, so each new widget is stored in
    // _slots.
    for (QWidget*& slot : _slots) {
        slot = new QWidget(_stack);
        auto* l = new QVBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 0);
        _stack->addWidget(slot);
    }
    col->addWidget(_stack, 1);
    // Connected only now because adding the first tab already emits currentChanged, which would
    // reach showSubTab() while _stack is still null.
    connect(_bar, &QTabBar::currentChanged, this, &FaultDetectionPage::showSubTab);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    retranslate();
    // The bar already stands on tab 0 and emits nothing for it, so the first view is made by this
    // direct call.
    showSubTab(0);
}

void FaultDetectionPage::showSubTab(int index) {
    if (index < 0 || index > 1) return;
    if (index == 0 && !_diagnosis) {
        _diagnosis = new FaultDiagnosisView(_slots[0]);
        _slots[0]->layout()->addWidget(_diagnosis);
    }
    if (index == 1 && !_history) {
        _history = new FaultHistoryView(_slots[1]);
        _slots[1]->layout()->addWidget(_history);
    }
    _stack->setCurrentIndex(index);
}

void FaultDetectionPage::retranslate() {
    const Translator& t = translatorProvider().state();
    _bar->setTabText(0, tk::faultCurrentTab(t));
    _bar->setTabText(1, tk::faultHistoryTab(t));
}
