/*
 * Builds the page that edits the foot extension distance, and the tips dialog opened from it. The
 * page state holds the value: a slider move goes to setCurrent, the state's changed signal leads
 * to refresh, and refresh writes the value back to the slider, badge, length line and buttons.
 * Saving runs as a task, and refresh locks the controls for as long as the state reports it. The
 * widgets must exist before retranslate is first called, because it ends in refresh, which uses
 * them without a check.
 */
#include "settings/kelvarr/ui/KelvarrFootWallPage.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "settings/common/ui/SettingsBadge.h"
#include "settings/common/ui/ValueSlider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Asks the provider at each call, so a text set after a language change comes from the current
// translator.
const Translator& texts() { return translatorProvider().state(); }
const QColor kPrimary = QColor::fromRgba(appcolors::primary);
const QColor kGrey = QColor::fromRgba(appcolors::secondaryText);

using appwidgets::iconLabel;

// The cast drops any fraction, so 7.0 and 7.9 both give "7", followed by a space and the
// translated label.
QString levelText(double value) { return QString::number(qint64(value)) + QLatin1Char(' ') + tk::paramGearLabel(texts()); }

// Scales the picture to the given width with its proportions kept, then draws it through a rounded
// clip path: an 864 x 400 source at width 432 becomes 432 x 200. The source must not be null,
// which the tips dialog checks before it calls.
QPixmap rounded(const QPixmap& source, int width, int radius) {
    const QPixmap scaled = source.scaledToWidth(width, Qt::SmoothTransformation);
    QPixmap out(scaled.size());
    // The fill has to come before painting. A new pixmap starts with undefined pixels, and the
    // corners outside the clip are not drawn over, so they would show through.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(out.rect()), radius, radius);
    p.setClipPath(clip);
    p.drawPixmap(0, 0, scaled);
    return out;
}

// The QPointer is taken by value, so the coroutine keeps its own copy, and that copy turns null if
// the dialog is deleted.
QCoro::Task<void> openDialog(QPointer<QDialog> dialog) { co_await showAppDialog(dialog); }
} // namespace

// Returns a reference to one static string, so an assignment through it lasts for the rest of the
// run and applies to each tips dialog opened later.
QString& KelvarrFootWallPage::diagramPath() {
    static QString path = QStringLiteral(":/images/foot_extension_diagram.png");
    return path;
}

