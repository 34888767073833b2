/*
 * Runs the self-update in three steps: it asks the dealer cloud for the latest version, downloads
 * the installer with an MD5 check, then starts it and ends the program. The caller carries the
 * data between the steps: the AppUpdateInfo from checkForUpdate goes into downloadInstaller, and
 * the path that one returns goes into installAndExit. Session, signing, process start and exit go
 * through _seams, which the constructor fills with the real ones. Each of the three coroutines
 * holds a QPointer to the service, because the service may be destroyed while they wait, and
 * touches members after the wait only if it is still there.
 */
#include "cloud/AppUpdateService.h"

#include "core/ErrorText.h"
#include "cloud/AbortingNetworkManager.h"
#include "cloud/AppVersionService.h"
#include "cloud/AuthService.h"
#include "cloud/HttpClient.h"
#include "cloud/RequestUtils.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/Json.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StoppableSleep.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

namespace {


// The last sample of the download speed.
struct SpeedSample {
    // Runs from construction, so the first rate is measured from the making of the sample;
    // elapsed() of a timer that was never started has no defined result.
    QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // The received count when the last rate was taken; the next rate counts only what came after
    // it.
    qint64 bytes = 0;
    // Bytes per second, 0 until the first rate. Progress calls that come too early for a new rate
    // repeat this one.
    double speed = 0;
};

QString orNull(const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }

std::chrono::milliseconds ms(int v) { return std::chrono::milliseconds(v); }

// On failure the text goes into *error when the caller passed one. The child gets the null device
// for its three standard streams, so it does not depend on those of this program, which ends soon
// after.
bool defaultStartDetached(const QString& program, const QStringList& args, QString* error) {
#ifndef Q_OS_WIN
    // A downloaded file carries no execute permission here; its digest has
    // been checked before it gets one.
    QFile f(program);
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
#endif
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (p.startDetached()) return true;
    if (error) *error = QStringLiteral("无法启动安装程序: ") + p.errorString();
    return false;
}

} // namespace

// --- service -------------------------------------------------------------

