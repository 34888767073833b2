/*
 * Draws the reverse limit page and ties its controls to a ReverseSpeedLimitPageState. The
 * constructor builds the widgets once; retranslate() fills the texts that depend on the language
 * and refresh() whatever depends on the state. Slider moves and clicks only call the state, whose
 * changed() signal leads back to refresh(), so no handler updates a widget itself. The page also
 * serves as the state's Prompts and answers the standstill question before a save.
 */
#include "settings/reverse/ui/ReverseSpeedLimitPage.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FlowLayout.h"
#include "core/ui/Spinner.h"
#include "settings/common/NumberText.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/common/ui/SettingsViews.h"
#include "settings/common/ui/ValueSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Read afresh at each call, so that the language in force is used.
const Translator& texts() { return translatorProvider().state(); }
const QColor kPrimary = QColor::fromRgba(appcolors::primary);
const QColor kGrey = QColor::fromRgba(appcolors::secondaryText);

// Limits are shown with one decimal and gear caps with two, since 0.84 x 1.5 = 1.26 would lose a
// digit otherwise.
QString kmh(double value, int decimals) { return numbertext::fixed(value, decimals) + QStringLiteral(" km/h"); }

using appwidgets::iconLabel;

QPushButton* stepButton(IconName icon, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("look", "text");
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(20, 20));
    // The icon is remembered on the button because styleStep() draws it again in another colour
    // and is given only the button.
    b->setProperty("stepIcon", int(icon));
    return b;
}

// Sets the enabled state together with the colour of icon and border, so the two cannot drift
// apart. The radius of 20 is half the fixed size of 40, which makes the button round.
void styleStep(QPushButton* b, bool active) {
    const QColor c = active ? kPrimary : QColor(0xB2, 0xBE, 0xC3);
    b->setEnabled(active);
    b->setIcon(appIcon(IconName(b->property("stepIcon").toInt()), c, 20));
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 20px; background: white; }").arg(c.name()));
}
} // namespace

