/*
 * Checks the cloud for packages and downloads one at a time, reporting both through a single state
 * of status, message codes and package pointers. A check and a download may overlap, and then the
 * download owns the status while the check adds its package lists. Each download gets a number,
 * and _shownDownload names the one allowed to change the state; cancelling sets it to 0, so late
 * callbacks of the old download fall silent. A finished file gets its metadata stored before the
 * local list is read again, as later version checks match by that metadata.
 */
#include "ota/OtaManager.h"

#include "core/ErrorText.h"
#include "cloud/SessionGuard.h"
#include "core/GuardedTask.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "ota/OtaDownloadService.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaStorage.h"

#include <QPointer>

namespace {
QString mb(qint64 bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1); }
} // namespace

OtaManager::OtaManager() = default;

// Matches by identity, not by version text: the latest release counts as held when a local file
// has its package id or its MD5. Empty ids and MD5s are skipped, or two files without metadata
// would count as equal. If neither matches, the update times of the known releases decide.
bool OtaManager::isNewerRelease(const OtaRemotePackage& latest, const QList<OtaRemotePackagePtr>& remote,
                                const QList<OtaLocalPackage>& local) {
    if (local.isEmpty()) return true;
    const QString latestMd5 = latest.pkgMd5.toLower();
    for (const OtaLocalPackage& p : local) {
        if (!p.otapkgId.isEmpty() && !latest.otapkgId.isEmpty() && p.otapkgId == latest.otapkgId) return false;
    }
    for (const OtaLocalPackage& p : local) {
        if (!p.fileMd5.isEmpty() && !latestMd5.isEmpty() && p.fileMd5 == latestMd5) return false;
    }
    // Finds the most recent cloud release that is held locally. With matches of update times 100
    // and 200 and a latest of 300, 200 < 300 gives true. When no local file matches, the value
    // stays 0 and a latest with a positive time counts as newer.
    qint64 newestMatch = 0;
    for (const OtaLocalPackage& p : local) {
        for (const OtaRemotePackagePtr& r : remote) {
            const bool byId = !r->otapkgId.isEmpty() && r->otapkgId == p.otapkgId;
            const bool byMd5 = !r->pkgMd5.isEmpty() && r->pkgMd5.toLower() == p.fileMd5;
            if (byId || byMd5) {
                newestMatch = std::max(newestMatch, r->updateTime);
                break;
            }
        }
    }
    return newestMatch < latest.updateTime;
}

// Silent while a download runs: the status then stays downloading, and neither an empty answer nor
// a failure is shown. Otherwise the state goes from checking to idle or failed.
QCoro::Task<void> OtaManager::checkForUpdates() {
    QPointer<OtaManager> self(this);
    if (!downloadRunning())
        update({.status = OtaDownloadStatus::checking, .message = QStringLiteral("__checking__"), .clearError = true});
    // Whether a download runs is asked again after every await: one may have
    // started while the cloud answered, and the check must leave it alone.
    const auto downloadRuns = [self] { return self && self->downloadRunning(); };
    try {
        const QList<OtaRemotePackage> list = co_await otaDownloadService().checkLatestList();
        if (!self) co_return;
        if (list.isEmpty()) {
            const bool downloading = downloadRuns();
            // The latest package of an earlier check stays: the page shows it as the only card.
            if (!downloading)
                update({.status = OtaDownloadStatus::idle, .message = QStringLiteral("__no_updates__"),
                        .remotePackages = QList<OtaRemotePackagePtr>{}});
            co_return;
        }
        QList<OtaRemotePackagePtr> remote;
        // Shared pointers let the state, the page and a download refer to the same object. The
        // latest package is the first list entry itself, so comparing pointers is enough to
        // recognise it.
        for (const OtaRemotePackage& p : list) remote.append(std::make_shared<const OtaRemotePackage>(p));
        const OtaRemotePackagePtr latest = remote.first();
        bool newer = true;
        try {
            const QList<OtaLocalPackage> local = co_await otaStorage().listPackages();
            newer = isNewerRelease(*latest, remote, local);
        } catch (const std::exception& e) {
            SimpleLogger::warn(QStringLiteral("[OtaManager] 智能版本对比失败: ") + errortext::what(e));
            // An unreadable store must not hide a release, so the latest is announced as new.
            newer = true;
        }
        if (!self) co_return;
        const QString version = latest->versionText();
        if (downloadRuns()) {
            // The lists are refreshed, but status and message still belong to the download.
            update({.latestPackage = latest, .remotePackages = remote});
        } else {
            update({.status = OtaDownloadStatus::idle,
                    .message = newer ? QStringLiteral("__new_version__|") + version + QLatin1Char('|') + latest->sizeText()
                                     : QStringLiteral("__no_new_version__"),
                    .latestPackage = latest,
                    .remotePackages = remote});
        }
        SimpleLogger::info(QStringLiteral("[OtaManager] 检查更新完成: hasNewerRelease=") +
                           (newer ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", 原始版本号=") +
                           latest->pkgVersion);
    } catch (const SessionEndedError& e) {
        // Nothing failed: the check belonged to a session that is over.
        SimpleLogger::info(QStringLiteral("[OtaManager] 检查更新已停止: ") + errortext::what(e));
        // Clears the "__checking__" message, which would otherwise stay on the idle page.
        if (self && !downloadRuns()) update({.status = OtaDownloadStatus::idle, .clearMessage = true});
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (downloadRuns()) {
            SimpleLogger::warn(QStringLiteral("[OtaManager] 下载中静默检查更新失败（已忽略）: ") + errortext::what(e));
        } else {
            update({.status = OtaDownloadStatus::failed,
                    .error = QStringLiteral("__check_failed__|") + errortext::what(e)});
        }
    }
}