AppUpdateService::AppUpdateService(QObject* parent) : QObject(parent), _nam(new AbortingNetworkManager(this)) {
    // The services are looked up at each call, not here, so a check sees the dealer who is signed
    // in at that moment.
    _seams.session = [] {
        AuthService& auth = authService();
        return Session{auth.user().has_value(), auth.accessToken(), auth.dealerBaseUrl(), auth.env() == DealerEnvType::test};
    };
    _seams.sign = [](const QString& signedText, bool isTest) { return signRequest(signedText, isTest); };
    _seams.currentVersion = [] { return appVersionService().info().version; };
    _seams.startDetached = defaultStartDetached;
    _seams.exitProgram = [](int code) { QCoreApplication::exit(code); };
    // The manager's default: redirects are followed, but not from https down to http.
    _nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Ends a running wait in installAndExit early, so that its coroutine does not sit out the exit
// delay for a service that is going.
AppUpdateService::~AppUpdateService() { _stop.request_stop(); }

// A seam that is set wins over the shared instance. The choice is made at each call, so seams may
// be filled after construction.
Preferences& AppUpdateService::prefs() const { return _seams.preferences ? *_seams.preferences : Preferences::instance(); }
Paths& AppUpdateService::paths() const { return _seams.paths ? *_seams.paths : Paths::instance(); }
Clock& AppUpdateService::clock() const { return _seams.clock ? *_seams.clock : Clock::instance(); }

QString AppUpdateService::updateFolder() const { return paths().applicationSupportDir() + QStringLiteral("/.zuv_pc_update"); }

// An empty result means there is nothing to offer: not logged in, not newer, skipped, no download
// path, or a failure. With rethrowErrors a missing login and a failure are thrown instead, so that
// a caller can tell them from "up to date".
QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::checkForUpdate(bool ignoreSkip, bool rethrowErrors) {
    QPointer<AppUpdateService> self(this);
    ++_checksRunning;
    // Counts down on every way out, exceptions included. The captured this is used only while self
    // shows that the service still exists.
    const auto running = qScopeGuard([this, self] {
        if (self) --_checksRunning;
    });
    const Session session = _seams.session ? _seams.session() : Session{};
    const bool hasToken = session.accessToken && !session.accessToken->isEmpty();
    // The two flags can differ: an empty token gives isLoggedIn=true with hasToken=false, and the
    // check then ends just below.
    SimpleLogger::info(QStringLiteral("[AppUpdate] 开始检查更新: isLoggedIn=%1, hasToken=%2, baseUrl=%3")
                           .arg(session.hasUser && session.accessToken ? "true" : "false", hasToken ? "true" : "false",
                                session.baseUrl));
    if (!session.hasUser || !hasToken) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 未登录或无 token，跳过检查"));
        if (rethrowErrors) throw AppUpdateError(QStringLiteral("未登录或登录已失效，请重新登录后重试"));
        co_return std::nullopt;
    }

    try {
        // Inside the try, so that a failure to read the own version is logged and handled like a
        // failed request.
        const QString currentVersion = _seams.currentVersion();
        HttpOptions options;
        options.baseUrl = session.baseUrl;
        options.connectTimeout = ms(_seams.checkConnectMs);
        options.receiveTimeout = ms(_seams.checkReceiveMs);
        options.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *session.accessToken},
                           {QStringLiteral("Accept"), QStringLiteral("application/json")}};
        // The signature is made over an empty text, and isTest tells the signer the environment.
        // With an empty sign seam the request goes out without these headers.
        if (_seams.sign) options.headers.append(_seams.sign(QString(), session.isTest));
        HttpClient client(std::move(options), _nam);
        const HttpResponse reply = co_await client.get(QStringLiteral("/api/v1/app/pc-packages/latest"));
        // What follows reads _seams, preferences and clock through this, so the reply is dropped
        // if the service went during the request.
        if (!self) co_return std::nullopt;
        const QByteArray& body = reply.body;
        const int status = reply.status;

        // A body that is not a JSON object throws here and ends in the std::exception handler
        // below, before the answer is logged.
        const Json answer = readLatestAnswer(body);
        SimpleLogger::info(QStringLiteral("[AppUpdate] 接口返回: %1 %2").arg(status).arg(SimpleLogger::excerpt(QString::fromUtf8(body))));

        const QString latest = latestVersionOf(answer);
        // Compared number by number, not as text: from "1.9.0" to "v1.10.0" is newer since 10 > 9,
        // while "1.9.0+7" equals "1.9.0" because the part after "+" is dropped.
        const bool newer = isNewerVersion(currentVersion, latest);
        SimpleLogger::info(QStringLiteral("[AppUpdate] 当前版本=%1, 最新版本=%2, 是否更新=%3")
                               .arg(currentVersion, latest, newer ? "true" : "false"));
        if (latest.isEmpty() || !newer) co_return std::nullopt;

        // A skip holds for exactly one version text; a different newer version is offered at once.
        if (!ignoreSkip && prefs().getString(QString::fromLatin1(skippedVersionKey)) == latest) {
            // The stored time is in milliseconds, the clock in microseconds. A skip stored at
            // 1,000,000,000 ms holds until 1,604,800,000 ms, 7 days later; at that very
            // millisecond it has lapsed.
            if (isSkipStillActive(prefs().getInt(QString::fromLatin1(skippedAtKey)), clock().nowMicros())) {
                SimpleLogger::info(QStringLiteral("[AppUpdate] 已跳过版本 %1，本次不再提示").arg(latest));
                co_return std::nullopt;
            }
            SimpleLogger::info(QStringLiteral("[AppUpdate] 版本 %1 的跳过记录已过期（或缺少时间戳），重新提示").arg(latest));
        }

        // Without a download path there is nothing to fetch, so no dialog is offered; this is not
        // an error even with rethrowErrors.
        const std::optional<AppUpdateInfo> info = updateInfoOf(answer, currentVersion);
        if (!info) {
            SimpleLogger::warn(QStringLiteral("[AppUpdate] latest 接口无 download_path"));
            co_return std::nullopt;
        }
        SimpleLogger::info(QStringLiteral("[AppUpdate] 发现新版本 %1，准备弹窗").arg(latest));
        co_return info;
    } catch (const HttpError& e) {
        if (!self) co_return std::nullopt;
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 检查更新失败 status=%1 type=%2 message=%3 data=%4")
                               .arg(orNull(e.status()), httpErrorKindName(e.kind()), e.message(),
                                    e.response() ? e.response()->text() : QStringLiteral("null")));
        // Goes on with its own type: the caller gets the HttpError, not an AppUpdateError.
        if (rethrowErrors) throw;
    } catch (const std::exception& e) {
        SimpleLogger::warnLines(
            {QStringLiteral("[AppUpdate] 检查更新异常: ") + errortext::what(e), QStringLiteral("(no stack trace)")});
        if (rethrowErrors) throw;
    }
    // Reached after a failure that was only logged; to the caller it looks the same as no update.
    co_return std::nullopt;
}