ReverseSpeedLimitPage::ReverseSpeedLimitPage(std::optional<double> scale, QWidget* parent) : ParamPage(parent) {
    setObjectName(QStringLiteral("ReverseSpeedLimitPage"));
    // The page is view, prompts and QObject parent of its state, so the state is deleted along
    // with the page's children. It has to exist before retranslate() runs at the end, because
    // refresh() reads it.
    _state = new ReverseSpeedLimitPageState(scale, *this, *this, this);
    setParamState(_state);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("reverseHeader"));
    // Makes the widget paint the background its style sheet names.
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps this background off the labels inside the header.
    header->setStyleSheet(QStringLiteral("#reverseHeader { background: %1; }").arg(kPrimary.name()));
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(24, 8, 24, 18);
    hr->setSpacing(12);
    hr->addWidget(iconLabel(IconName::Speed, Qt::white, 30, header));
    auto* hc = new QVBoxLayout;
    hc->setSpacing(2);
    _headerTitle = appwidgets::plainLabel(header);
    _headerTitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8); font-size: 13px;"));
    hc->addWidget(_headerTitle);
    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(6);
    _headerValue = appwidgets::plainLabel(header);
    _headerValue->setObjectName(QStringLiteral("headerValue"));
    _headerValue->setStyleSheet(QStringLiteral("color: white; font-size: 32px; font-weight: bold;"));
    _headerUnit = appwidgets::plainLabel(QStringLiteral("km/h"), header);
    _headerUnit->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8); font-size: 15px;"));
    valueRow->addWidget(_headerValue, 0, Qt::AlignBottom);
    valueRow->addWidget(_headerUnit, 0, Qt::AlignBottom);
    // Takes the spare width, so that the unit stays next to the number.
    valueRow->addStretch(1);
    hc->addLayout(valueRow);
    hr->addLayout(hc, 1);
    _badge = new SettingsBadge(header);
    hr->addWidget(_badge, 0, Qt::AlignVCenter);
    column()->addWidget(header);

    QVBoxLayout* list = paramui::scrollColumn(column(), this);
    QWidget* card = paramui::card(QStringLiteral("limitCard"), this);
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(18, 16, 18, 16);
    cc->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(iconLabel(IconName::Tune, kPrimary, 20, card));
    _cardTitle = paramui::label(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), card);
    titleRow->addWidget(_cardTitle, 1);
    cc->addLayout(titleRow);
    _cardDesc = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), card);
    cc->addWidget(_cardDesc);
    auto* sliderRow = new QHBoxLayout;
    auto* low = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), card);
    // No wrapping, so that the text stays on one line beside the slider, which takes the row's
    // spare width.
    low->setWordWrap(false);
    low->setText(kmh(ReverseSpeedLimitPageState::minKmh, 1));
    auto* high = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), card);
    high->setWordWrap(false);
    high->setText(kmh(ReverseSpeedLimitPageState::maxKmh, 1));
    _valueSlider = new ValueSlider(card);
    // The inner slider is kept as well: its range, position and signals are handled directly,
    // while the value text goes through _valueSlider.
    _slider = _valueSlider->slider();
    _slider->setObjectName(QStringLiteral("limitSlider"));
    // Tenths of a km/h: ten steps from 1.0 to 2.0.
    _slider->setRange(10, 20);
    // A page step moves one tenth too; Qt's default of 10 would jump across the whole range.
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    // The end labels level with the slider, below its value label.
    sliderRow->addWidget(low, 0, Qt::AlignBottom);
    sliderRow->addWidget(_valueSlider, 1);
    sliderRow->addWidget(high, 0, Qt::AlignBottom);
    cc->addLayout(sliderRow);
    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(14);
    stepRow->addStretch(1);
    _minus = stepButton(IconName::Remove, QStringLiteral("minusButton"), card);
    _plus = stepButton(IconName::Add, QStringLiteral("plusButton"), card);
    _valueBox = appwidgets::plainLabel(card);
    _valueBox->setObjectName(QStringLiteral("valueBox"));
    _valueBox->setAlignment(Qt::AlignCenter);
    _valueBox->setMinimumWidth(110);
    _valueBox->setStyleSheet(QStringLiteral("background: #F1F3F5; border-radius: 8px; padding: 8px 14px; font-size: 15px; font-weight: bold; color: %1;").arg(kPrimary.name()));
    stepRow->addWidget(_minus);
    stepRow->addWidget(_valueBox);
    stepRow->addWidget(_plus);
    stepRow->addStretch(1);
    cc->addLayout(stepRow);
    list->addWidget(card);

    QWidget* gears = paramui::card(QStringLiteral("gearCard"), this);
    auto* gc = new QVBoxLayout(gears);
    gc->setContentsMargins(18, 16, 18, 16);
    gc->setSpacing(8);
    _gearTitle = paramui::label(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), gears);
    _gearDesc = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), gears);
    gc->addWidget(_gearTitle);
    gc->addWidget(_gearDesc);
    auto* chips = new FlowLayout(8, 8);
    // One chip for each gear in table order. They stay empty here; refresh() pairs chip i with
    // gear i, so both must keep the same order and count.
    for (std::size_t i = 0; i < ReverseSpeedLimitPageState::gearTable().size(); ++i) {
        auto* chip = appwidgets::plainLabel(gears);
        chip->setObjectName(QStringLiteral("gearChip"));
        chip->setAlignment(Qt::AlignCenter);
        chip->setStyleSheet(QStringLiteral("background: #EEF1F4; color: %1; border-radius: 10px; padding: 5px 12px; font-size: 12px; font-weight: 600;").arg(kPrimary.name()));
        chips->addWidget(chip);
        _chips << chip;
    }
    gc->addLayout(chips);
    list->addWidget(gears);

    QWidget* notes = paramui::card(QStringLiteral("notesCard"), this);
    auto* nc = new QVBoxLayout(notes);
    nc->setContentsMargins(18, 16, 18, 16);
    nc->setSpacing(6);
    auto* nr = new QHBoxLayout;
    nr->setSpacing(8);
    nr->addWidget(iconLabel(IconName::Info, kPrimary, 18, notes));
    _infoLabel = paramui::label(QStringLiteral("font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), notes);
    nr->addWidget(_infoLabel, 1);
    nc->addLayout(nr);
    // retranslate() writes exactly three lines by index, so this count must match its array.
    for (int i = 0; i < 3; ++i) {
        auto* l = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), notes);
        nc->addWidget(l);
        _infoLines << l;
    }
    list->addWidget(notes);
    list->addStretch(1);

    _save = new QPushButton;
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setProperty("look", "text");
    _save->setCursor(Qt::PointingHandCursor);
    _save->setMinimumHeight(46);
    // The disabled rule repeats the normal background, so the white text and spinner stay readable
    // while a save has the button switched off.
    _save->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"
                                        "QPushButton:disabled { background: %1; }").arg(kPrimary.name()));
    // The button's face is a layout of child widgets, because the icon has to give way to a
    // spinner while the text stays.
    auto* sr = new QHBoxLayout(_save);
    sr->setContentsMargins(12, 0, 12, 0);
    sr->setSpacing(6);
    sr->addStretch(1);
    _saveIcon = iconLabel(IconName::Save, Qt::white, 18, _save);
    // Lets mouse events through to the button underneath, so a click on the icon counts as a click
    // on the button; the text label gets the same.
    _saveIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _saveSpinner = new Spinner(Qt::white, 16, _save);
    _saveSpinner->setObjectName(QStringLiteral("buttonSpinner"));
    // Hidden until refresh() finds a save running.
    _saveSpinner->hide();
    _saveText = appwidgets::plainLabel(_save);
    _saveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    _saveText->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    sr->addWidget(_saveIcon);
    sr->addWidget(_saveSpinner);
    sr->addWidget(_saveText);
    sr->addStretch(1);
    column()->addWidget(footer({_save}));

    // Position 13 becomes 1.3 km/h. The connection must come after setRange(), which moves the
    // slider from 0 to 10 and would otherwise set the limit to 1.0 before the page is shown.
    connect(_slider, &QSlider::valueChanged, this, [this](int tenths) { _state->setCurrent(tenths / 10.0); });
    connect(_minus, &QPushButton::clicked, this, [this] { _state->decrease(); });
    connect(_plus, &QPushButton::clicked, this, [this] { _state->increase(); });
    // save() is a coroutine, so its task is handed to start() with a name instead of being
    // dropped.
    connect(_save, &QPushButton::clicked, this, [this] { start(QStringLiteral("ReverseSpeedLimitPageState::save"), _state->save()); });
    connect(_state, &NotifierBase::changed, this, &ReverseSpeedLimitPage::refresh);
    // Comes last, since it writes to the labels built above and its refresh() needs the chips, the
    // slider and the save button as well.
    retranslate();
}

