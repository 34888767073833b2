/*
 * Shows one panel at a time, chosen by the state object, and replaces it when the state moves on.
 * The buttons start a diagnosis on the state; its changes come back through the changed signal to
 * onStateChanged(), which either updates the scanning panel in place or calls rebuild(). A
 * language change takes the same two ways. _shown and _scan describe the panel now on screen, so
 * rebuild() resets them before it builds the next one.
 */
#include "diagnostics/ui/FaultDiagnosisView.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "device/ui/DeviceStyle.h"
#include "diagnostics/ui/FaultLevelBadge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

using Panel = FaultDiagnosisViewState::Panel;

namespace {
// Asked for again at every build or update, so the texts follow the language that is current at
// that moment.
const Translator& texts() { return translatorProvider().state(); }

using namespace faultstyle;

// The main colour serves a card's icon, title and badge; the other two are its fill and outline.
struct CardColors {
    QColor main;
    QColor background;
    QColor border;
};

// Whether a fault is an alert matters here only within the critical level, where it turns red into
// orange. A warning leaves the switch and takes the amber set at the end.
CardColors cardColors(const FaultCodeInfo* info) {
    switch (faultLevelOf(info)) {
    case FaultLevel::critical:
        if (faultIsAlert(info)) return {orange, QColor(0xFF, 0xF3, 0xE0), QColor(0xFF, 0xE0, 0xB2)};
        return {red, QColor(0xFF, 0xEB, 0xEE), QColor(0xFF, 0xCD, 0xD2)};
    case FaultLevel::info: return {blue, QColor(0xE3, 0xF2, 0xFD), QColor(0xBB, 0xDE, 0xFB)};
    case FaultLevel::warning: break;
    }
    return {amber, QColor(0xFF, 0xF8, 0xE1), QColor(0xFF, 0xEC, 0xB3)};
}

// The space put before the text keeps it off the icon. The wide form sets only a minimum, so a
// longer translation can still stretch the button.
QPushButton* actionButton(const QString& name, IconName icon, const QString& text, bool wide, QWidget* parent) {
    auto* b = appwidgets::pushButton(appIcon(icon, QColor::fromRgba(appcolors::nearBlack), 18), QStringLiteral(" ") + text, parent);
    b->setObjectName(name);
    b->setProperty("look", "primary");
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    if (wide) b->setMinimumWidth(260);
    return b;
}

// A centred column for the start, failed and healthy panels.
QVBoxLayout* centredColumn(QWidget* panel) {
    // The equal stretches above and below share the spare height, which holds the inner column in
    // the middle. Callers get that inner column and add their widgets to it, never to the outer
    // one.
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(32, 24, 32, 24);
    outer->addStretch(1);
    auto* col = new QVBoxLayout;
    col->setSpacing(14);
    outer->addLayout(col);
    outer->addStretch(1);
    return col;
}

// Fill and outline are tints of the text colour, so one colour defines the whole chip. A minimum
// height of 16 and padding of 3 above and below make 22 pixels, and the radius of 11 is half of
// that, which rounds the ends.
QLabel* chip(const QString& text, const QColor& color, QWidget* parent) {
    auto* l = appwidgets::plainLabel(text, parent);
    l->setObjectName(QStringLiteral("countChip"));
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 11px;"
                                    " min-height: 16px; padding: 3px 10px; font-size: 12px; font-weight: 600; }")
                         .arg(color.name(), faultstyle::tint(color, 0.1), faultstyle::tint(color, 0.4)));
    return l;
}
} // namespace

FaultDiagnosisView::FaultDiagnosisView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FaultDiagnosisView"));
    _state = new FaultDiagnosisViewState(this);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    connect(_state, &NotifierBase::changed, this, &FaultDiagnosisView::onStateChanged);
    // The other panels set their texts only while they are built, so a new language needs a new
    // panel. The scanning panel can renew its texts in place and so keeps its spinners turning.
    _trSub = translatorProvider().listen([this](const Translator&, const Translator&) {
        if (_shown == Panel::scanning && _scan.box) updateScanning();
        else rebuild();
    });
    // No change has been signalled yet, so the first panel is built by this direct call.
    rebuild();
}