// Builds the layout from top to bottom, connects the signals, then fills in the texts. The
// optional distance goes only to the state; the widgets get their starting value from there in the
// first refresh.
KelvarrFootWallPage::KelvarrFootWallPage(std::optional<qint64> distanceCm, QWidget* parent) : ParamPage(parent) {
    setObjectName(QStringLiteral("KelvarrFootWallPage"));
    _state = new KelvarrFootWallPageState(distanceCm, *this, this);
    setParamState(_state);

    _banner = new ParamCautionBanner(this);
    column()->addWidget(_banner);
    QVBoxLayout* list = paramui::scrollColumn(column(), this);

    QWidget* card = paramui::card(QStringLiteral("footWallCard"), this);
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(18, 16, 18, 16);
    cc->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    _cardTitle = paramui::label(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), card);
    // Wrapping is off so that the title keeps to one line, with the tips button right behind it
    // and the badge pushed to the far end by the stretch.
    _cardTitle->setWordWrap(false);
    _tips = new QToolButton(card);
    _tips->setObjectName(QStringLiteral("tipsButton"));
    _tips->setIcon(appIcon(IconName::Info, kPrimary, 18));
    _tips->setAutoRaise(true);
    _tips->setCursor(Qt::PointingHandCursor);
    _badge = new SettingsBadge(card);
    titleRow->addWidget(_cardTitle);
    titleRow->addWidget(_tips);
    titleRow->addStretch(1);
    titleRow->addWidget(_badge);
    cc->addLayout(titleRow);
    _desc = paramui::label(QStringLiteral("font-size: 13px; color: %1;").arg(kGrey.name()), card);
    cc->addWidget(_desc);
    _valueSlider = new ValueSlider(card);
    // The slider is part of ValueSlider; _slider is a shortcut to it, so range, signal and
    // enabling can be handled here directly.
    _slider = _valueSlider->slider();
    _slider->setObjectName(QStringLiteral("distanceSlider"));
    // The range is set before valueChanged is connected, so setting up the slider does not reach
    // the state as if the user had moved it.
    _slider->setRange(0, 20);
    _slider->setSingleStep(1);
    // Replaces QSlider's default page step of 10, so a click in the groove or a Page key moves by
    // one, just like an arrow key.
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    cc->addWidget(_valueSlider);
    auto* ends = new QHBoxLayout;
    _left = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), card);
    _right = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), card);
    _right->setAlignment(Qt::AlignRight);
    ends->addWidget(_left);
    ends->addStretch(1);
    ends->addWidget(_right);
    cc->addLayout(ends);
    _length = paramui::label(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(kPrimary.name()), card);
    _length->setObjectName(QStringLiteral("lengthLine"));
    _length->setAlignment(Qt::AlignCenter);
    cc->addWidget(_length);
    auto* hintBox = new QWidget(card);
    hintBox->setObjectName(QStringLiteral("footWallHint"));
    hintBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on the box itself instead of passing it to the label
    // inside. It matches the object name set above, so the two must be renamed together.
    hintBox->setStyleSheet(QStringLiteral("#footWallHint { background: #F1F3F5; border-radius: 8px; }"));
    auto* hc = new QVBoxLayout(hintBox);
    hc->setContentsMargins(12, 8, 12, 8);
    _hint = paramui::label(QStringLiteral("font-size: 12px; color: %1;").arg(kGrey.name()), hintBox);
    hc->addWidget(_hint);
    cc->addWidget(hintBox);
    list->addWidget(card);

    auto* reboot = new QWidget(this);
    reboot->setObjectName(QStringLiteral("rebootTip"));
    reboot->setAttribute(Qt::WA_StyledBackground);
    reboot->setStyleSheet(QStringLiteral("#rebootTip { background: #FFFBEA; border: 1px solid #FFC107; border-radius: 10px; }"));
    auto* rr = new QHBoxLayout(reboot);
    rr->setContentsMargins(12, 10, 12, 10);
    rr->setSpacing(10);
    rr->addWidget(iconLabel(IconName::Restart, QColor(0xB7, 0x86, 0x00), 20, reboot), 0, Qt::AlignTop);
    _rebootTip = paramui::label(QStringLiteral("font-size: 12px; color: #7A5B00;"), reboot);
    rr->addWidget(_rebootTip, 1);
    list->addWidget(reboot);
    list->addStretch(1);

    _reset = new ParamActionButton(IconName::History, true, false);
    _reset->setObjectName(QStringLiteral("resetButton"));
    _save = new ParamActionButton(IconName::Save, false, true);
    _save->setObjectName(QStringLiteral("saveButton"));
    column()->addWidget(footer({_reset, _save}));

    // Carries the user's moves to the state. The setValue in refresh is blocked, so the page's own
    // updates do not come back through here.
    connect(_slider, &QSlider::valueChanged, this, [this](int v) { _state->setCurrent(double(v)); });
    connect(_reset, &QPushButton::clicked, this, [this] { _state->reset(); });
    connect(_save, &QPushButton::clicked, this, [this] { start(QStringLiteral("KelvarrFootWallPageState::save"), _state->save()); });
    connect(_tips, &QToolButton::clicked, this, [this] { showFootWallTipsDialog(this); });
    connect(_state, &NotifierBase::changed, this, &KelvarrFootWallPage::refresh);
    retranslate();
}

QString KelvarrFootWallPage::lengthText() const { return _length->text(); }
// Reads the label inside ValueSlider, which refresh fills with levelText.
QString KelvarrFootWallPage::sliderLabelText() const { return _valueSlider->valueLabel()->text(); }

void KelvarrFootWallPage::showEvent(QShowEvent* event) {
    ParamPage::showEvent(event);
    // Once per opening, right after the first frame; a rebuild does not repeat it.
    if (_state->scheduleWarning()) {
        QPointer<KelvarrFootWallPage> self(this);
        // The zero timeout lets showEvent return before the dialog opens. With the page as context
        // object, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [self] {
            // Checked when the timer fires, not when it is set, because the page may have closed
            // in between.
            if (self && self->_state->isShown()) showParamWarningDialog(self, self->_state);
        });
    }
}

// Sets the fixed texts and then refreshes, because the badge, the slider label and the length line
// mix a translated text with the current value and have to be rebuilt in the new language too.
void KelvarrFootWallPage::retranslate() {
    const Translator& t = texts();
    setTitle(tk::kelvarrFootWallPageTitle(t));
    _banner->retranslate();
    _cardTitle->setText(tk::kelvarrFootWallTitle(t));
    _desc->setText(tk::kelvarrFootWallPageDesc(t));
    _left->setText(tk::kelvarrFootWallLeft(t));
    _right->setText(tk::kelvarrFootWallRight(t));
    _hint->setText(tk::kelvarrFootWallHint(t));
    _rebootTip->setText(tk::kelvarrFootWallRebootTip(t));
    _reset->setLabel(tk::paramReset(t));
    _save->setLabel(tk::paramSave(t));
    refresh();
}

