/*
 * Builds the log report form and keeps it in step with a LogReportPageState. Widgets pass input to
 * the state's setters; the state's changed signal leads to refresh(), which sets the widgets from
 * the state again. A language change goes through retranslate(), which sets the fixed texts and
 * ends in refresh(). The state also holds a reference to the page, which offers the pickers, the
 * error toast and the closing dialogs. All widgets must exist before the first retranslate(),
 * since neither function tests them for null.
 */
#include "diagnostics/ui/LogReportPage.h"

#include "TranslationKeys.h"
#include "core/Clock.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FlowLayout.h"
#include "core/ui/Icons.h"
#include "core/ui/Notices.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "core/ui/WheelGuard.h"
#include "diagnostics/FaultReportTask.h"
#include "diagnostics/ui/FaultTimeSheet.h"
#include "diagnostics/ui/LogReportDialogs.h"
#include "diagnostics/ui/LogReportIcons.h"
#include "diagnostics/ui/LogReportSection.h"
#include "diagnostics/ui/ToggleSwitch.h"
#include "vehicle/ConnectionNotifier.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

namespace {

const Translator& texts() { return translatorProvider().state(); }
// QColor::name() gives "#rrggbb", so any alpha in the constant is dropped.
QString colour(QRgb c) { return QColor::fromRgba(c).name(); }

QLabel* label(const QString& style, QWidget* parent, bool wrap = false) {
    auto* l = appwidgets::plainLabel(parent);
    l->setStyleSheet(style);
    l->setWordWrap(wrap);
    return l;
}

// A wrapped label for the cloud's texts (log path names and descriptions).
OutsideLabel* outside(const QString& style, QWidget* parent) {
    auto* l = new OutsideLabel(parent);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

QString bodyStyle(int px = 14) { return QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(colour(appcolors::bodyText)); }
QString greyStyle(int px = 12) { return QStringLiteral("font-size: %1px; color: %2;").arg(px).arg(colour(appcolors::secondaryText)); }

// Overwrites whatever margins inner had. setLayout() also makes w the parent of the widgets
// already in the layout, which is why the build functions can create buttons and labels without a
// parent.
QWidget* padded(QWidget* parent, QLayout* inner) {
    auto* w = new QWidget(parent);
    inner->setContentsMargins(16, 0, 16, 16);
    w->setLayout(inner);
    return w;
}

// The placeholders are, in order, the background, the border, the text colour and the border under
// the pointer.
const QString kBoxStyle = QStringLiteral(
    "QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; padding: 10px 12px; font-size: 15px; "
    "color: %3; text-align: left; } QPushButton:hover { border-color: %4; }");

// Where an edit put its text in after: the document's own report when it
// fits both texts, else the span between their common start and end.
std::pair<qsizetype, qsizetype> insertedSpan(const QString& before, const QString& after, int position, int removed,
                                             int added) {
    const QStringView b(before), a(after);
    // The report is trusted only if the lengths add up and the text on both sides is unchanged.
    // For "abcd" becoming "abXYd" with position 2, removed 1 and added 2: 4 - 1 + 2 = 5, "ab"
    // equals "ab" and "d" equals "d", so the span is {2, 2}.
    if (position >= 0 && removed >= 0 && added >= 0 && position + added <= a.size() &&
        position + removed <= b.size() && b.size() - removed + added == a.size() &&
        a.left(position) == b.left(position) && a.mid(position + added) == b.mid(position + removed))
        return {position, added};
    // Comparing the texts cannot tell which of several equal characters is new: it puts a letter
    // typed inside a run of the same letter at the run's end. That is why the document's report is
    // tried first.
    qsizetype head = 0;
    while (head < b.size() && head < a.size() && b[head] == a[head]) ++head;
    // The tail may not reach back into the head. For "aa" becoming "aaa" the head is 2, so the
    // tail stays 0 and the span is {2, 1}; without the bound the tail would be 2 and the length
    // -1.
    qsizetype tail = 0;
    while (tail < b.size() - head && tail < a.size() - head && b[b.size() - 1 - tail] == a[a.size() - 1 - tail]) ++tail;
    return {head, a.size() - head - tail};
}

} // namespace

// The order matters: the widgets are built first, then the signals and subscriptions that lead to
// refresh() are connected, and retranslate() comes last to fill in the texts and values. The
// submit bar is added beside the scroll area, not inside it, so it stays in view while the form
// scrolls.
LogReportPage::LogReportPage(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("LogReportPage"));
    _state = new LogReportPageState(_serial, *this, this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("logReportScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildForm());
    col->addWidget(scroll, 1);
    col->addWidget(buildSubmitBar());
    connect(_state, &NotifierBase::changed, this, &LogReportPage::refresh);
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) { retranslate(); });
    _deviceSub = currentDeviceProvider().listen([this](const DeviceIdentity&, const DeviceIdentity&) { refresh(); });
    retranslate();
}