// Called by the state at the start of save(); returning false ends that save before anything is
// sent.
bool ReverseSpeedLimitPage::checkNotMoving() { return settingsui::checkNotMoving(this); }

QString ReverseSpeedLimitPage::headerValueText() const { return _headerValue->text(); }
QString ReverseSpeedLimitPage::valueBoxText() const { return _valueBox->text(); }

// Lists the chips in gear order, from L6 down to L1, as they read at this moment.
QStringList ReverseSpeedLimitPage::chipTexts() const {
    QStringList out;
    for (QLabel* c : _chips) out << c->text();
    return out;
}

// Sets the texts that depend on the language alone, then ends in refresh(), because the badge text
// depends on both language and state.
void ReverseSpeedLimitPage::retranslate() {
    const Translator& t = texts();
    setTitle(tk::reverseSpeedLimitPageTitle(t));
    _headerTitle->setText(tk::reverseSpeedLimitTitle(t));
    _cardTitle->setText(tk::reverseSpeedLimitCardTitle(t));
    _cardDesc->setText(tk::reverseSpeedLimitCardDesc(t));
    _gearTitle->setText(tk::reverseSpeedLimitGearTitle(t));
    _gearDesc->setText(tk::reverseSpeedLimitGearDesc(t));
    _infoLabel->setText(tk::reverseSpeedLimitInfoLabel(t));
    const QString lines[] = {tk::reverseSpeedLimitInfo1(t), tk::reverseSpeedLimitInfo2(t), tk::reverseSpeedLimitInfo3(t)};
    for (int i = 0; i < 3; ++i) _infoLines[i]->setText(QStringLiteral("• ") + lines[i]);
    _saveText->setText(tk::paramSave(t));
    refresh();
}