QCoro::Task<void> OtaManager::download(OtaRemotePackagePtr package) {
    if (!package) co_return;
    // A second download would replace the running one's cancel token, leaving it uncancellable.
    if (downloadRunning()) {
        SimpleLogger::warn(QStringLiteral("[OtaManager] 已有下载进行中，忽略新的下载请求: ") + package->pkgVersion);
        co_return;
    }
    if (!OtaDownloadService::storable(*package)) {
        // The store would never list it: refused before a byte is fetched, with the name shown.
        SimpleLogger::warn(QStringLiteral("[OtaManager] 云端文件既非 .zip 也非 .img，拒绝下载: ") +
                           package->fileName);
        QString name = package->fileName;
        // "|" separates the arguments of a message code, so a name like "a|b.bin" is passed as
        // "a_b.bin"; otherwise the text would show only "a".
        update({.status = OtaDownloadStatus::failed,
                .error = QStringLiteral("__ota_err_file_type__|") + name.replace(QLatin1Char('|'), QLatin1Char('_'))});
        co_return;
    }
    QPointer<OtaManager> self(this);
    // Only the download on screen touches the state: a cancelled one that is
    // still winding down (or finishing its last step) leaves a newer one alone.
    const quint64 id = ++_lastDownload;
    _shownDownload = id;
    const auto current = [self, id] { return self && self->_shownDownload == id; };
    const QString version = package->versionText();
    update({.status = OtaDownloadStatus::downloading,
            .progress = 0.0,
            .message = QStringLiteral("__downloading__|") + version,
            .downloadingPackage = package,
            .clearError = true});
    // An invalid timer lets the first progress report through at once; later ones wait for the
    // interval.
    _sinceProgress.invalidate();
    try {
        auto onProgress = [self, current](double fraction, qint64 received, qint64 total) {
            // Qt reports every chunk; the state changes at most once per interval.
            if (!current()) return;
            if (self->_sinceProgress.isValid() && self->_sinceProgress.elapsed() < self->progressInterval.count()) return;
            self->_sinceProgress.start();
            self->update({.progress = fraction,
                          .message = QStringLiteral("__progress__|") + mb(received) + QLatin1Char('|') + mb(total)});
        };
        const QString path = co_await otaDownloadService().download(*package, onProgress);
        if (!self) co_return;
        try {
            // Metadata is filed under the bare file name, the last segment of the path. A failure
            // here is only logged: the file stays usable, but lacks the id and MD5 that
            // isNewerRelease compares.
            co_await otaStorage().savePackageMeta(path.section(QLatin1Char('/'), -1),
                                                  package->changeLogEntry(QStringLiteral("en_US")), package->pkgMd5,
                                                  package->otapkgId, package->updateTime, package->pkgVersion);
        } catch (const std::exception& e) {
            SimpleLogger::warn(QStringLiteral("[OtaManager] 关联下载元数据写入配置失败: ") + errortext::what(e));
        }
        if (!current()) {
            // Cancelled after its last byte: the file is stored, the state stays the cancel's.
            if (self) startGuarded(QStringLiteral("OtaLocalPackagesNotifier.reload"), otaLocalPackagesProvider().reload());
            co_return;
        }
        // Cleared before the state changes, so a listener that asks downloadRunning() on "done"
        // hears that the download is over.
        _shownDownload = 0;
        update({.status = OtaDownloadStatus::done,
                .progress = 1.0,
                .message = QStringLiteral("__done__|") + version,
                .clearDownloading = true});
        startGuarded(QStringLiteral("OtaLocalPackagesNotifier.reload"), otaLocalPackagesProvider().reload());
    } catch (const OtaDownloadCancelled&) {
        // cancelDownload has set the state already.
    } catch (const std::exception&) {
        // A download that was cancelled or replaced may still fail late; its error must not cover
        // the newer state.
        if (!current()) co_return;
        _shownDownload = 0;
        update({.status = OtaDownloadStatus::failed, .error = QStringLiteral("__ota_err_download__"), .clearDownloading = true});
    }
}

void OtaManager::cancelDownload() {
    // Comes before cancel(), so a progress report or error set off by the cancellation already
    // finds its download off screen.
    _shownDownload = 0;
    otaDownloadService().cancel();
    update({.status = OtaDownloadStatus::idle,
            .progress = 0.0,
            .message = QStringLiteral("__cancelled__"),
            .clearError = true,
            .clearDownloading = true});
}

void OtaManager::dismissError() {
    // Other states are left alone, so dismissing late cannot turn a new check or a running
    // download idle.
    if (state().status != OtaDownloadStatus::failed) return;
    update({.status = OtaDownloadStatus::idle, .clearMessage = true, .clearError = true});
}

OtaManager& otaManagerProvider() { return ProviderScope::current().obtain<OtaManager>(QStringLiteral("otaManager")); }