// As a child object the state would be deleted by the base class anyway, but only after this
// class's own members are gone.
FaultDiagnosisView::~FaultDiagnosisView() {
    // The state goes first: a diagnosis still running sees its view gone.
    delete _state;
    // onStateChanged() and rebuild() return early on a null state; a pointer left dangling would
    // pass their checks.
    _state = nullptr;
}

// Shared by the start, retry and repeat buttons. The outcome is not awaited here: it reaches the
// view as changes of the state.
void FaultDiagnosisView::startDiagnosis() {
    startGuarded(QStringLiteral("FaultDiagnosisViewState::startDiagnosis"), _state->startDiagnosis());
}

void FaultDiagnosisView::onStateChanged() {
    if (!_state) return;
    // A progress step is an update of the scanning panel, not a new one.
    if (_state->panel() == Panel::scanning && _shown == Panel::scanning && _scan.box) updateScanning();
    else rebuild();
}

void FaultDiagnosisView::rebuild() {
    if (!_state) return;
    // The old panel may hold the button whose click got us here.
    if (_panel) {
        // Deletion waits for the event loop, so until then the old panel is hidden and taken out
        // of the layout; otherwise it could show beside the new one.
        _panel->hide();
        _layout->removeWidget(_panel);
        _panel->deleteLater();
    }
    // These pointers belong to the panel that is going away. They are dropped here without
    // deleting anything, since the widgets go with their panel, and buildScanning() fills them
    // again.
    _scan = ScanWidgets{};
    _shown = _state->panel();
    QWidget* p = nullptr;
    switch (_shown) {
    case Panel::start: p = buildStart(); break;
    case Panel::scanning: p = buildScanning(); break;
    case Panel::failed: p = buildFailed(); break;
    case Panel::healthy: p = buildHealthy(); break;
    case Panel::results: p = buildResults(); break;
    }
    _panel = p;
    _layout->addWidget(p);
}

QWidget* FaultDiagnosisView::buildStart() {
    const Translator& t = texts();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("startPanel"));
    QVBoxLayout* col = centredColumn(p);
    col->addWidget(appwidgets::iconLabel(IconName::Diagnosis, slate, 64, p), 0, Qt::AlignHCenter);
    QLabel* title = textLabel(tk::faultDiagTitle(t), QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(slate.name()), p);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    QLabel* desc = textLabel(tk::faultDiagDesc(t), QStringLiteral("font-size: 13px; color: %1;")
                                                       .arg(QColor::fromRgba(appcolors::secondaryText).name()), p);
    desc->setAlignment(Qt::AlignCenter);
    col->addWidget(desc);
    col->addSpacing(8);
    // The start panel is the one that asks for the wide button, at least 260 pixels.
    QPushButton* b = actionButton(QStringLiteral("startButton"), IconName::Play, tk::faultStartDiag(t), true, p);
    connect(b, &QPushButton::clicked, this, &FaultDiagnosisView::startDiagnosis);
    col->addWidget(b, 0, Qt::AlignHCenter);
    return p;
}

// Lays out the frame with an empty text and no rows; updateScanning() fills both, so the first
// showing and later steps share one code path.
QWidget* FaultDiagnosisView::buildScanning() {
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("scanningPanel"));
    // Not a centred column: the one stretch sits at the bottom, so the spinner and text keep their
    // place at the top while rows are added below them.
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(32, 24, 32, 24);
    col->setSpacing(12);
    _scan.spinner = new Spinner(QColor::fromRgba(appcolors::amber), 40, p);
    _scan.spinner->setObjectName(QStringLiteral("scanSpinner"));
    col->addWidget(_scan.spinner, 0, Qt::AlignHCenter);
    _scan.text = textLabel(QString(), QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(slate.name()), p);
    _scan.text->setAlignment(Qt::AlignCenter);
    col->addWidget(_scan.text);
    _scan.box = new QWidget(p);
    _scan.box->setObjectName(QStringLiteral("checkBox"));
    _scan.box->setAttribute(Qt::WA_StyledBackground);
    _scan.box->setMaximumWidth(520);
    // The rule names the box, because a bare rule would also reach the rows inside and give them
    // the border too.
    _scan.box->setStyleSheet(QStringLiteral("#checkBox { background: white; border: 1px solid %1; border-radius: 10px; }")
                                 .arg(QColor::fromRgba(appcolors::border).name()));
    _scan.rows = new QVBoxLayout(_scan.box);
    _scan.rows->setContentsMargins(16, 10, 16, 10);
    _scan.rows->setSpacing(6);
    // The width is shared 1:10:1, so a row 600 wide gives the box about 500. Beyond its maximum of
    // 520 the box stops growing and the two stretches take the rest, which keeps it centred.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(_scan.box, 10);
    centre->addStretch(1);
    col->addLayout(centre);
    col->addStretch(1);
    // Must come after the text, box and rows are set, as it writes to all three.
    updateScanning();
    return p;
}

