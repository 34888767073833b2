/*
 * Draws the stages of an app update in one dialog whose logic lives in its AppUpdateDialogState. A
 * stage or language change throws the whole content away and builds it again, while a progress
 * report only refreshes the bar and its two labels in place. Button clicks go to the state, or to
 * reject() where they merely close, and the state answers with signals. Closing by the user is
 * allowed only while the state says so, but the state's own close request is not held back.
 */
#include "cloud/ui/AppUpdateDialog.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/Icons.h"
#include "core/ui/OutsideLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* b = appwidgets::pushButton(text, parent);
    b->setProperty("look", "text");
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* pillButton(const QString& text, IconName icon, QWidget* parent) {
    auto* b = appwidgets::pushButton(appIcon(icon, QColor::fromRgba(appcolors::nearBlack), 18), text, parent);
    b->setProperty("look", "pill");
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

// The base part is built before _state, so this can already be handed to the state here. The offer
// is moved into the state, and later reads go through _state->info().
AppUpdateDialog::AppUpdateDialog(AppUpdateInfo info, QWidget* parent)
    : AppDialog(parent, nullptr, new QWidget, {}), _state(new AppUpdateDialogState(std::move(info), this)) {
    setObjectName(QStringLiteral("appUpdateDialog"));
    setMaximumDialogWidth(520);
    // A press beside it closes it where closing is allowed: reject() decides.
    setCloseOnOutsideClick(true);
    // This layout stays for the life of the dialog and holds one _content at a time, which
    // rebuild() swaps.
    _column = new QVBoxLayout(contentWidget());
    _column->setContentsMargins(0, 0, 0, 0);
    // Texts are fetched when the widgets are made, so a new language needs a full rebuild.
    _translatorSub = translatorProvider().listen([this](const Translator&, const Translator&) { rebuild(); });
    connect(_state, &AppUpdateDialogState::stageChanged, this, &AppUpdateDialog::rebuild);
    connect(_state, &AppUpdateDialogState::progressChanged, this, &AppUpdateDialog::updateProgressWidgets);
    // Calls the base version on purpose: the override would ignore the request in a stage that is
    // not closable.
    connect(_state, &AppUpdateDialogState::closeRequested, this, [this] { QDialog::reject(); });
    // The first stage was set before the signals were connected, so the first content has to be
    // built by hand.
    rebuild();
}

AppUpdateDialog::~AppUpdateDialog() {
    // The state goes after this part of the dialog; its last words (a running
    // download cancelled) must not reach a dialog that is half gone.
    disconnect(_state, nullptr, this, nullptr);
}

// The version comes from outside and is escaped before it replaces the {version} placeholder,
// because rebuild() shows the result in an outside label. The return after the switch serves only
// a value outside the listed stages.
QString AppUpdateDialog::titleText() const {
    const Translator& t = translatorProvider().state();
    switch (_state->stage()) {
    case UpdateStage::available:
        return tk::appUpdateTitle(t).replace(QLatin1String("{version}"), OutsideLabel::escaped(_state->info().latestVersion));
    case UpdateStage::downloading: return tk::appUpdateDownloading(t);
    case UpdateStage::downloaded: return tk::appUpdateDownloaded(t);
    case UpdateStage::error: return tk::appUpdateFailed(t);
    }
    return {};
}

// Builds header, body and buttons for the current stage. It may run at any moment of a stage, for
// instance on a language change halfway through a download, so everything shown must come from the
// state and not from the old widgets.
void AppUpdateDialog::rebuild() {
    const Translator& t = translatorProvider().state();
    if (_content) {
        // removeWidget() only ends the layout's hold on the widget. Since deletion waits for the
        // event loop, the old content must also be hidden, or it would show together with the new
        // one until then.
        _column->removeWidget(_content);
        _content->hide();
        _content->deleteLater(); // a button of it may be inside its clicked signal
    }
    _content = new QWidget(contentWidget());
    // These pointed into the content just given up. Null means that no progress is on show, and
    // only the downloading stage sets them again; left as they were, a later report would write to
    // deleted widgets.
    _bar = nullptr;
    _rowLeft = _rowRight = nullptr;
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // Header: sparkle, title and current version, close button where allowed.
    auto* header = new QHBoxLayout;
    auto* sparkle = new QLabel(_content);
    sparkle->setPixmap(iconPixmap(IconName::Sparkle, QColor::fromRgba(appcolors::amber), 28));
    header->addWidget(sparkle, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    // Names the cloud's version: cut to the card, never widening it.
    QLabel* title = appwidgets::outsideLabel(titleText(), QString(), _content);
    title->setObjectName(QStringLiteral("updateTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    // Relative to the label's own font: 10 pt becomes 12 pt.
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    auto* current =
        appwidgets::plainLabel(tk::appUpdateCurrentVersion(t).replace(
                                   QLatin1String("{version}"), stripVersionPrefix(_state->info().currentVersion)),
                               _content);
    current->setObjectName(QStringLiteral("updateCurrentVersion"));
    current->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(current);
    titles->addStretch(1); // any spare height below the lines, never between them
    header->addLayout(titles, 1);
    // Decided anew at each rebuild, so the button comes and goes with the stage.
    if (_state->closable()) {
        auto* close = new QToolButton(_content);
        close->setObjectName(QStringLiteral("updateClose"));
        close->setIcon(appIcon(IconName::Close, QColor::fromRgba(appcolors::secondaryText)));
        close->setToolTip(tk::cancel(t));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, &AppUpdateDialog::reject);
        header->addWidget(close, 0, Qt::AlignTop);
    }
    col->addLayout(header);

    // Body.
    switch (_state->stage()) {
    case UpdateStage::available: {
        // A missing or blank changelog leaves the body out altogether, not an empty box.
        const QString changelog = _state->info().changelog.value_or(QString()).trimmed();
        if (!changelog.isEmpty()) {
            auto* scroll = new QScrollArea(_content);
            scroll->setObjectName(QStringLiteral("updateChangelog"));
            // Made without a parent because setWidget() below takes ownership.
            auto* text = new OutsideLabel;
            text->setOutsideLines(changelog);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setMargin(12);
            scroll->setWidget(text);
            // The label follows the width of the viewport; text higher than the 160 pixels allowed
            // below scrolls.
            scroll->setWidgetResizable(true);
            scroll->setMaximumHeight(160);
            scroll->setFrameShape(QFrame::NoFrame);
            // The second selector reaches the label, which is a grandchild of the scroll area by
            // way of its viewport.
            scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; border-radius: 8px; }")
                                      .arg(QColor::fromRgba(appcolors::pageBackground).name()));
            col->addWidget(scroll);
        }
        break;
    }
    case UpdateStage::downloading: {
        _bar = new QProgressBar(_content);
        _bar->setObjectName(QStringLiteral("updateProgress"));
        // The two labels below the bar carry the figures instead.
        _bar->setTextVisible(false);
        _bar->setFixedHeight(8);
        _bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                           "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                .arg(QColor::fromRgba(appcolors::lightGrey).name(), QColor::fromRgba(appcolors::amber).name()));
        col->addWidget(_bar);
        auto* row = new QHBoxLayout;
        _rowLeft = appwidgets::plainLabel(_content);
        _rowLeft->setObjectName(QStringLiteral("updateProgressText"));
        _rowRight = appwidgets::plainLabel(_content);
        _rowRight->setObjectName(QStringLiteral("updateSpeedText"));
        for (QLabel* l : {_rowLeft, _rowRight})
            l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(appcolors::secondaryText).name()));
        row->addWidget(_rowLeft);
        row->addStretch(1);
        row->addWidget(_rowRight);
        col->addLayout(row);
        // Fills the new widgets at once; after a rebuild in mid-download they would otherwise stay
        // blank until the next report.
        updateProgressWidgets();
        break;
    }
    // The title and the install button say all there is to say.
    case UpdateStage::downloaded: break;
    case UpdateStage::error: {
        auto* box = new OutsideLabel(_content);
        // The error text may hold outside content, so it goes through setOutsideLines() like the
        // changelog. Without a text the box is empty.
        box->setOutsideLines(_state->errorText().value_or(QString()));
        box->setObjectName(QStringLiteral("updateError"));
        box->setWordWrap(true);
        box->setStyleSheet(QStringLiteral("color: %1; background: #FDEDEC; border-radius: 8px; padding: 10px;")
                               .arg(QColor::fromRgba(appcolors::error).name()));
        col->addWidget(box);
        break;
    }
    }

    // Buttons.
    auto* buttons = new QHBoxLayout;
    // Pushes the buttons to the right edge.
    buttons->addStretch(1);
    switch (_state->stage()) {
    case UpdateStage::available: {
        QPushButton* skipB = textButton(tk::appUpdateSkipVersion(t), _content);
        skipB->setObjectName(QStringLiteral("updateSkip"));
        // The dialog does not close itself on this click; it waits for the state's closeRequested.
        connect(skipB, &QPushButton::clicked, _state, &AppUpdateDialogState::skip);
        QPushButton* now = pillButton(tk::appUpdateNow(t), IconName::ArrowUpward, _content);
        now->setObjectName(QStringLiteral("updateNow"));
        connect(now, &QPushButton::clicked, _state, &AppUpdateDialogState::startDownload);
        buttons->addWidget(skipB);
        buttons->addWidget(now);
        break;
    }
    case UpdateStage::downloading: {
        QPushButton* cancelB = textButton(tk::cancel(t), _content);
        cancelB->setObjectName(QStringLiteral("updateCancel"));
        // Stops the download and leaves the rest to the state, unlike the button of the same name
        // in the error stage, which closes the dialog.
        connect(cancelB, &QPushButton::clicked, _state, &AppUpdateDialogState::cancelDownload);
        buttons->addWidget(cancelB);
        break;
    }
    case UpdateStage::downloaded: {
        QPushButton* installB = pillButton(tk::appUpdateInstallNow(t), IconName::Check, _content);
        installB->setObjectName(QStringLiteral("updateInstall"));
        connect(installB, &QPushButton::clicked, _state, &AppUpdateDialogState::install);
        buttons->addWidget(installB);
        break;
    }
    case UpdateStage::error: {
        QPushButton* cancelB = textButton(tk::cancel(t), _content);
        cancelB->setObjectName(QStringLiteral("updateCancel"));
        connect(cancelB, &QPushButton::clicked, this, &AppUpdateDialog::reject);
        QPushButton* again = pillButton(tk::appUpdateNow(t), IconName::Refresh, _content);
        again->setObjectName(QStringLiteral("updateNow"));
        // A retry takes the same way in as the first attempt, and so carries the same object name
        // as the button of the offer.
        connect(again, &QPushButton::clicked, _state, &AppUpdateDialogState::startDownload);
        buttons->addWidget(cancelB);
        buttons->addWidget(again);
        break;
    }
    }
    col->addLayout(buttons);
    _column->addWidget(_content);
}

// Runs on each progress report and at the end of the downloading body. In other stages the
// pointers are null and a late report does nothing.
void AppUpdateDialog::updateProgressWidgets() {
    if (_bar) {
        if (_state->progress() > 0) {
            // The range is set again each time because the bar may still be in its busy state. A
            // progress of 0.256 shows as 256 of 1000.
            _bar->setRange(0, 1000);
            _bar->setValue(int(_state->progress() * 1000));
        } else {
            _bar->setRange(0, 0); // indeterminate until the first report
        }
    }
    if (_rowLeft) _rowLeft->setText(_state->progressRowText());
    if (_rowRight) _rowRight->setText(_state->speedRowText());
}

// Escape, a press outside, the close button and the error stage's cancel all end here, and are
// ignored without notice while the state forbids closing.
void AppUpdateDialog::reject() {
    if (_state->closable()) QDialog::reject();
}