LogReportPage::~LogReportPage() {
    // The state goes first, so that a submission still running sees the tab gone.
    delete _state;
    // The child widgets and the subscriptions outlive this body by a little. refresh() and
    // showEvent() test the pointer, so a late call finds null instead of a deleted state.
    _state = nullptr;
}

QWidget* LogReportPage::buildForm() {
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("logReportForm"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* form = new QWidget(outer);
    form->setMaximumWidth(720);
    centre->addWidget(form);
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto* hint = new QWidget(form);
    hint->setObjectName(QStringLiteral("logHintCard"));
    hint->setAttribute(Qt::WA_StyledBackground);
    // The rule names the card by its object name. Without a selector, the labels inside would take
    // the border and background too.
    hint->setStyleSheet(QStringLiteral("#logHintCard { background: #FFF8E1; border: 1px solid %1; border-radius: 12px; }")
                            .arg(QColor::fromRgba(appcolors::amber).name()));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(14, 12, 14, 12);
    hintRow->setSpacing(10);
    auto* info = new QLabel(hint);
    info->setPixmap(iconPixmap(IconName::Info, QColor::fromRgba(appcolors::warningOrange), 22));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    _hint = label(bodyStyle(13), hint, true);
    hintRow->addWidget(_hint, 1);
    col->addWidget(hint);

    // This order is the index into _sections used by the connections below, by retranslate() for
    // the titles and by refresh() for the expanded flags. A new or moved section has to be changed
    // in all of them.
    const std::pair<const char*, QWidget*> parts[] = {
        {"deviceSection", buildDeviceRow()},
        {"faultTimeSection", buildFaultTime()},
        {"descriptionSection", buildDescription()},
        {"moreOptionsSection", buildOptions()},
    };
    for (const auto& [name, content] : parts) {
        auto* s = new LogReportSection(QString::fromLatin1(name), content, form);
        _sections << s;
        col->addWidget(s);
    }
    // A click on a header changes the state alone; the section opens or closes when refresh()
    // applies the flags.
    connect(_sections[0], &LogReportSection::headerClicked, this, [this] { _state->toggleDeviceSection(); });
    connect(_sections[1], &LogReportSection::headerClicked, this, [this] { _state->toggleFaultTimeSection(); });
    connect(_sections[2], &LogReportSection::headerClicked, this, [this] { _state->toggleDescriptionSection(); });
    connect(_sections[3], &LogReportSection::headerClicked, this, [this] { _state->toggleMoreOptionsSection(); });
    col->addStretch(1);
    return outer;
}

QWidget* LogReportPage::buildDeviceRow() {
    auto* row = new QHBoxLayout;
    auto* box = new QWidget;
    auto* inner = new QHBoxLayout(box);
    box->setObjectName(QStringLiteral("deviceRow"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#deviceRow { background: %1; border-radius: 8px; }").arg(colour(appcolors::pageBackground)));
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setPixmap(iconPixmap(IconName::Devices, QColor::fromRgba(appcolors::primary), 28));
    inner->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    _deviceName = label(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(colour(appcolors::bodyText)), box);
    _deviceSerial = label(greyStyle(12), box);
    _deviceSerial->setObjectName(QStringLiteral("deviceSerial"));
    _deviceSerial->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(_deviceName);
    names->addWidget(_deviceSerial);
    inner->addLayout(names, 1);
    // The radio mark is a picture, not a control: the form shows one vehicle, so there is nothing
    // to choose here.
    auto* radio = new QLabel(box);
    radio->setPixmap(logreporticons::radioChecked(QColor::fromRgba(appcolors::primary), 20));
    inner->addWidget(radio);
    row->addWidget(box);
    return padded(nullptr, row);
}

QWidget* LogReportPage::buildFaultTime() {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const QString style = kBoxStyle.arg(colour(appcolors::pageBackground), colour(appcolors::border), colour(appcolors::bodyText),
                                        colour(appcolors::primary));
    _dateBox = new QPushButton;
    _dateBox->setObjectName(QStringLiteral("faultDateBox"));
    _timeBox = new QPushButton;
    _timeBox->setObjectName(QStringLiteral("faultTimeBox"));
    // The boxes get no text here. refresh() writes the date and time from the state, so a
    // cancelled picker leaves them as they were.
    for (QPushButton* b : {_dateBox, _timeBox}) {
        b->setProperty("look", "text");
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(style);
        row->addWidget(b, 1);
    }
    connect(_dateBox, &QPushButton::clicked, this,
            [this] { startGuarded(QStringLiteral("LogReportPageState::pickFaultDate"), _state->pickFaultDate()); });
    connect(_timeBox, &QPushButton::clicked, this,
            [this] { startGuarded(QStringLiteral("LogReportPageState::pickFaultTime"), _state->pickFaultTime()); });
    return padded(nullptr, row);
}

QWidget* LogReportPage::buildDescription() {
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    _description = new QPlainTextEdit;
    _description->setObjectName(QStringLiteral("descriptionField"));
    _description->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid %1; border-radius: 8px; "
                                               "padding: 4px; font-size: 14px; } QPlainTextEdit:focus { border-color: %2; }")
                                    .arg(colour(appcolors::border), colour(appcolors::accentGreen)));
    // The families follow the language: a language change brings another line height.
    _description->installEventFilter(this);
    fitDescription();
    // The document sends contentsChange before the field sends textChanged, so
    // onDescriptionEdited() finds in _lastEdit where the edit took place.
    connect(_description->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { _lastEdit = {position, removed, added}; });
    // Connected before fitDescription, and slots run in the order of connection: the text is cut
    // to the limit first, and the height is then measured on what remains.
    connect(_description, &QPlainTextEdit::textChanged, this, &LogReportPage::onDescriptionEdited);
    connect(_description, &QPlainTextEdit::textChanged, this, &LogReportPage::fitDescription);
    col->addWidget(_description);
    _counter = label(greyStyle(12), nullptr);
    _counter->setObjectName(QStringLiteral("descriptionCounter"));
    _counter->setAlignment(Qt::AlignRight);
    col->addWidget(_counter);
    return padded(nullptr, col);
}

// Runs when the field is built, on a font change and after a text change, since typed characters
// can bring in a fallback face with a taller line.
void LogReportPage::fitDescription() {
    // The font the 14 px style gives, not the one the field had before it.
    _description->ensurePolished();
    const QFont font = _description->document()->defaultFont();
    // A line of the layout is the line step of the faces its text is drawn
    // in, rounded up: Han text under a Latin interface comes in a fallback
    // face with a taller step than the interface's own. Below the document's
    // top margin five fit, and a sixth starts where the field ends.
    qreal step = QFontMetricsF(font).lineSpacing();
    if (QString text = _description->toPlainText(); !text.isEmpty()) {
        // The text is laid out as one line: line breaks become spaces and the width of 1e7
        // prevents wrapping. The height of that line is then the tallest step among all the faces
        // the text needs. Leading is included so that it compares with lineSpacing().
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine one = layout.createLine();
        one.setLeadingIncluded(true);
        one.setLineWidth(1e7);
        layout.endLayout();
        step = std::max(step, one.height());
    }
    // With a step of 18.4, a margin of 4 and a frame width of 5, a line counts as 19, five lines
    // and the margin make 99, and the field becomes 109 pixels high.
    const qreal line = std::ceil(step);
    const qreal margin = _description->document()->documentMargin();
    // frameWidth holds the style's border and padding.
    _description->setFixedHeight(int(std::ceil(5 * line + margin)) + 2 * _description->frameWidth());
}

bool LogReportPage::addsPastTheLimit(const QKeyEvent& key) const {
    // Keys that carry no text, such as the arrows, and combinations with Ctrl, Alt or Meta pass,
    // so moving about and shortcuts still work in a full field.
    if (key.text().isEmpty() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    const QChar first = key.text().front();
    // Backspace and Delete carry control characters, which are not printable, so they pass. The
    // first half of a surrogate pair is not printable by itself and needs its own test.
    const bool inserts = first.isPrint() || first.isHighSurrogate() || key.key() == Qt::Key_Return ||
                         key.key() == Qt::Key_Enter || key.key() == Qt::Key_Tab;
    // Typing over a selection may shorten the text, so it is let through and onDescriptionEdited()
    // cuts any excess. characterCount() includes the document's closing paragraph separator, hence
    // the 1 taken off.
    return inserts && !_description->textCursor().hasSelection() &&
           _description->document()->characterCount() - 1 >= LogReportPageState::maxDescriptionUnits;
}

void LogReportPage::onDescriptionEdited() {
    // Removing the excess below makes the field send textChanged again, and this stops that nested
    // call from cutting or storing a half-finished text.
    if (_capping) return;
    QString text = _description->toPlainText();
    constexpr qsizetype limit = LogReportPageState::maxDescriptionUnits;
    if (text.size() > limit) {
        // Only the new input is cut: the text that was there stays whole,
        // and the cursor stays where the typing was.
        const auto [at, added] =
            insertedSpan(_state->issueDescription(), text, _lastEdit.position, _lastEdit.removed, _lastEdit.added);
        // The state still holds the text from before the edit, which gives the span. With a limit
        // of 400, pasting 30 units into 390 makes 420: keep = 400 - (420 - 30) = 10, so the first
        // 10 pasted units stay and 20 go. The clamp keeps the count within the inserted span.
        qsizetype keep = std::clamp<qsizetype>(limit - (text.size() - added), 0, added);
        // If the cut would fall between the halves of a surrogate pair, the first half goes as
        // well, so that no broken character stays behind.
        if (keep > 0 && keep < added && text.at(at + keep - 1).isHighSurrogate()) --keep;
        _capping = true;
        QTextCursor cut(_description->document());
        // The first call places the cursor and its anchor, and the second moves the cursor alone,
        // which selects the part of the new input that has no room.
        cut.setPosition(int(at + keep));
        cut.setPosition(int(at + added), QTextCursor::KeepAnchor);
        // Part of the edit it cuts: one undo takes back the paste, not only the cut.
        cut.joinPreviousEditBlock();
        cut.removeSelectedText();
        cut.endEditBlock();
        _capping = false;
        text = _description->toPlainText();
    }
    // The state has the last word on the text and returns what it stored. Usually the two are
    // equal and the field is left alone, which preserves its cursor and undo history;
    // setPlainText() would clear both.
    const QString kept = _state->setIssueDescription(text);
    if (kept == text) return;
    // Not reached by an edit; a text set in one piece stops at its last whole character.
    const QSignalBlocker block(_description);
    _description->setPlainText(kept);
    QTextCursor c = _description->textCursor();
    c.movePosition(QTextCursor::End);
    _description->setTextCursor(c);
    refresh();
}

QWidget* LogReportPage::buildOptions() {
    auto* col = new QVBoxLayout;
    col->setSpacing(10);
    auto* requestRow = new QHBoxLayout;
    _requestLabel = label(bodyStyle(14), nullptr);
    _requestSwitch = new ToggleSwitch;
    _requestSwitch->setObjectName(QStringLiteral("requestDeviceLogsSwitch"));
    // toggled also fires when code changes the switch, so refresh() blocks the switch's signals
    // while it sets it. The same holds for the slider's valueChanged.
    connect(_requestSwitch, &QCheckBox::toggled, this, [this](bool on) { _state->setRequestDeviceLogs(on); });
    requestRow->addWidget(_requestLabel, 1);
    requestRow->addWidget(_requestSwitch);
    col->addLayout(requestRow);

    _deviceLogOptions = new QWidget;
    auto* dc = new QVBoxLayout(_deviceLogOptions);
    dc->setContentsMargins(0, 0, 0, 0);
    dc->setSpacing(8);
    auto* durationRow = new QHBoxLayout;
    _durationLabel = label(bodyStyle(14), _deviceLogOptions);
    _hoursHint = label(greyStyle(12), _deviceLogOptions, true); // a long translation wraps, never widens the form
    _hoursHint->setObjectName(QStringLiteral("hoursHint"));
    _hoursHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    durationRow->addWidget(_durationLabel);
    durationRow->addWidget(_hoursHint, 1);
    dc->addLayout(durationRow);
    _slider = new QSlider(Qt::Horizontal, _deviceLogOptions);
    _slider->setObjectName(QStringLiteral("hoursSlider"));
    // The range is set before valueChanged is connected: setting it can move the slider's value,
    // and that must not overwrite the hours held by the state.
    _slider->setRange(LogReportPageState::minHours, LogReportPageState::maxHours);
    _slider->setSingleStep(1);
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    // The form itself scrolls by the wheel, so a slider that happens to pass under the pointer
    // must not take the turn and change the hours unnoticed.
    wheelguard::ignoreWheelUnlessFocused(_slider);
    connect(_slider, &QSlider::valueChanged, this, [this](int v) { _state->setBeforeHours(v); });
    dc->addWidget(_slider);
    _typeLabel = label(bodyStyle(14), _deviceLogOptions);
    dc->addWidget(_typeLabel);
    auto* typesRow = new QWidget(_deviceLogOptions);
    typesRow->setObjectName(QStringLiteral("logTypeOptions"));
    auto* types = new FlowLayout(typesRow, 18, 6);
    types->setContentsMargins(0, 0, 0, 0);
    // The order of the bits matches names, the texts in retranslate() and the bits in refresh();
    // _typeBoxes is indexed by it everywhere.
    const int bits[] = {faultreport::logSystem, faultreport::logNavStd, faultreport::logNavAdv};
    const char* names[] = {"typeSystem", "typeNav", "typeNavAdv"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(_deviceLogOptions);
        box->setObjectName(QString::fromLatin1(names[i]));
        box->setCursor(Qt::PointingHandCursor);
        const int bit = bits[i];
        // The box shows the state; a click only asks for the change.
        connect(box, &QCheckBox::clicked, this, [this, bit] {
            _state->toggleLogType(bit);
            // The click has already flipped the box by itself. Redrawing from the state puts it
            // back if the state did not take the change, even when the state sends no signal.
            // setChecked() does not emit clicked, so this cannot loop.
            refresh();
        });
        _typeBoxes << box;
        types->addWidget(box);
    }
    dc->addWidget(typesRow);

    // Built empty: refreshPaths() fills _pathsLayout with a loading row, a note that there are no
    // paths, or one row per path.
    _pathsBlock = new QWidget(_deviceLogOptions);
    auto* pc = new QVBoxLayout(_pathsBlock);
    pc->setContentsMargins(0, 4, 0, 0);
    pc->setSpacing(6);
    _pathsTitle = label(bodyStyle(14), _pathsBlock);
    pc->addWidget(_pathsTitle);
    _pathsArea = new QWidget(_pathsBlock);
    _pathsArea->setObjectName(QStringLiteral("pathsArea"));
    _pathsLayout = new QVBoxLayout(_pathsArea);
    _pathsLayout->setContentsMargins(0, 0, 0, 0);
    _pathsLayout->setSpacing(4);
    pc->addWidget(_pathsArea);
    dc->addWidget(_pathsBlock);
    // Everything that depends on the request switch sits in this one widget, so refresh() can show
    // or hide it with a single call.
    col->addWidget(_deviceLogOptions);
    return padded(nullptr, col);
}

QWidget* LogReportPage::buildSubmitBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("submitBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#submitBar { background: white; border-top: 1px solid %1; }").arg(colour(appcolors::border)));
    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(32, 10, 32, 12);
    _submit = new QPushButton(bar);
    _submit->setObjectName(QStringLiteral("submitButton"));
    _submit->setProperty("look", "text");
    _submit->setMaximumWidth(720);
    _submit->setMinimumHeight(46);
    _submit->setCursor(Qt::PointingHandCursor);
    _submit->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }"
                                          "QPushButton:disabled { background: %2; }")
                               .arg(colour(appcolors::primary), colour(appcolors::hint)));
    // The button has no text of its own. A layout inside it holds the spinner and the label
    // between two stretches, which keeps the pair centred whether or not the spinner is visible.
    auto* inside = new QHBoxLayout(_submit);
    inside->setContentsMargins(12, 0, 12, 0);
    inside->setSpacing(8);
    inside->addStretch(1);
    _submitSpinner = new Spinner(Qt::white, 16, _submit);
    inside->addWidget(_submitSpinner);
    _submitLabel = appwidgets::plainLabel(_submit);
    _submitLabel->setObjectName(QStringLiteral("submitLabel"));
    _submitLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold; background: transparent;"));
    // The mouse passes through the label, so a click on the words is a click on the button.
    _submitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(_submitLabel);
    inside->addStretch(1);
    connect(_submit, &QPushButton::clicked, this,
            [this] { startGuarded(QStringLiteral("LogReportPageState::submitLogReport"), _state->submitLogReport()); });
    outer->addWidget(_submit);
    return bar;
}