// Rows are added as their groups are revealed and then only restyled: the
// running row's spinner and the panel's own keep turning from step to step.
void FaultDiagnosisView::updateScanning() {
    const Translator& t = texts();
    _scan.text->setText(tk::faultScanning(t));
    const std::vector<FaultCheckGroup>& groups = faultCheckGroups();
    // The step is the number of groups to reveal. Clamping keeps groups[i] below in range: with
    // five groups, step 7 reveals five and step -1 none.
    const std::size_t shown = std::size_t(std::clamp(_state->progressStep(), 0, int(groups.size())));
    // A new diagnosis starts its count again.
    while (_scan.revealed.size() > shown) {
        // Deleting the row widget also deletes its icon, spinner and labels and takes it out of
        // the layout, so the other pointers of the entry need no care. Working from the back keeps
        // entry i matched to group i.
        delete _scan.revealed.back().row;
        _scan.revealed.pop_back();
    }
    while (_scan.revealed.size() < shown) {
        // shownStatus starts empty and so differs from any status, which makes the loop below
        // style a new row on its first pass.
        ScanRow r;
        r.row = new QWidget(_scan.box);
        r.row->setObjectName(QStringLiteral("checkRow"));
        auto* h = new QHBoxLayout(r.row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(10);
        r.icon = new QLabel(r.row);
        r.icon->setFixedSize(18, 18);
        h->addWidget(r.icon);
        r.spinner = new Spinner(slate, 16, r.row);
        r.spinner->setObjectName(QStringLiteral("rowSpinner"));
        h->addWidget(r.spinner);
        r.label = textLabel(QString(), QString(), r.row);
        h->addWidget(r.label, 1);
        r.status = textLabel(QString(), QString(), r.row);
        r.status->setWordWrap(false);
        h->addWidget(r.status);
        _scan.rows->addWidget(r.row);
        _scan.revealed.push_back(r);
    }
    for (std::size_t i = 0; i < _scan.revealed.size(); ++i) {
        ScanRow& r = _scan.revealed[i];
        const FaultCheckGroup& g = groups[i];
        r.label->setText(checkGroupLabel(t, QString::fromLatin1(g.labelKey)));
        QString status;
        // The last revealed row is the one running and those before it are done. With three
        // revealed, rows 0 and 1 are judged and row 2 spins. At the final step the last group
        // still shows as running, until the state moves to another panel.
        if (i + 1 == shown) {
            status = QStringLiteral("running");
        } else {
            bool abnormal = false;
            // A single active code of the group is enough to mark it abnormal.
            for (int code : g.codes) abnormal = abnormal || _state->activeCodes().contains(code);
            status = abnormal ? QStringLiteral("abnormal") : QStringLiteral("normal");
        }
        const bool running = status == QLatin1String("running");
        const bool abnormal = status == QLatin1String("abnormal");
        const QColor c = running ? slate : abnormal ? red : green;
        // Colour, weight and visibility depend on the status alone, so they are touched only when
        // it changes, and a running row is left undisturbed between steps.
        if (r.shownStatus != status) {
            r.shownStatus = status;
            r.row->setProperty("status", status);
            // The spinner and the icon share the front of the row: one is hidden whenever the
            // other shows. The status text appears only with the icon.
            r.spinner->setVisible(running);
            r.icon->setVisible(!running);
            r.status->setVisible(!running);
            if (!running) r.icon->setPixmap(iconPixmap(abnormal ? IconName::ErrorOutline : IconName::CheckCircle, c, 18));
            appwidgets::restyle(r.label, QStringLiteral("color: %1; %2").arg(c.name(), running || abnormal ? QStringLiteral("font-weight: bold;") : QString()));
            appwidgets::restyle(r.status, QStringLiteral("color: %1; font-weight: 600;").arg(c.name()));
        }
        // Kept outside the check above because a language change alters this text while the status
        // stays the same.
        if (!running) r.status->setText(abnormal ? tk::faultAbnormal(t) : tk::faultNormal(t));
    }
}

QWidget* FaultDiagnosisView::buildFailed() {
    const Translator& t = texts();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("failedPanel"));
    QVBoxLayout* col = centredColumn(p);
    col->addWidget(appwidgets::iconLabel(IconName::ErrorOutline, red, 56, p), 0, Qt::AlignHCenter);
    // Only the error text is escaped, before it goes into the translated sentence. If the state
    // has none, the placeholder is replaced by an empty string.
    QLabel* text = textLabel(replaced(tk::faultDiagFailed(t), QStringLiteral("{msg}"),
                                      OutsideLabel::escaped(_state->errorText().value_or(QString()))),
                             QStringLiteral("font-size: 14px; color: %1;").arg(red.name()), p);
    text->setObjectName(QStringLiteral("failedText"));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    QPushButton* b = actionButton(QStringLiteral("retryButton"), IconName::Refresh, tk::retry(t), false, p);
    connect(b, &QPushButton::clicked, this, &FaultDiagnosisView::startDiagnosis);
    col->addWidget(b, 0, Qt::AlignHCenter);
    return p;
}