void KelvarrFootWallPage::refresh() {
    const KelvarrFootWallPageState& s = *_state;
    const Translator& t = texts();
    {
        // Without the blocker, setValue would emit valueChanged and so call setCurrent again from
        // inside the state's own change signal. The inner braces lift the block right after the
        // move.
        const QSignalBlocker block(_slider);
        _slider->setValue(int(s.current()));
    }
    _valueSlider->setValueText(levelText(s.current()));
    // The translated sentence has to contain {value}: at 7 the marker becomes "7", and without it
    // the line would show no number.
    _length->setText(tk::kelvarrFootWallExtensionLength(t).replace(QStringLiteral("{value}"), QString::number(qint64(s.current()))));
    if (s.isDefault())
        _badge->setBadge(SettingsBadge::Tone::defaultGreen, tk::kelvarrSensitivityDefault(t));
    else
        _badge->setBadge(SettingsBadge::Tone::amber, levelText(s.current()));
    // Off while a save runs: what it sends is what the page shows.
    _slider->setEnabled(!s.isSaving());
    // Reset is off at the default value, on away from it, and off again while a save runs.
    _reset->setActive(!s.isDefault() && !s.isSaving());
    _save->setBusy(s.isSaving());
}

// Builds the title row and the scrolling body first and then hands both to AppDialog. The dialog
// is opened in a guarded task, so the click handler that calls this need not be a coroutine. The
// texts are read once, so an open dialog keeps the language it was opened in.
void showFootWallTipsDialog(QWidget* page) {
    const Translator& t = texts();
    auto* title = new QWidget;
    auto* tc = new QVBoxLayout(title);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(10);
    auto* row = new QHBoxLayout;
    auto* text = paramui::label(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), title);
    text->setText(tk::kelvarrFootWallTipsTitle(t));
    row->addWidget(text, 1);
    auto* close = new QPushButton(appIcon(IconName::Close, kGrey, 18), QString(), title);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("look", "text");
    close->setFlat(true);
    close->setFixedSize(32, 32);
    row->addWidget(close);
    tc->addLayout(row);
    auto* divider = new QFrame(title);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::border).name()));
    tc->addWidget(divider);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("tipsContent"));
    content->setStyleSheet(QStringLiteral("#tipsContent { background: white; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 6, 0);
    col->setSpacing(12);
    // The diagram fits inside the dialog's width (its margins and the scroll bar off).
    const int dialogWidth = AppDialog::widthForWindow(page->window()->width(), 520);
    // A dialog 520 wide leaves 520 - 48 - 40 = 432 for the picture. The dialog does not exist yet,
    // so its width is worked out from the window; the limit of 520 must match the one given to
    // setMaximumDialogWidth below.
    const int width = dialogWidth - 48 - 40;
    const QPixmap diagram(KelvarrFootWallPage::diagramPath());
    auto* picture = new QLabel(content);
    picture->setAlignment(Qt::AlignCenter);
    // A path that cannot be loaded gives a null pixmap. The placeholder gets a fixed height, since
    // the label would otherwise shrink to its 48 px icon, and its own object name tells the two
    // cases apart.
    if (!diagram.isNull()) {
        picture->setObjectName(QStringLiteral("diagram"));
        picture->setPixmap(rounded(diagram, width, 10));
    } else {
        picture->setObjectName(QStringLiteral("diagramPlaceholder"));
        picture->setFixedHeight(180);
        picture->setPixmap(iconPixmap(IconName::BrokenImage, QColor(0xB2, 0xBE, 0xC3), 48));
        picture->setStyleSheet(QStringLiteral("background: #F1F3F5; border-radius: 10px;"));
    }
    col->addWidget(picture);
    // One entry per tip, shown in this order; the loop below turns each into an icon and text row.
    const struct {
        IconName icon;
        QColor colour;
        QString text;
    } tips[] = {{IconName::Lightbulb, kPrimary, tk::kelvarrFootWallTipsMechanism(t)},
                {IconName::Warning, QColor(0xE6, 0x7E, 0x22), tk::kelvarrFootWallTipsLimitState(t)},
                {IconName::Ruler, QColor::fromRgba(appcolors::green), tk::kelvarrFootWallTipsProTip(t)}};
    for (const auto& tip : tips) {
        auto* tr = new QHBoxLayout;
        tr->setSpacing(10);
        tr->addWidget(iconLabel(tip.icon, tip.colour, 20, content), 0, Qt::AlignTop);
        auto* l = paramui::label(QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), content);
        l->setText(tip.text);
        tr->addWidget(l, 1);
        col->addLayout(tr);
    }
    scroll->setWidget(content);
    // Asks for 440 but gives way in a low window: a window height of 800 gives 440, a height of
    // 600 gives 400.
    scroll->setMinimumHeight(std::min(440, page->window()->height() - 200));
    auto* dialog = new AppDialog(page->window(), title, scroll, {});
    dialog->setObjectName(QStringLiteral("footWallTipsDialog"));
    dialog->setMaximumDialogWidth(520);
    dialog->setCloseOnOutsideClick(true);
    // The button is created before the dialog, as part of its title, so it can only be connected
    // here.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    startGuarded(QStringLiteral("showFootWallTipsDialog"), openDialog(dialog));
}