// Sets the texts that depend on the language alone. Those that also depend on the state, such as
// the hours hint and the submit label, are set by refresh() at the end.
void LogReportPage::retranslate() {
    const Translator& t = texts();
    _hint->setText(tk::logHintDesc(t));
    _sections[0]->setTitle(tk::logDeviceInfo(t));
    _sections[1]->setTitle(tk::logFaultTime(t));
    _sections[2]->setTitle(tk::logDescription(t));
    _sections[3]->setTitle(tk::logMoreOptions(t));
    _deviceName->setText(tk::logDeviceName(t));
    _description->setPlaceholderText(tk::logDescHint(t));
    _requestLabel->setText(tk::logRequestDeviceLogs(t));
    _durationLabel->setText(tk::logDuration(t));
    _typeLabel->setText(tk::logTypeLabel(t));
    appwidgets::setButtonText(_typeBoxes[0], tk::logTypeSystem(t));
    appwidgets::setButtonText(_typeBoxes[1], tk::logTypeNav(t));
    appwidgets::setButtonText(_typeBoxes[2], tk::logTypeNavAdv(t));
    _pathsTitle->setText(tk::logCustomPaths(t));
    // -1 equals none of the modes 0 to 2, so refreshPaths() builds its content again. The loading
    // and empty texts need this, because the language tag is compared only when paths are listed.
    _shownPathsMode = -1; // the rows carry translated names
    refresh();
}