QWidget* FaultDiagnosisView::buildHealthy() {
    const Translator& t = texts();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("healthyPanel"));
    QVBoxLayout* col = centredColumn(p);
    col->addWidget(appwidgets::iconLabel(IconName::CheckCircle, green, 64, p), 0, Qt::AlignHCenter);
    QLabel* title = textLabel(tk::faultNoneTitle(t), QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(green.name()), p);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    // The time comes from the state and not from the clock, so a rebuild for a new language still
    // shows when the diagnosis was made.
    QLabel* desc = textLabel(replaced(tk::faultNoneDesc(t), QStringLiteral("{time}"), formatFaultTime(_state->diagnosedAt())),
                             QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), p);
    desc->setObjectName(QStringLiteral("healthyText"));
    desc->setAlignment(Qt::AlignCenter);
    col->addWidget(desc);
    QPushButton* b = actionButton(QStringLiteral("reDiagButton"), IconName::Refresh, tk::faultReDiag(t), false, p);
    connect(b, &QPushButton::clicked, this, &FaultDiagnosisView::startDiagnosis);
    col->addWidget(b, 0, Qt::AlignHCenter);
    return p;
}

QWidget* FaultDiagnosisView::buildResults() {
    const Translator& t = texts();
    // Borrowed from the state for the length of this build; the labels and cards take what they
    // need from it.
    const QList<DetectedFault>& faults = _state->faults();
    auto* p = new QWidget(this);
    p->setObjectName(QStringLiteral("resultsPanel"));
    auto* col = new QVBoxLayout(p);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(p);
    header->setObjectName(QStringLiteral("resultsHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#resultsHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(QColor::fromRgba(appcolors::border).name()));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(20, 12, 20, 12);
    h->setSpacing(10);
    h->addWidget(appwidgets::iconLabel(IconName::Warning, red, 28, header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* count = textLabel(replaced(tk::faultFoundCount(t), QStringLiteral("{count}"), QString::number(faults.size())),
                              QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(slate.name()), header);
    count->setObjectName(QStringLiteral("foundCount"));
    titles->addWidget(count);
    QLabel* when = textLabel(replaced(tk::faultDiagTime(t), QStringLiteral("{time}"), formatFaultTime(_state->diagnosedAt())),
                             QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()), header);
    when->setObjectName(QStringLiteral("diagTime"));
    titles->addWidget(when);
    h->addLayout(titles, 1);
    // Each fault adds to at most one count, with the alert test first so that an alert is not also
    // counted as critical. Info faults add to none: one critical, one alert and two info faults
    // give a total of 4 but chips of 1 and 1.
    int critical = 0, alerts = 0, warnings = 0;
    for (const DetectedFault& f : faults) {
        const bool alert = faultIsAlert(f.info);
        alerts += alert;
        critical += !alert && faultLevelOf(f.info) == FaultLevel::critical;
        warnings += !alert && faultLevelOf(f.info) == FaultLevel::warning;
    }
    // A count of zero adds no chip. The order of the calls below is the order of the chips from
    // left to right.
    const auto addChip = [&](int n, const QString& label, const QColor& c) {
        if (n > 0) h->addWidget(chip(label + QLatin1Char(' ') + QString::number(n), c, header));
    };
    addChip(critical, tk::faultLevelCritical(t), red);
    addChip(alerts, tk::faultLevelAlert(t), orange);
    addChip(warnings, tk::faultLevelWarning(t), amber);
    col->addWidget(header);

    auto* scroll = new QScrollArea(p);
    // The list must follow the width of the view, because the horizontal bar is off and anything
    // wider would be cut with no way to scroll to it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("faultList"));
    auto* lc = new QVBoxLayout(list);
    lc->setContentsMargins(20, 14, 20, 14);
    lc->setSpacing(12);
    for (const DetectedFault& f : faults) lc->addWidget(buildCard(f, list));
    // The button is part of the scrolled list, so it follows the last card instead of staying
    // fixed at the bottom.
    QPushButton* b = actionButton(QStringLiteral("reDiagButton"), IconName::Refresh, tk::faultReDiag(t), false, list);
    connect(b, &QPushButton::clicked, this, &FaultDiagnosisView::startDiagnosis);
    lc->addWidget(b, 0, Qt::AlignHCenter);
    // Takes up the spare height, so that a few cards stay together at the top instead of being
    // spread over the view.
    lc->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    return p;
}

// Copies texts and colours out of the fault into the widgets and keeps no reference to it, so the
// card does not depend on the state's list later.
QWidget* FaultDiagnosisView::buildCard(const DetectedFault& fault, QWidget* parent) {
    const Translator& t = texts();
    const CardColors c = cardColors(fault.info);
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("faultCard"));
    // The cards share one object name, so the code is what tells one from another.
    card->setProperty("code", fault.code);
    card->setProperty("mainColor", c.main.name());
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#faultCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(c.background.name(), c.border.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    // Aligned to the top so that the icon stays beside the title when a long description makes the
    // card tall.
    row->addWidget(appwidgets::iconLabel(faultIsAlert(fault.info) ? IconName::Thermometer : IconName::ErrorOutline, c.main, 28, card),
                   0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel* title = appwidgets::plainLabel(faultTitleText(t, fault.code, fault.info),
                                           QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(c.main.name()), card);
    title->setObjectName(QStringLiteral("cardTitle"));
    top->addWidget(title);
    top->addWidget(new FaultLevelBadge(t.translate(faultLevelLabelKey(fault.info)), c.main, card));
    // Pushes the code to the right edge, while the title and badge stay together on the left.
    top->addStretch(1);
    top->addWidget(appwidgets::plainLabel(QStringLiteral("code: ") + QString::number(fault.code),
                                          QStringLiteral("font-size: 11px; color: #9E9E9E;"), card));
    col->addLayout(top);
    QLabel* desc = textLabel(faultDescriptionText(t, fault.code, fault.info),
                             QStringLiteral("font-size: 13px; color: %1;").arg(QColor::fromRgba(appcolors::bodyText).name()), card);
    desc->setObjectName(QStringLiteral("cardDescription"));
    col->addWidget(desc);
    QLabel* time = appwidgets::plainLabel(formatFaultTime(fault.time), QStringLiteral("font-size: 11px; color: #9E9E9E;"), card);
    time->setObjectName(QStringLiteral("cardTime"));
    col->addWidget(time);
    // The stretch factor gives the text column the width that the icon leaves.
    row->addLayout(col, 1);
    return card;
}
