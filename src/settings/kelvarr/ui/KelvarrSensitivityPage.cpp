/*
 * Builds the page that picks one of three sensor sensitivity levels. Clicking a card passes its
 * level to the state's select, and the state's changed signal leads to refresh, which marks the
 * matching card and sets the buttons. The header follows the saved level and the cards follow the
 * current one, so the two can differ until a save. Save runs as a task, during which the page
 * shows a spinner and takes no input. The cards have to be created before the first retranslate,
 * which goes through the whole array.
 */
#include "settings/kelvarr/ui/KelvarrSensitivityPage.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Spinner.h"
#include "settings/kelvarr/ui/SensitivityOptionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const Translator& texts() { return translatorProvider().state(); }
const QColor kPrimary = QColor::fromRgba(appcolors::primary);

// The standard case leaves the switch and shares the final return, so a value outside the
// enumerators also gets the standard name.
QString levelName(SensitivityLevel level) {
    const Translator& t = texts();
    switch (level) {
    case SensitivityLevel::aggressive: return tk::kelvarrSensitivityAggressive(t);
    case SensitivityLevel::conservative: return tk::kelvarrSensitivityConservative(t);
    case SensitivityLevel::standard: break;
    }
    return tk::kelvarrSensitivityStandard(t);
}
} // namespace

// The optional index goes only to the state; the header and the cards read the level back from it
// in the first refresh, which the closing retranslate triggers.
KelvarrSensitivityPage::KelvarrSensitivityPage(std::optional<qint64> levelIndex, QWidget* parent) : ParamPage(parent) {
    setObjectName(QStringLiteral("KelvarrSensitivityPage"));
    _state = new KelvarrSensitivityPageState(levelIndex, *this, this);
    setParamState(_state);
    QVBoxLayout* list = paramui::scrollColumn(column(), this);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("currentModeHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#currentModeHeader { background: %1; border-radius: 12px; }")
                              .arg(QColor::fromRgba(appcolors::teal).name()));
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(16, 14, 16, 14);
    hr->setSpacing(10);
    auto* icon = new QLabel(header);
    icon->setPixmap(iconPixmap(IconName::CheckCircle, Qt::white, 22));
    hr->addWidget(icon);
    _currentMode = appwidgets::plainLabel(header);
    _currentMode->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8); font-size: 14px;"));
    _headerLevel = appwidgets::plainLabel(header);
    _headerLevel->setObjectName(QStringLiteral("headerLevel"));
    _headerLevel->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: bold;"));
    hr->addWidget(_currentMode);
    hr->addWidget(_headerLevel);
    hr->addStretch(1);
    list->addWidget(header);
    _subtitle = paramui::label(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), this);
    list->addWidget(_subtitle);
    for (SensitivityLevel level : {SensitivityLevel::aggressive, SensitivityLevel::standard, SensitivityLevel::conservative}) {
        auto* c = new SensitivityOptionCard(level, this);
        // The enumerator's value is the array index: aggressive 0, standard 1, conservative 2. The
        // loop must fill all three slots, because retranslate and refresh use each pointer without
        // a check.
        _cards[std::size_t(level)] = c;
        // The card only reports its level. It is marked as selected by refresh, once the state has
        // changed.
        connect(c, &SensitivityOptionCard::clicked, this, [this](SensitivityLevel l) { _state->select(l); });
        list->addWidget(c);
    }
    list->addStretch(1);

    _reset = new QPushButton;
    _reset->setObjectName(QStringLiteral("resetButton"));
    _reset->setProperty("look", "text");
    _reset->setCursor(Qt::PointingHandCursor);
    _reset->setMinimumHeight(44);
    // One arg call is enough, since it replaces both %1 markers with the same colour.
    _reset->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 8px; font-weight: 600; }"
                                         "QPushButton:disabled { color: #B2BEC3; border-color: #DDDDDD; }")
                              .arg(kPrimary.name()));
    _save = new QPushButton;
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setProperty("look", "text");
    _save->setCursor(Qt::PointingHandCursor);
    _save->setMinimumHeight(44);
    // The disabled rule repeats the normal background, so the button keeps its colour behind the
    // white spinner while a save has it disabled.
    _save->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"
                                        "QPushButton:disabled { background: %1; }").arg(kPrimary.name()));
    // The button has no text of its own. This inner layout centres a spinner and a label between
    // two stretches, and refresh shows one or the other.
    auto* sr = new QHBoxLayout(_save);
    sr->setContentsMargins(12, 0, 12, 0);
    sr->addStretch(1);
    _saveSpinner = new Spinner(Qt::white, 16, _save);
    _saveSpinner->setObjectName(QStringLiteral("buttonSpinner"));
    _saveSpinner->hide();
    _saveText = appwidgets::plainLabel(_save);
    _saveText->setObjectName(QStringLiteral("buttonText"));
    _saveText->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    // Lets mouse events pass through the label, so that a click on the word still presses the
    // button.
    _saveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    sr->addWidget(_saveSpinner);
    sr->addWidget(_saveText);
    sr->addStretch(1);
    column()->addWidget(footer({_reset, _save}));

    connect(_reset, &QPushButton::clicked, this, [this] { _state->reset(); });
    connect(_save, &QPushButton::clicked, this, [this] { start(QStringLiteral("KelvarrSensitivityPageState::save"), _state->save()); });
    connect(_state, &NotifierBase::changed, this, &KelvarrSensitivityPage::refresh);
    retranslate();
}

QString KelvarrSensitivityPage::headerLevelText() const { return _headerLevel->text(); }

// Ends with refresh because the header shows a translated level name that depends on the state.
void KelvarrSensitivityPage::retranslate() {
    const Translator& t = texts();
    setTitle(tk::kelvarrSensitivityTitle(t));
    _currentMode->setText(tk::paramCurrentMode(t));
    _subtitle->setText(tk::kelvarrSensitivitySubtitle(t));
    for (SensitivityOptionCard* c : _cards) c->retranslate();
    appwidgets::setButtonText(_reset, tk::paramReset(t));
    _saveText->setText(tk::paramSave(t));
    refresh();
}

void KelvarrSensitivityPage::refresh() {
    const KelvarrSensitivityPageState& s = *_state;
    // The header keeps the level the vehicle holds, not the selection.
    _headerLevel->setText(levelName(s.saved()));
    // Off while a save runs: what it sends is what the page shows.
    for (SensitivityOptionCard* c : _cards) {
        // With standard saved and aggressive picked, the header still says standard while the
        // aggressive card is the one marked.
        c->setSelected(c->level() == s.current());
        c->setEnabled(!s.isSaving());
    }
    // Unlike reset, save does not depend on the chosen level: it stays available at the default
    // and for an unchanged selection, and only a running save turns it off.
    _reset->setEnabled(!s.isDefault() && !s.isSaving());
    _save->setEnabled(!s.isSaving());
    _saveSpinner->setVisible(s.isSaving());
    _saveText->setVisible(!s.isSaving());
}