// Sets the whole page from the state, whatever changed, so it may be called at any time and
// repeatedly. Callers need not know which widgets a change touches.
void LogReportPage::refresh() {
    if (!_state) return;
    const Translator& t = texts();
    const LogReportPageState& s = *_state;
    const bool expanded[] = {s.deviceSectionExpanded(), s.faultTimeSectionExpanded(), s.descriptionSectionExpanded(),
                             s.moreOptionsSectionExpanded()};
    for (int i = 0; i < 4; ++i) _sections[i]->setExpanded(expanded[i]);
    const QString serial = s.shownSerial();
    _sections[0]->setSubtitle(serial);
    _deviceSerial->setText(serial);
    _dateBox->setText(s.faultDateTime().toString(QStringLiteral("yyyy-MM-dd")));
    _timeBox->setText(s.faultDateTime().toString(QStringLiteral("HH:mm")));
    // size() counts UTF-16 units, the measure that the limit uses too: an emoji outside the basic
    // plane counts as 2.
    const QString units = QString::number(s.issueDescription().size()) + QStringLiteral("/400");
    _sections[2]->setSubtitle(units);
    _counter->setText(units);

    {
        // Without the blockers, setting these two would send toggled and valueChanged, and their
        // handlers would write to the state in the middle of a redraw.
        const QSignalBlocker b1(_requestSwitch), b2(_slider);
        _requestSwitch->setChecked(s.requestDeviceLogs());
        _slider->setValue(s.beforeHours());
    }
    _deviceLogOptions->setVisible(s.requestDeviceLogs());
    _hoursHint->setText(tk::logDurationHint(t).replace(QStringLiteral("{hours}"), QString::number(s.beforeHours())));
    // Read at every redraw; of the pushes only the link's first redraws (through the state).
    const bool navOffered = LogReportPageState::navLogsOffered();
    const int bits[] = {faultreport::logSystem, faultreport::logNavStd, faultreport::logNavAdv};
    for (int i = 0; i < 3; ++i) {
        _typeBoxes[i]->setChecked(s.logTypeFlags() & bits[i]);
        // The system log box is always offered; the two navigation boxes depend on navOffered.
        // Hiding a box leaves its flag in the state as it is.
        _typeBoxes[i]->setVisible(i == 0 || navOffered);
    }
    // Both conditions are needed: the path list belongs to the advanced navigation type, and its
    // flag may be set while navigation logs are not offered.
    _pathsBlock->setVisible((s.logTypeFlags() & faultreport::logNavAdv) && navOffered);
    refreshPaths();

    // The button follows canSubmit(), while the spinner and the label follow isSubmitting(), so a
    // disabled button does not by itself show a submission in progress.
    _submit->setEnabled(s.canSubmit());
    _submitSpinner->setVisible(s.isSubmitting());
    _submitLabel->setText(s.isSubmitting() ? tk::logSubmitting(t) : tk::logSubmit(t));
}