QCoro::Task<QString> AppUpdateService::downloadInstaller(AppUpdateInfo info, Progress progress) {
    // The installer is code this tool runs: without a digest to check it
    // against, or from a location that could be tampered with on the way, it
    // is not fetched at all.
    if (!info.winFileMd5 || info.winFileMd5->trimmed().isEmpty())
        throw AppUpdateError(QStringLiteral("更新信息缺少 MD5 校验值，无法验证安装包，已停止下载"));
    if (!isAllowedDownloadUrl(info.downloadUrl))
        throw AppUpdateError(QStringLiteral("下载地址不安全（必须使用 HTTPS），已停止下载"));

    const QString folder = updateFolder();
    if (!QDir().mkpath(folder)) throw AppUpdateError(QStringLiteral("无法创建更新目录: ") + folder);
    // The name comes from the cloud, but only its last component is used: "a/b/setup.exe" becomes
    // "setup.exe", so the target stays in the update folder.
    const QString target = folder + QLatin1Char('/') + installerFileName(info);
    const QString partial = http::partPathOf(target);
    // A leftover of an earlier download goes first; if it cannot be deleted, the download stops
    // before anything is requested.
    if (QFile::exists(partial) && !QFile::remove(partial))
        throw AppUpdateError(QStringLiteral("无法删除旧的临时文件: ") + partial);

    // Shared by this coroutine and _cancel. The request gets only the raw pointer, which stays
    // valid during the wait because this local holds the token even after cancelDownload has let
    // go of it.
    auto token = std::make_shared<CancelToken>();
    _cancel = token;
    QPointer<AppUpdateService> self(this);

    SimpleLogger::info(QStringLiteral("[AppUpdate] 开始下载 %1 -> %2").arg(info.downloadUrl, target));
    HttpOptions options;
    options.connectTimeout = ms(_seams.downloadConnectMs);
    options.receiveTimeout = ms(_seams.downloadReceiveMs);
    HttpClient client(std::move(options), _nam);
    HttpRequest request;
    // A full address, so no base URL is set. Unlike the check, this request is given no
    // Authorization header, which keeps the dealer's token from the download host.
    request.path = info.downloadUrl;
    request.downloadPath = target;
    request.cancelToken = token.get();
    // The speed is a rate over at least 200 ms.
    auto sample = std::make_shared<SpeedSample>();
    request.onReceiveProgress = [sample, progress](qint64 received, qint64 total) {
        // Without a known total there is no fraction to report, and the division below would be by
        // zero.
        if (total <= 0) return;
        const qint64 elapsed = sample->since.elapsed();
        if (elapsed > 200) {
            // For example 512,000 new bytes in 250 ms give 512000 * 1000 / 250 = 2,048,000 bytes
            // per second.
            sample->speed = double(received - sample->bytes) * 1000.0 / double(elapsed);
            sample->bytes = received;
            sample->since.restart();
        }
        if (progress) progress(double(received) / double(total), received, total, sample->speed);
    };
    // The expected digest is trimmed and lowercased once, so upper case in the cloud's answer
    // still matches. A part file whose digest cannot be computed counts as a mismatch.
    request.verifyPart = [expected = info.winFileMd5->trimmed().toLower()](const QString& part) {
        const std::optional<QString> md5 = crypto::md5FileHex(part);
        if (!md5 || md5->toLower() != expected)
            throw AppUpdateError(QStringLiteral("MD5 校验失败，文件可能已损坏，请重新下载"));
    };

    // Kept rather than handled in the catch, so that the check for a vanished service and the
    // release of the token come first in success and failure alike.
    std::exception_ptr failure;
    try {
        co_await client.send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only locals and a static method are used here. Even a finished download is reported as
    // cancelled, since its service is gone.
    if (!self) {
        deletePartialFile(partial);
        throw AppUpdateError(QStringLiteral("下载已取消"));
    }
    // A download started meanwhile has put its own token there, which must stay cancellable.
    if (_cancel == token) _cancel.reset();
    if (!failure) {
        SimpleLogger::info(QStringLiteral("[AppUpdate] 下载完成: ") + target);
        co_return target;
    }
    deletePartialFile(partial);
    // Turns transport errors into texts for the dealer. An exception of another type, such as the
    // AppUpdateError of verifyPart, matches neither handler and leaves unchanged.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        // The token is asked as well, in case a cancelled transfer ends with another kind of
        // HttpError.
        if (e.kind() == HttpErrorKind::cancel || token->isCancelled()) throw AppUpdateError(QStringLiteral("下载已取消"));
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 下载失败: ") + e.message());
        throw AppUpdateError(QStringLiteral("下载失败，请检查网络后重试"));
    } catch (const DownloadFileError& e) {
        throw AppUpdateError(errortext::what(e)); // the file system's own words
    }
}

