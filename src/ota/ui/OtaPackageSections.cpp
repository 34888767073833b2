/*
 * Builds the cloud part of the firmware page and runs its dialogs. A caller compares
 * checkSectionKey between states: a changed key calls for buildCheckSection, an equal one for
 * updateCheckSection, which finds the widgets by object name and refreshes them. The key and the
 * builder therefore have to branch on the same conditions. The dialogs are coroutines that suspend
 * while the user decides: a card opens showPackageDetails or confirmDownload, the first can lead
 * on to the second, and a confirmed download runs as a task of its own. They hold page and state
 * as QPointers, because either may be destroyed during the wait.
 */
#include "ota/ui/OtaPackageSections.h"

#include "TranslationKeys.h"
#include "cloud/AppUpdateService.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"
#include "core/ui/Spinner.h"
#include "ota/OtaManager.h"
#include "ota/OtaMessages.h"
#include "ota/OtaPageState.h"
#include "ota/OtaStorage.h"
#include "ota/ui/OtaMessageBanner.h"
#include "ota/ui/OtaSectionCard.h"
#include "ota/ui/OtaSectionHeader.h"
#include "ota/ui/OtaStyle.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

using namespace otastyle;

namespace {
const Translator& texts() { return translatorProvider().state(); }

// A row that reacts to a click anywhere on it.
class TapRow : public QWidget {
public:
    // onTap must not be empty, since it is called without a test.
    TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release, and just inside the row, so a press can still be called off by dragging
    // away before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The pointer is taken by value so that the coroutine frame has its own copy, which outlasts the
// click handler that started it.
QCoro::Task<void> checkFromButton(QPointer<OtaPageState> state) {
    if (state) co_await state->checkFromButton();
}

// The frame's own copy of the package pointer lasts for the whole download, whatever becomes of
// the card that was clicked.
QCoro::Task<void> startDownload(OtaRemotePackagePtr package) { co_await otaManagerProvider().download(package); }

// The button has no parent yet; it is passed to AppDialog in the list of actions.
QPushButton* dialogButton(const QString& text, const QString& name) {
    auto* b = appwidgets::pushButton(text);
    b->setObjectName(name);
    return b;
}
} // namespace

// "1.2.0" becomes "v1.2.0", while "v1.2.0" and "V1.2.0" stay as they are. An empty version gives a
// bare "v".
QString remoteCardVersion(const OtaRemotePackage& package) {
    const QString& v = package.pkgVersion;
    return v.startsWith(QLatin1Char('v')) || v.startsWith(QLatin1Char('V')) ? v : QStringLiteral("v") + v;
}

// updateTime counts seconds, not milliseconds, since the epoch and is shown in local time. Zero
// and negative values count as not known.
QString releaseTimeText(qint64 updateTime, const QString& format) {
    if (updateTime < 1) return tk::otaUnknownTime(texts());
    return QDateTime::fromSecsSinceEpoch(updateTime).toLocalTime().toString(format);
}

namespace {
// Shared by the key and the builder so that they agree on when the list exists. It also ensures
// that latestPackage is set where both fall back to it.
bool remoteListShown(const OtaManagerState& manager) {
    return manager.latestPackage && manager.status != OtaDownloadStatus::downloading;
}

// Rounds down, so 0.999 shows 99 and not an early 100. The small addend makes up for binary
// fractions: 0.29 * 100 comes out just under 29 and would otherwise show as 28. The clamp keeps
// the result within 0 to 100.
int percentOf(double progress) { return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100 + 1e-9)); }
} // namespace

