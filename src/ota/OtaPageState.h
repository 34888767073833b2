#pragma once

#include "core/StateNotifier.h"
#include "ota/OtaFlashState.h"
#include "ota/OtaLocalPackage.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaManagerState.h"
#include "vehicle/DeviceTcpState.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class OtaFlashNotifier;

// The elapsed-time text of a flash: "" without a start, to now without a finish.
QString formatOtaElapsed(const OtaFlashState& state, const QDateTime& now);
QString formatOtaElapsed(const OtaFlashState& state);

// The version rules of the firmware page. Every text is trimmed and upper-cased first.
namespace otaversion {
QString normalized(const QString& text);
// Not empty and not "?".
bool known(const QString& normalizedText);
// Without one leading "V".
QString stripped(const QString& normalizedText);
// The vehicle runs the package's version: known, not empty, equal when stripped.
bool isPresentVersion(const QString& vehicleVersion, const QString& packageVersion);
// The package is older than the vehicle's known version.
bool isDowngrade(const QString& vehicleVersion, const QString& packageVersion);
} // namespace otaversion

// How a local package card looks; the first that holds decides its tint.
struct OtaLocalCardState {
    bool downloading = false;
    bool selected = false;
    bool current = false;
    bool recommended = false;
};

// What a cloud card derives from the local list.
struct OtaRemoteCardState {
    bool latest = false;
    bool downloaded = false;
    bool versionTaken = false;
};

// The firmware page's state and steps, apart from its widgets. It follows the
// link, the selected serial, the vehicle identity, the package manager and the
// flash of the page's vehicle, and tells the page to rebuild through changed().
// The page calls noteBuild() on every build: the reactions below compare with
// what the last build showed, as the technician saw it.
class OtaPageState : public QObject {
    Q_OBJECT
public:
    explicit OtaPageState(QObject* parent = nullptr);
    // Cancels the reset timer; a restart gate still set is cleared.
    ~OtaPageState() override;

    // --- fields -----------------------------------------------------------
    const std::optional<OtaLocalPackage>& selectedPackage() const { return _selected; }
    void selectPackage(const OtaLocalPackage& package);
    void clearSelection();
    bool remoteListExpanded() const { return _remoteListExpanded; }
    void setRemoteListExpanded(bool expanded);
    void toggleRemoteList() { setRemoteListExpanded(!_remoteListExpanded); }
    bool successDialogShown() const { return _successDialogShown; }
    const std::optional<QString>& pendingReconnectSn() const { return _pendingReconnectSn; }
    void setPendingReconnectSn(std::optional<QString> serial) { _pendingReconnectSn = std::move(serial); }
    bool resetTimerActive() const { return _resetTimer.isActive(); }
    // The serial the running reset timer resets.
    const QString& resetSerial() const { return _resetSerial; }

    // --- derived values ---------------------------------------------------
    // The vehicle whose flash runs or ended on this page while that flash is
    // on screen (a pulled cable clears the identity, not the flash's result);
    // else the identity's SN, else the selected serial.
    QString pageSerial() const;
    // The identity's SN, else the selected serial: the vehicle linked now.
    QString liveSerial() const;
    // What the device pill names: the linked vehicle's own serial (never a
    // flash held on the page for another one); empty while nothing is linked.
    QString linkedSerial() const { return linked() ? liveSerial() : QString(); }
    // The vehicle a question was opened for is still linked and on the page.
    bool stillOnPage(const QString& serial) const { return linked() && pageSerial() == serial; }
    // The notifier of pageSerial, none without a serial.
    OtaFlashNotifier* flashNotifier() const;
    // The initial state without a serial.
    OtaFlashState flashState() const;
    bool linked() const;
    bool running() const;
    QString vehicleVersion() const; // normalized
    QString vehicleModel() const;   // normalized
    bool isPresentVersion(const OtaLocalPackage& package) const;
    // A package is selected, it is not the present version, and the notifier is not busy
    // (a flash choosing its target still shows idle).
    bool startEnabled() const;
    OtaLocalCardState localCardState(const OtaLocalPackage& package) const;
    OtaRemoteCardState remoteCardState(const OtaRemotePackagePtr& package) const;
    // The list of the local store, empty while loading or failed.
    QList<OtaLocalPackage> localPackages() const;
    // 3 or more packages in the store (0 while it is not loaded).
    bool storageFull() const;

    // --- the page's build ---------------------------------------------------
    // Records what the build shows. true: the success dialog is to open now
    // (once per success; an idle state re-arms it).
    bool noteBuild();

    // --- steps -------------------------------------------------------------
    // After the first frame: reload the store, check the cloud, fold the cloud
    // list when the latest package is already stored by package id.
    QCoro::Task<void> runOpeningSteps();
    bool openingStepsDone() const { return _openingDone; }
    // The check button: a check, then the cloud list unfolded.
    QCoro::Task<void> checkFromButton();
    // The cancel button.
    void cancelDownload();
    // The delete confirmation's delete: the selection goes when it is that package.
    void deleteConfirmed(const OtaLocalPackage& package);
    // The result card's retry.
    void retry();
    // The confirmation's confirm: the pending reconnect SN taken from the identity,
    // and the page held on serial while its flash is on screen.
    void noteFlashConfirmed(const QString& serial);

signals:
    void changed();

private:
    void watchFlash();
    void onLinkChanged(DeviceTcpState previous, DeviceTcpState next);
    void onSelectedSerialChanged(const std::optional<QString>& next);
    void onManagerChanged(const OtaManagerState& previous, const OtaManagerState& next);
    void onResetTimer();
    void emitChanged() { emit changed(); }

    std::optional<OtaLocalPackage> _selected;
    bool _remoteListExpanded = true;
    bool _successDialogShown = false;
    bool _openingDone = false;
    std::optional<QString> _pendingReconnectSn;
    QTimer _resetTimer;
    QString _resetSerial;

    // What the last build showed.
    OTAStatus _builtStatus = OTAStatus::idle;
    QString _builtSerial;
    QString _builtSelectedSerial;

    QString _heldSerial; // see pageSerial()
    QString _watchedSerial;
    bool _flashWatched = false;
    Subscription _linkSub, _serialSub, _deviceSub, _managerSub, _localSub, _trSub, _flashSub;
};