// Gives the boxes in layout order, which is the order of availablePaths() when the rows were
// built; refreshPaths() relies on it to pair boxes with paths. The loading row and the empty note
// contain no "pathBox", so the list is then empty.
QList<QCheckBox*> LogReportPage::pathBoxes() const {
    QList<QCheckBox*> out;
    for (int i = 0; i < _pathsLayout->count(); ++i)
        if (QWidget* w = _pathsLayout->itemAt(i)->widget())
            if (auto* box = w->findChild<QCheckBox*>(QStringLiteral("pathBox"))) out << box;
    return out;
}

// Reached each time the page is shown, not just the first, so takeOpeningDefaults() has to cope
// with repeated calls.
void LogReportPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_state) _state->takeOpeningDefaults();
}

bool LogReportPage::eventFilter(QObject* watched, QEvent* event) {
    // The font change is not consumed: after the new height is set, the event still goes on to the
    // field.
    if (watched == _description && event->type() == QEvent::FontChange) fitDescription();
    // A key that would only add past the limit never reaches the field: the
    // cut would leave an empty step on the undo stack, and Ctrl+Z would take
    // back nothing instead of the typing.
    if (watched == _description && event->type() == QEvent::KeyPress && addsPastTheLimit(*static_cast<QKeyEvent*>(event)))
        return true;
    // Rows are recognised by object name, because they come and go with the path list. A click
    // straight on the box is handled by the box and does not reach the row, so it is not toggled
    // twice.
    auto* row = qobject_cast<QWidget*>(watched);
    if (row && row->objectName() == QLatin1String("pathRow")) {
        auto* mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                          ? static_cast<QMouseEvent*>(event)
                          : nullptr;
        if (mouse && mouse->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                // Remembers where the press began. The release counts only in the same row and
                // inside its bounds, so sliding off a row cancels the tap, as on a button.
                // std::exchange clears the memory either way, and click() runs the same handler as
                // a click on the box itself.
                _pressedPathRow = row;
            } else if (std::exchange(_pressedPathRow, nullptr) == row && row->rect().contains(mouse->position().toPoint())) {
                if (auto* box = row->findChild<QCheckBox*>(QStringLiteral("pathBox")); box && box->isEnabled()) box->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Works in two steps: the rows are rebuilt if what they show has changed, and the check marks are
// then set from the state in any case. A click on a box therefore changes marks without destroying
// the box that is sending the signal.
void LogReportPage::refreshPaths() {
    const LogReportPageState& s = *_state;
    const QString tag = texts().tag();
    // 0 is loading, 1 is no paths and 2 is a list. Loading comes first, so paths already held are
    // not listed while a load is running.
    const int mode = s.isLoadingPaths() ? 0 : s.availablePaths().isEmpty() ? 1 : 2;
    QList<qint64> ids;
    for (const DeviceLogPath& p : s.availablePaths()) ids << p.id;
    // The mode, the path ids and the language tag together identify what is on screen. The ids are
    // compared in order, so a reordered list is rebuilt too and the boxes keep matching the paths
    // by index.
    if (mode != _shownPathsMode || (mode == 2 && (ids != _shownPathIds || tag != _shownPathsTag))) {
        while (QLayoutItem* item = _pathsLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // deleteLater() takes effect in a later turn of the event loop, so the old row is
                // hidden now to keep it from showing with the new ones. The layout item is
                // separate from its widget and, once taken out, has to be deleted here.
                w->hide();
                w->deleteLater(); // a row's box may be inside its own signal
            }
            delete item;
        }
        _shownPathsMode = mode;
        _shownPathIds = ids;
        _shownPathsTag = tag;
        const Translator& t = texts();
        if (mode == 0) {
            auto* row = new QWidget(_pathsArea);
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 4, 0, 4);
            r->addWidget(new Spinner(QColor::fromRgba(appcolors::primary), 16, row));
            auto* l = label(greyStyle(13), row);
            l->setText(tk::logCustomPathsLoading(t));
            r->addWidget(l, 1);
            _pathsLayout->addWidget(row);
        } else if (mode == 1) {
            auto* l = label(greyStyle(13) + QStringLiteral(" font-style: italic;"), _pathsArea, true);
            l->setObjectName(QStringLiteral("pathsEmpty"));
            l->setText(tk::logCustomPathsEmpty(t));
            _pathsLayout->addWidget(l);
        } else {
            for (const DeviceLogPath& p : s.availablePaths()) {
                auto* row = new QWidget(_pathsArea);
                row->setObjectName(QStringLiteral("pathRow"));
                row->setCursor(Qt::PointingHandCursor);
                row->installEventFilter(this); // a tap on the row toggles as its box does
                auto* r = new QHBoxLayout(row);
                r->setContentsMargins(0, 4, 0, 4);
                r->setSpacing(8);
                auto* box = new QCheckBox(row);
                box->setObjectName(QStringLiteral("pathBox"));
                box->setCursor(Qt::PointingHandCursor);
                r->addWidget(box, 0, Qt::AlignTop);
                auto* lines = new QVBoxLayout;
                lines->setSpacing(1);
                const QString name = p.localizedName(tag);
                OutsideLabel* title = outside(bodyStyle(14), row);
                title->setObjectName(QStringLiteral("pathTitle"));
                // A path without a name in this language uses the path itself as its title. The
                // small path line further down is then left out, so the path does not appear
                // twice.
                title->setOutsideText(name.isEmpty() ? p.path : name);
                lines->addWidget(title);
                if (const std::optional<QString> d = p.localizedDescription(tag); d && !d->isEmpty()) {
                    OutsideLabel* desc = outside(greyStyle(12), row);
                    desc->setObjectName(QStringLiteral("pathDescription"));
                    desc->setOutsideLines(*d);
                    lines->addWidget(desc);
                }
                if (!name.isEmpty()) {
                    OutsideLabel* line = outside(QStringLiteral("font-size: 11px; font-family: monospace; color: %1;").arg(colour(appcolors::hint)), row);
                    line->setObjectName(QStringLiteral("pathLine"));
                    line->setOutsideText(p.path);
                    lines->addWidget(line);
                }
                r->addLayout(lines, 1);
                // The handler runs long after this loop, when the list that p refers to may have
                // been replaced, so it captures a copy.
                const DeviceLogPath path = p;
                connect(box, &QCheckBox::clicked, this, [this, path] {
                    _state->togglePathSelection(path);
                    refresh();
                });
                _pathsLayout->addWidget(row);
            }
        }
    }
    // Shown now, not at the next turn of the event loop.
    for (int i = 0; i < _pathsLayout->count(); ++i)
        if (QWidget* w = _pathsLayout->itemAt(i)->widget()) w->setVisible(true);
    if (mode == 2) {
        // Boxes and paths are matched by position, which holds because the rows were built from
        // this same sequence of ids. setChecked() does not emit clicked, so the marks do not
        // toggle the selection.
        const QList<QCheckBox*> boxes = pathBoxes();
        for (int i = 0; i < boxes.size() && i < s.availablePaths().size(); ++i)
            boxes[i]->setChecked(s.isSelected(s.availablePaths()[i]));
    }
}

// The clock is read at each opening, so the bounds follow the present moment even if the page has
// been open for hours. The task yields no value when the sheet is cancelled.
QCoro::Task<std::optional<QDateTime>> LogReportPage::pickDate(QDateTime faultDateTime) {
    return FaultTimeSheet::pick(this, FaultTimeSheet::Kind::date, Clock::instance().localNow(), std::move(faultDateTime));
}

// The fault's date goes along as well, because the sheet derives the latest hour and minute from
// it together with the present time.
QCoro::Task<std::optional<QDateTime>> LogReportPage::pickTime(QDateTime faultDateTime) {
    return FaultTimeSheet::pick(this, FaultTimeSheet::Kind::time, Clock::instance().localNow(), std::move(faultDateTime));
}

void LogReportPage::showError(QString text) { showErrorToast(this, text); }

// Returns as soon as the dialog is started, and the pointer it gives is not needed here: the
// dialog's own button closes it.
void LogReportPage::showReportSuccess(QString rawTaskId, bool deviceAccepted) {
    showReportSuccessDialog(this, rawTaskId, deviceAccepted);
}

void LogReportPage::showNotBound() { showNotBoundDialog(this); }