// For a language tag T, an idle manager without messages and a collapsed list, the key is "T--_".
// Expanded, with one card at address 4096 that is the latest but neither downloaded nor taken, it
// is "T--+/4096:100". The checking status is left out on purpose: updateCheckSection switches the
// button and spinner in place. Whatever else the builder comes to depend on must either be added
// here or be handled there.
QString checkSectionKey(const OtaPageState& state, const OtaManagerState& manager) {
    const bool downloading = manager.status == OtaDownloadStatus::downloading;
    // The banner's kind, not its text: the progress message changes several times a second.
    QString key = texts().tag() + (downloading ? QStringLiteral("D") : QStringLiteral("-")) +
                  (manager.error ? QStringLiteral("E") : manager.message ? QStringLiteral("M") : QStringLiteral("-"));
    // Without a list the expanded flag has no visible effect, so it stays out of the key and can't
    // force a rebuild.
    if (!remoteListShown(manager)) return key;
    key += state.remoteListExpanded() ? QStringLiteral("+") : QStringLiteral("_");
    if (!state.remoteListExpanded()) return key;
    QList<OtaRemotePackagePtr> list = manager.remotePackages;
    // The same fallback as in buildCheckSection; if the two differed, the key would describe other
    // cards than those on screen.
    if (list.isEmpty()) list = {manager.latestPackage};
    for (const OtaRemotePackagePtr& p : list) {
        const OtaRemoteCardState s = state.remoteCardState(p);
        // The address stands for the package object itself. The card's click handlers hold that
        // pointer, so a reloaded package needs a new card even when its contents are equal.
        key += QStringLiteral("/%1:%2%3%4").arg(quintptr(p.get())).arg(s.latest).arg(s.downloaded).arg(s.versionTaken);
    }
    return key;
}

// Works on whatever parts the section has: each lookup by object name may come back null, and that
// part is then skipped. Renaming an object in buildCheckSection without renaming it here would
// silently stop its updates.
void updateCheckSection(QWidget* section, const OtaManagerState& manager) {
    const Translator& t = texts();
    if (auto* banner = section->findChild<OtaMessageBanner*>(QStringLiteral("otaMessageBanner"))) {
        // An error goes before a message, in the same order as in the key and the builder. The
        // banner's colour can't change here, which is why its kind belongs to the key.
        if (manager.error) banner->setText(translateOtaMessage(*manager.error));
        else if (manager.message) banner->setText(translateOtaMessage(*manager.message));
    }
    // The bar runs from 0 to 1000 for finer steps than whole percents: 0.4567 sets 456 here, while
    // the label beside it reads 45%.
    if (auto* bar = section->findChild<QProgressBar*>(QStringLiteral("downloadBar")))
        bar->setValue(int(std::clamp(manager.progress, 0.0, 1.0) * 1000));
    if (auto* pct = section->findChild<QLabel*>(QStringLiteral("downloadPercent"))) {
        const QString text = QString::number(percentOf(manager.progress)) + QLatin1Char('%');
        // Many progress steps leave the whole percent unchanged, and those don't touch the label.
        if (pct->text() != text) pct->setText(text);
    }
    if (auto* check = section->findChild<QPushButton*>(QStringLiteral("checkButton"))) {
        const bool checking = manager.status == OtaDownloadStatus::checking;
        appwidgets::setButtonText(check, QStringLiteral(" ") + (checking ? tk::otaChecking(t) : tk::otaCheckUpdate(t)));
        auto* spinner = check->findChild<Spinner*>(QStringLiteral("checkSpinner"));
        // True just when the spinner is in the wrong state: hidden during a check, or not hidden
        // outside one. On a fresh section the spinner is hidden, so a running check swaps the icon
        // for it, and an idle manager leaves the icon alone. isHidden() is used because
        // isVisible() is also false while the section itself is not on screen yet.
        if (spinner && spinner->isHidden() == checking) {
            check->setIcon(checking ? QIcon() : appIcon(IconName::Search, color(otastyle::dark), 18));
            spinner->setVisible(checking);
        }
        check->setEnabled(!checking && manager.status != OtaDownloadStatus::downloading);
    }
}