// Redraws from the state alone and changes nothing in it, so it can run again at any time once the
// constructor has built the widgets. With an unsaved 1.5 km/h the header reads 1.5, the slider
// stands at 15 and the badge shows the modified text.
void ReverseSpeedLimitPage::refresh() {
    const ReverseSpeedLimitPageState& s = *_state;
    const Translator& t = texts();
    const double v = s.current();
    _headerValue->setText(numbertext::fixed(v, 1));
    // Tested before the default: a limit moved to 2.0 but not yet saved has to show as modified,
    // not as default.
    if (s.isDirty()) {
        _badge->setBadge(SettingsBadge::Tone::amber, tk::reverseSpeedLimitModified(t));
        _badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: #E67E22; border-radius: 9px; padding: 2px 10px; font-size: 11px; font-weight: 600; }"));
    } else if (s.isDefault()) {
        _badge->setBadge(SettingsBadge::Tone::grey, tk::reverseSpeedLimitDefault(t));
        _badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,0.22); border-radius: 9px; padding: 2px 10px; font-size: 11px; font-weight: 600; }"));
    } else {
        _badge->setBadge(SettingsBadge::Tone::green, tk::reverseSpeedLimitActive(t));
        _badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: #27AE60; border-radius: 9px; padding: 2px 10px; font-size: 11px; font-weight: 600; }"));
    }
    {
        // Without the blocker setValue() would emit valueChanged and call setCurrent() from within
        // this redraw. The inner scope ends the blocking right after the move.
        const QSignalBlocker block(_slider);
        // Rounds to the nearest position instead of cutting off a product that might fall just
        // short: 1.3 gives 13.
        _slider->setValue(int(std::lround(v * 10)));
    }
    // Set explicitly, since the slider's signals were blocked during the move.
    _valueSlider->setValueText(kmh(v, 1));
    _valueBox->setText(kmh(v, 1));
    // Off while a save runs: what it sends is what the page shows.
    _slider->setEnabled(!s.isSaving());
    // At 1.0 km/h minus is off and at 2.0 km/h plus is off, matching the bounds decrease() and
    // increase() keep.
    styleStep(_minus, s.canDecrease() && !s.isSaving());
    styleStep(_plus, s.canIncrease() && !s.isSaving());
    // Each chip shows the limit times the gear's factor: at 1.5 km/h L4 reads 1.26 km/h and L1
    // 0.51 km/h.
    const auto& gears = ReverseSpeedLimitPageState::gearTable();
    for (std::size_t i = 0; i < gears.size(); ++i)
        _chips[int(i)]->setText(QString::fromLatin1(gears[i].name) + QStringLiteral("  ") + kmh(gears[i].factor * v, 2));
    // Depends only on a running save, not on isDirty(), so an unchanged limit can be sent again;
    // trackSave() then skips the event on success.
    _save->setEnabled(!s.isSaving());
    // Icon and spinner take turns in the same spot of the button.
    _saveIcon->setVisible(!s.isSaving());
    _saveSpinner->setVisible(s.isSaving());
}
