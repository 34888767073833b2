#pragma once

#include "core/StateNotifier.h"
#include "ota/OtaLocalPackage.h"
#include "ota/OtaManagerState.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <chrono>

// The update check and the download of a cloud package, for the whole run:
// a download goes on while the firmware page is closed.
class OtaManager : public StateNotifier<OtaManagerState> {
public:
    OtaManager();

    // Never fails to its caller.
    QCoro::Task<void> checkForUpdates();
    // Never fails to its caller; callers do not await it. Refused while a download runs.
    QCoro::Task<void> download(OtaRemotePackagePtr package);
    void cancelDownload();
    void dismissError();

    // Whether latest is newer than what the store holds (local: the store's list).
    static bool isNewerRelease(const OtaRemotePackage& latest, const QList<OtaRemotePackagePtr>& remote,
                               const QList<OtaLocalPackage>& local);

    // Progress reaches the state at most this often (the window must stay responsive).
    std::chrono::milliseconds progressInterval{100};

    // A download is on screen: started and neither ended nor cancelled.
    bool downloadRunning() const { return _shownDownload != 0; }

private:
    void update(const OtaManagerState::Changes& changes) { setState(state().copyWith(changes)); }
    quint64 _lastDownload = 0;
    quint64 _shownDownload = 0; // 0: none
    QElapsedTimer _sinceProgress;
};

OtaManager& otaManagerProvider();