// Returns a card without a parent, so the caller has to place it in a layout. The page is just
// handed on to the cloud cards, which open their dialogs on it.
QWidget* buildCheckSection(OtaPageState& state, const OtaManagerState& manager, QWidget* page) {
    const Translator& t = texts();
    // The click handlers capture this instead of the reference, since the buttons may outlive the
    // state.
    QPointer<OtaPageState> weak(&state);
    auto* card = new OtaSectionCard(QStringLiteral("otaCheckSection"));
    QVBoxLayout* col = card->content();
    col->addWidget(new OtaSectionHeader(IconName::CloudDownload, tk::otaFirmwareUpdate(t), card));

    // The texts follow in updateCheckSection.
    if (manager.error) {
        // Errors stay until dismissed, so this banner gets a close action; the information banner
        // below has none.
        col->addWidget(new OtaMessageBanner({}, true, [] { otaManagerProvider().dismissError(); }, card));
    } else if (manager.message) {
        col->addWidget(new OtaMessageBanner({}, false, {}, card));
    }

    const bool downloading = manager.status == OtaDownloadStatus::downloading;
    if (downloading) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("downloadBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        // Must match the factor of 1000 in updateCheckSection.
        bar->setRange(0, 1000);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: #F1E9D2; border: none; border-radius: 4px; }"
                                          "QProgressBar::chunk { background: %1; border-radius: 4px; }")
                               .arg(color(amber).name()));
        row->addWidget(bar, 1);
        QLabel* pct = plainText({}, QStringLiteral("font-weight: 600; color: %1;").arg(color(dark).name()), card);
        pct->setObjectName(QStringLiteral("downloadPercent"));
        row->addWidget(pct);
        col->addLayout(row);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* check = filledButton(IconName::Search, tk::otaCheckUpdate(t), color(amber), color(otastyle::dark), card);
    check->setObjectName(QStringLiteral("checkButton"));
    // A layout inside the button places the spinner at its left edge, on top of the button's own
    // drawing. updateCheckSection clears the icon while the spinner shows, so the two don't
    // overlap.
    auto* inner = new QHBoxLayout(check);
    inner->setContentsMargins(12, 0, 0, 0);
    auto* spinner = new Spinner(color(otastyle::dark), 14, check);
    spinner->setObjectName(QStringLiteral("checkSpinner"));
    // The explicit hide matters: a child that was never hidden by a call would appear together
    // with the card.
    spinner->hide();
    inner->addWidget(spinner);
    inner->addStretch(1);
    // The card is the context object, so the connection ends with it. The lambda just starts the
    // coroutine and passes the pointer by value, so nothing the coroutine needs lives in the
    // lambda.
    QObject::connect(check, &QPushButton::clicked, card, [weak] {
        startGuarded(QStringLiteral("OtaPageState::checkFromButton"), checkFromButton(weak));
    });
    buttons->addWidget(check);
    if (downloading) {
        auto* cancel = filledButton(IconName::Cancel, tk::otaCancelDownload(t), color(red), Qt::white, card);
        cancel->setObjectName(QStringLiteral("cancelDownloadButton"));
        QObject::connect(cancel, &QPushButton::clicked, card, [weak] {
            if (weak) weak->cancelDownload();
        });
        buttons->addWidget(cancel);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);

    if (remoteListShown(manager)) {
        col->addWidget(separator(QColor(0xEC, 0xEF, 0xF1), card));
        // A tap changes the state alone. The arrow, the word and the cards are read once below, so
        // they follow when the key's "+" or "_" leads to a rebuild.
        auto* toggle = new TapRow([weak] { if (weak) weak->toggleRemoteList(); }, card);
        toggle->setObjectName(QStringLiteral("remoteToggle"));
        auto* row = new QHBoxLayout(toggle);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(plainText(tk::otaRemoteList(t), QStringLiteral("color: #7F8C8D; font-size: 13px;"), toggle));
        row->addStretch(1);
        const bool expanded = state.remoteListExpanded();
        row->addWidget(icon(expanded ? IconName::ExpandLess : IconName::ExpandMore, color(slate), 18, toggle));
        QLabel* word = plainText(expanded ? tk::otaCollapse(t) : tk::otaExpand(t), QStringLiteral("color: %1; font-size: 13px;").arg(color(slate).name()), toggle);
        word->setObjectName(QStringLiteral("toggleText"));
        row->addWidget(word);
        col->addWidget(toggle);
        if (expanded) {
            QList<OtaRemotePackagePtr> list = manager.remotePackages;
            // A manager that knows a latest package but has no list still gets one card.
            if (list.isEmpty()) list = {manager.latestPackage};
            for (const OtaRemotePackagePtr& p : list) col->addWidget(buildRemoteCard(state, p, page));
        }
    }
    // Has to come after all the widgets are in the card, because it looks them up there by name.
    // Using the same function for the first fill and for later refreshes keeps both alike.
    updateCheckSection(card, manager);
    return card;
}