void AppUpdateService::cancelDownload() {
    if (!_cancel) return;
    // The member is emptied before cancel() runs, so a second call finds nothing to do, and the
    // temporary keeps the token alive during the call.
    std::exchange(_cancel, nullptr)->cancel(); // reason: 用户取消
}

void AppUpdateService::deletePartialFile(const QString& path) {
    if (QFile::exists(path)) QFile::remove(path);
}

void AppUpdateService::skipVersion(const QString& version) {
    // Called from a button: a preferences file that cannot be written must not
    // take the tool down; the version is then offered again next time.
    try {
        prefs().setString(QString::fromLatin1(skippedVersionKey), version);
        // Stored in milliseconds, as isSkipStillActive expects. Both keys are overwritten each
        // time, so only the latest skip is remembered.
        prefs().setInt(QString::fromLatin1(skippedAtKey), clock().nowMicros() / 1000);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[AppUpdate] 跳过版本保存失败: ") + errortext::what(e));
    }
}

QCoro::Task<void> AppUpdateService::installAndExit(QString path) {
    SimpleLogger::info(QStringLiteral("[AppUpdate] 打开安装包: ") + path);
    QString error;
    const QStringList args{QStringLiteral("/SILENT"), QStringLiteral("/SP-"), QStringLiteral("/NORESTART"),
                           QStringLiteral("/LAUNCHAPP")};
    // Checked before the start, so that a file deleted since the download gets its own message.
    if (!QFileInfo(path).isFile()) throw AppUpdateError(QStringLiteral("安装包不存在: ") + path);
    // Throwing here leaves the program running, so the dealer is not left without the tool when
    // the installer did not start.
    if (!_seams.startDetached(path, args, &error))
        throw AppUpdateError(error.isEmpty() ? QStringLiteral("无法启动安装程序") : error);
    QPointer<AppUpdateService> self(this);
    co_await sleepUnlessStopped(std::chrono::milliseconds(_seams.exitDelayMs), _stop.get_token());
    if (!self) co_return;
    // By default this only asks the event loop to return, so the coroutine still finishes
    // normally.
    _seams.exitProgram(0);
}

AppUpdateService& appUpdateService() {
    return ProviderScope::current().obtain<AppUpdateService>(QStringLiteral("appUpdateService"));
}