// package must not be null: it is read without a test. The flags are taken once, so the card shows
// the state at the time it was built, and a change in them reaches the screen through a new card.
QWidget* buildRemoteCard(OtaPageState& state, const OtaRemotePackagePtr& package, QWidget* page) {
    const Translator& t = texts();
    const OtaRemoteCardState look = state.remoteCardState(package);
    QPointer<OtaPageState> weak(&state);
    QPointer<QWidget> weakPage(page);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("otaRemoteCard"));
    card->setProperty("latest", look.latest);
    card->setProperty("downloaded", look.downloaded);
    card->setProperty("versionTaken", look.versionTaken);
    // Downloaded wins over latest: a package that is both turns green but carries both badges. One
    // that is neither has a grey icon and a paler border.
    const QColor tone = look.downloaded ? color(green) : look.latest ? color(amberDark) : color(grey);
    card->setStyleSheet(QStringLiteral("#otaRemoteCard { background: #F7F8FA; border: 1px solid %1; border-radius: 10px; }")
                            .arg(look.downloaded || look.latest ? tone.name() : QStringLiteral("#DCE1E4")));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(icon(look.downloaded ? IconName::CheckCircle : IconName::CloudDone, tone, 26, card), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel* version = outsideText(remoteCardVersion(*package), QStringLiteral("font-weight: bold; font-size: 14px; color: %1;").arg(color(dark).name()), card);
    version->setObjectName(QStringLiteral("remoteVersion"));
    first->addWidget(version);
    if (!package->otamodelId.isEmpty()) first->addWidget(badge(package->otamodelId, color(blue).darker(120), QColor(0xE3, 0xF0, 0xFB), card));
    if (look.latest) first->addWidget(badge(tk::otaLatestRecommended(t), color(orange).darker(115), QColor(0xFE, 0xF0, 0xDC), card));
    if (look.downloaded) first->addWidget(badge(tk::otaDownloaded(t), color(green).darker(115), QColor(0xE1, 0xF5, 0xE8), card));
    first->addStretch(1);
    col->addLayout(first);
    const QString details = tk::otaSize(t) + QStringLiteral(": ") + package->sizeText() + QStringLiteral("  |  ") + tk::otaPkgId(t) +
                            QStringLiteral(": ") + package->otapkgId + QStringLiteral("  |  ") + tk::otaReleaseTime(t) +
                            QStringLiteral(": ") + releaseTimeText(package->updateTime, QStringLiteral("yyyy-MM-dd HH:mm"));
    QLabel* second = outsideText(details, QStringLiteral("font-size: 12px; color: #7F8C8D;"), card);
    second->setObjectName(QStringLiteral("remoteDetails"));
    col->addWidget(second);
    row->addLayout(col, 1);

    auto* detailsButton = outlinedButton(IconName::Info, tk::otaDownloadPackageDetails(t), color(blue), card);
    detailsButton->setObjectName(QStringLiteral("detailsButton"));
    QObject::connect(detailsButton, &QPushButton::clicked, card, [weakPage, weak, package] {
        startGuarded(QStringLiteral("showPackageDetails"), showPackageDetails(weakPage, weak, package));
    });
    row->addWidget(detailsButton, 0, Qt::AlignVCenter);
    // A downloaded package keeps a button in the same place, greyed and with a tick, and it is
    // disabled below.
    QPushButton* download = look.downloaded
                                ? filledButton(IconName::Check, tk::otaIsLatest(t), QColor(0xE0, 0xE0, 0xE0), QColor(0x9E, 0x9E, 0x9E), card)
                                : filledButton(IconName::Download, tk::otaDownload(t), color(amber), color(dark), card);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setMinimumHeight(34);
    // One download at a time: the manager refuses a second one, and the card says so first.
    download->setEnabled(!look.downloaded && !otaManagerProvider().downloadRunning());
    // The handlers keep copies of the package pointer and the guarded page and state pointers, and
    // no reference to this function's arguments, which are gone by the time of a click.
    QObject::connect(download, &QPushButton::clicked, card, [weakPage, weak, package] {
        startGuarded(QStringLiteral("confirmDownload"), confirmDownload(weakPage, weak, package));
    });
    row->addWidget(download, 0, Qt::AlignVCenter);
    return card;
}

// Shows one package and, if the user chooses to save it, goes on to confirmDownload. The result of
// the dialog carries the choice: accepted means save, and anything else ends here.
QCoro::Task<void> showPackageDetails(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaRemotePackagePtr package) {
    if (!page || !state || !package) co_return;
    const Translator& t = texts();
    // Read before the dialog opens; it decides whether the save button exists and isn't refreshed
    // while the dialog is up.
    const OtaRemoteCardState look = state->remoteCardState(package);

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(icon(IconName::Info, color(amberDark), 22, title));
    // The version comes with the package, so it is escaped before it goes into the title. The
    // translated template around it is left as it is.
    QLabel* titleText = AppDialog::titleText(
        tk::otaVersionDetail(t).replace(QStringLiteral("{version}"), OutsideLabel::escaped(package->versionText())));
    titleRow->addWidget(titleText, 1);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const auto line = [&](const QString& key, const QString& value) {
        QLabel* l = outsideText(QString(), QStringLiteral("font-size: 13px;"), content);
        l->setWordWrap(true);
        // The cast relies on outsideText returning an OutsideLabel. The value then goes in through
        // setOutsideText, as text from outside the program.
        static_cast<OutsideLabel*>(l)->setOutsideText(QStringLiteral("■ ") + key + QStringLiteral(": ") + value);
        col->addWidget(l);
    };
    line(tk::otaDeviceModel(t), package->otamodelId);
    line(tk::otaPkgId(t), package->otapkgId);
    line(tk::otaSize(t), package->sizeText());
    line(tk::otaReleaseTime(t), releaseTimeText(package->updateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    col->addWidget(separator(QColor(0xE0, 0xE0, 0xE0), content));
    col->addWidget(plainText(tk::otaChangeLog(t) + QStringLiteral("："), QStringLiteral("font-weight: bold; font-size: 13px;"), content));
    const QString changeLog = package->localizedChangeLog();
    // A long change log scrolls within 180 pixels instead of stretching the dialog. With no
    // horizontal bar and a resizable widget, the lines wrap to the width of the box.
    auto* box = new QScrollArea(content);
    box->setObjectName(QStringLiteral("changeLogBox"));
    box->setWidgetResizable(true);
    box->setMaximumHeight(180);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setStyleSheet(QStringLiteral("#changeLogBox { background: #F7F8FA; border: 1px solid #DCE1E4; border-radius: 6px; }"));
    // An empty change log is replaced by a notice here, whereas confirmDownload leaves the log out
    // altogether.
    QLabel* logText = outsideLines(changeLog.isEmpty() ? tk::otaNoChangeLog(t) : changeLog, QStringLiteral("color: #636E72; font-size: 12px; padding: 8px;"));
    logText->setObjectName(QStringLiteral("changeLogText"));
    logText->setWordWrap(true);
    logText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    box->setWidget(logText);
    col->addWidget(box);

    QList<QPushButton*> actions;
    QPushButton* close = dialogButton(tk::close(t), QStringLiteral("closeButton"));
    actions << close;
    QPushButton* save = nullptr;
    // Saving is offered just when the package is neither downloaded nor its version taken.
    // Otherwise save stays null, which the connection below has to test for.
    if (!look.downloaded && !look.versionTaken) {
        save = filledButton(IconName::Download, tk::otaDownloadAndSave(t), color(amber), color(dark));
        save->setObjectName(QStringLiteral("downloadAndSaveButton"));
        actions << save;
    }
    auto* dialog = new AppDialog(page, title, content, actions);
    dialog->setObjectName(QStringLiteral("otaPackageDetailDialog"));
    dialog->setCloseOnOutsideClick(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    if (save) QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    // The coroutine suspends here until the dialog ends, and the page may be closed in the
    // meantime.
    const int result = co_await showAppDialog(dialog);
    // The test at the top no longer holds after the wait, so both pointers are checked again
    // before the next dialog uses them.
    if (!page || !state || result != QDialog::Accepted) co_return;
    // The details dialog has ended by now, so the two dialogs follow each other and don't stack.
    co_await confirmDownload(page, state, package);
}

QCoro::Task<void> confirmDownload(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaRemotePackagePtr package) {
    if (!page || !state || !package) co_return;
    const Translator& t = texts();
    // Read before the question is asked; a full store adds a warning but doesn't take away the
    // start button.
    const bool full = state->storageFull();
    const QString version = stripVersionPrefix(package->pkgVersion);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // The version is escaped before it replaces its placeholder, because the finished text is
    // handed to the label as a whole.
    QLabel* msg = outsideLines(tk::otaDownloadConfirmMsg(t).replace(QStringLiteral("{version}"), OutsideLabel::escaped(version)).replace(QStringLiteral("{size}"), package->sizeText()),
                            QStringLiteral("font-size: 14px;"), content);
    msg->setWordWrap(true);
    col->addWidget(msg);
    const QString changeLog = package->localizedChangeLog();
    // With no change log the label is left out, so the layout has no empty gap.
    if (!changeLog.isEmpty()) {
        QLabel* log = outsideLines(changeLog, QStringLiteral("color: #7F8C8D; font-size: 12px;"), content);
        log->setObjectName(QStringLiteral("changeLogText"));
        log->setWordWrap(true);
        col->addWidget(log);
    }
    if (full)
        col->addWidget(noteBox(IconName::Warning, color(orange),
                               tk::otaStorageFull(t).replace(QStringLiteral("{max}"), QString::number(OtaStorage::softLimit)),
                               QStringLiteral("storageWarning"), content));
    QPushButton* cancel = dialogButton(tk::cancel(t), QStringLiteral("cancelButton"));
    QPushButton* start = dialogButton(tk::otaStartDownload(t), QStringLiteral("startDownloadButton"));
    QLabel* title = AppDialog::titleText(
        tk::otaDownloadConfirmTitle(t).replace(QStringLiteral("{version}"), OutsideLabel::escaped(version)));
    auto* dialog = new AppDialog(page, title, content, {cancel, start});
    dialog->setObjectName(QStringLiteral("otaDownloadConfirmDialog"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(start, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await showAppDialog(dialog);
    // Unlike the other dialogs, this one doesn't test page and state again: from here on just the
    // package and the manager are used, so a confirmed download starts even if the page has
    // closed.
    if (result != QDialog::Accepted) co_return;
    // Not awaited, so this coroutine, and showPackageDetails if it is waiting on it, ends at once
    // instead of lasting as long as the download.
    startGuarded(QStringLiteral("OtaManager::download"), startDownload(package));
}

// The package is taken by value: the frame keeps its own copy during the wait, so the deletion
// gets the entry the user was asked about even if the list changes meanwhile.
QCoro::Task<void> confirmDelete(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaLocalPackage package) {
    if (!page || !state) co_return;
    const Translator& t = texts();
    // The label is localized first and escaped afterwards, so that the escaping covers the final
    // name.
    QLabel* content = AppDialog::contentText(tk::otaDeleteMsg(t).replace(
        QStringLiteral("{name}"), OutsideLabel::escaped(localizeOtaLabel(package.displayLabel(), t))));
    QPushButton* cancel = dialogButton(tk::cancel(t), QStringLiteral("cancelButton"));
    QPushButton* remove = filledButton(IconName::Delete, tk::delete_(t), color(red), Qt::white);
    remove->setObjectName(QStringLiteral("deleteButton"));
    auto* dialog = new AppDialog(page, AppDialog::titleText(tk::otaDeleteTitle(t)), content, {cancel, remove});
    dialog->setObjectName(QStringLiteral("otaDeleteDialog"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await showAppDialog(dialog);
    // The state carries out the deletion, so it must still exist; if it or the page has gone, the
    // confirmation is dropped and nothing is deleted.
    if (!page || !state || result != QDialog::Accepted) co_return;
    state->deleteConfirmed(package);
}
