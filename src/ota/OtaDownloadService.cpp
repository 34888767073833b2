/*
 * Fetches the cloud's firmware list and stores one chosen package on disk, both as coroutines. A
 * package from checkLatestList() goes into download(), which derives a file name and a request
 * from its fields, hashes the body as it arrives and has size and MD5 checked before the part file
 * takes its final name. Failures inside the transfer are held until the partial files are removed,
 * then raised as types the caller can tell apart. The running download is shared through _token,
 * by which cancel() reaches it.
 */
#include "ota/OtaDownloadService.h"

#include "core/ErrorText.h"
#include "cloud/AuthService.h"
#include "cloud/HttpClient.h"
#include "cloud/RequestUtils.h"
#include "cloud/SessionGuard.h"
#include "cloud/ZuvApi.h"
#include "core/FlowTracer.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "ota/OtaDigest.h"
#include "ota/OtaStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <exception>
#include <vector>

namespace {

QString mb(qint64 bytes, int decimals = 1) { return QString::number(double(bytes) / 1048576.0, 'f', decimals); }

// Cloud text never chooses a path: only [A-Za-z0-9._-], and no leading dots.
QString safePart(const QString& s) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression leadingDots(QStringLiteral("^\\.+"));
    // Replacement comes before the dots are stripped: "../a b" becomes ".._a_b" and then "_a_b".
    // Text made only of dots ends up empty.
    QString out = s;
    out.replace(other, QStringLiteral("_"));
    out.remove(leadingDots);
    return out;
}

// The port is compared as written: an address without one gives -1 and does not match the same
// host with its default port spelled out.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// A failed detail request leaves only that package without change log.
QCoro::Task<std::optional<Json>> packageInfo(QString otapkgId) {
    // An empty id sends no request; the package then has no change log, as after a failure.
    if (otapkgId.isEmpty()) co_return std::nullopt;
    try {
        co_return co_await zuvApi().getOtaPkgInfo(otapkgId);
    } catch (const std::exception& e) {
        SimpleLogger::warn(QStringLiteral("[OtaCheckLatestList] 变更日志读取失败: ") + otapkgId + QStringLiteral(" ") +
                           errortext::what(e));
    }
    co_return std::nullopt;
}

QList<QPair<QString, QString>> changeLogOf(const std::optional<Json>& info) {
    QList<QPair<QString, QString>> log;
    if (!info || !info->is_object() || !info->contains("change_log") || !(*info)["change_log"].is_object()) return log;
    // A key is kept even when its value is not text; the entry then holds an empty string.
    for (const auto& [key, value] : (*info)["change_log"].items())
        log.append({QString::fromStdString(key), value.is_string() ? json::toQString(value) : QString()});
    return log;
}

QString errorTypeName(const std::exception& e) {
    if (dynamic_cast<const OtaVerifyError*>(&e)) return QStringLiteral("OtaVerifyError");
    if (dynamic_cast<const DownloadFileError*>(&e)) return QStringLiteral("DownloadFileError");
    if (dynamic_cast<const json::TypeError*>(&e)) return QStringLiteral("TypeError");
    return QStringLiteral("Exception");
}

} // namespace

OtaDownloadService::OtaDownloadService(QObject* parent) : QObject(parent) {}
OtaDownloadService::~OtaDownloadService() = default;

QCoro::Task<QList<OtaRemotePackage>> OtaDownloadService::checkLatestList() {
    FlowTracer flow(QStringLiteral("OtaCheckLatestList"));
    const SessionGuard session;
    // Failures are noted here and raised after the catch blocks, so that an ended session stays a
    // type of its own and the rest become OtaCheckFailed.
    std::optional<QString> failure;
    bool sessionEnded = false;
    try {
        const QString listStep = QStringLiteral("请求云端 OTA 版本包列表");
        flow.step(listStep);
        const Json reply = co_await zuvApi().fetchOtaPkgList();
        // The detail requests are this session's: none goes out for the next one, or for none.
        if (session.ended()) throw SessionEndedError(QStringLiteral("ota_pkg_info"));
        SimpleLogger::info(QStringLiteral("[OtaCheckLatestList] 收到云端响应原始数据: ") + SimpleLogger::excerpt(QString::fromUtf8(json::dump(reply))));
        flow.done(listStep);

        // A reply passes without "code", with null or with the number 0; the text "0" counts as a
        // business error.
        if (reply.contains("code") && !reply["code"].is_null() && !(reply["code"].is_number() && reply["code"] == 0)) {
            QString reason = QStringLiteral("code=") + jsonText(reply["code"]);
            if (reply.contains("msg") && !reply["msg"].is_null()) reason += QStringLiteral(" msg=") + jsonText(reply["msg"]);
            throw OtaCheckFailed(reason.toStdString());
        }
        const std::optional<Json> data = json::optObject(reply, "data");
        if (!data) {
            SimpleLogger::warn(QStringLiteral("[OtaCheckLatestList] 响应数据为空"));
            co_return {};
        }
        const std::optional<Json> entries = json::optArray(*data, "ota_pkg_list");
        if (!entries || entries->empty()) {
            SimpleLogger::info(QStringLiteral("[OtaCheckLatestList] 暂无可用固件更新包"));
            co_return {};
        }
        QList<OtaRemotePackage> packages;
        for (const Json& entry : *entries) {
            const std::optional<Json> pkg = json::optObject(entry, "ota_pkg");
            // An entry without a package object is left out, while an exception from fromJson ends
            // the whole check as OtaCheckFailed.
            if (!pkg) continue;
            packages.append(OtaRemotePackage::fromJson(*pkg));
        }

        const QString logStep = QStringLiteral("并发拉取多语言变更日志");
        flow.step(logStep);
        // Tasks start at once: every detail request is out before the first answer is awaited.
        std::vector<QCoro::Task<std::optional<Json>>> infos;
        infos.reserve(size_t(packages.size()));
        for (const OtaRemotePackage& p : packages) infos.push_back(packageInfo(p.otapkgId));
        for (qsizetype i = 0; i < packages.size(); ++i) {
            // infos has the same order as packages, so index i joins the right pair. packageInfo
            // turns a failed request into an empty result, so one lost change log does not cost
            // the list.
            const std::optional<Json> info = co_await std::move(infos[size_t(i)]);
            packages[i].changeLog = changeLogOf(info);
        }
        // Checked again because the session can end during the awaits above, and a list fetched
        // for the old one must not be returned.
        if (session.ended()) throw SessionEndedError(QStringLiteral("ota_pkg_list"));
        flow.done(logStep);
        flow.finish(QStringLiteral("获取最近安装包成功，共 ") + QString::number(packages.size()) + QStringLiteral(" 个"));
        co_return packages;
    } catch (const SessionEndedError& e) {
        sessionEnded = true;
        failure = errortext::what(e);
    } catch (const std::exception& e) { failure = errortext::what(e); }
    // An ended session is not recorded through fail() and keeps its type, so callers can tell it
    // from a failed check.
    if (sessionEnded) {
        flow.finish(*failure);
        throw SessionEndedError(QStringLiteral("ota_pkg_info"));
    }
    flow.fail(QStringLiteral("checkLatestList"), *failure);
    flow.finish(QStringLiteral("FAILED"));
    throw OtaCheckFailed(failure->toStdString());
}

QPair<QString, QString> OtaDownloadService::targetName(const OtaRemotePackage& package) {
    QString stem = package.fileName;
    QString extension = QStringLiteral(".img");
    // Only the last dot splits: "fw.v2.ZIP" gives the stem "fw.v2" and the extension ".zip". With
    // model "M1" and version "2.0" the base name is then "M1_2.0_fw.v2".
    if (const qsizetype dot = stem.lastIndexOf(QLatin1Char('.')); dot >= 0) {
        extension = QLatin1Char('.') + safePart(stem.mid(dot + 1)).toLower();
        stem = stem.left(dot);
        // A name ending in a dot, such as "fw.", leaves a bare "." here and is treated like one
        // without an extension.
        if (extension == QLatin1String(".")) extension = QStringLiteral(".img");
    }
    return {safePart(package.otamodelId) + QLatin1Char('_') + safePart(package.pkgVersion) + QLatin1Char('_') +
                safePart(stem),
            extension};
}

bool OtaDownloadService::storable(const OtaRemotePackage& package) {
    // Judged on the cleaned extension, so "fw.ZIP" and plain "fw" pass and "fw.bin" does not.
    const QString extension = targetName(package).second;
    return extension == QLatin1String(".zip") || extension == QLatin1String(".img");
}

OtaDownloadService::Target OtaDownloadService::requestTarget(const OtaRemotePackage& package) const {
    // A full address is used as it stands and is never given the bearer token.
    if (package.pkgUrl.startsWith(QLatin1String("http"))) return {QUrl(package.pkgUrl), false};
    // Joined to the dealer base's path: whatever the text starts with ("@",
    // "//", "\"), scheme, host and port stay the dealer's.
    const QUrl base(authService().dealerBaseUrl());
    QString path = package.pkgUrl;
    QString query;
    // The query is cut off first, as setPath() would encode its "?" into the path. With the base
    // path "/api/", "pkg/a.zip?v=1" becomes the path "/api/pkg/a.zip" and the query "v=1".
    if (const qsizetype q = path.indexOf(QLatin1Char('?')); q >= 0) {
        query = path.mid(q + 1);
        path = path.left(q);
    }
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    // Taken encoded because the joined text is parsed again: a decoded "%25" would be a bare
    // percent sign and could be misread as the start of an escape.
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    QUrl url = base;
    url.setPath(basePath + path, QUrl::TolerantMode);
    if (!query.isEmpty()) url.setQuery(query, QUrl::TolerantMode);
    // The token goes along only if there is one and the finished address still has the dealer's
    // origin.
    const bool bearer = authService().accessToken().has_value() && sameOrigin(url, base);
    return {url, bearer};
}

void OtaDownloadService::deleteQuietly(const QString& path) {
    // A failed removal is not reported, so callers must not count on the file being gone.
    if (QFileInfo::exists(path)) QFile::remove(path);
}

QString OtaDownloadService::describeDownloadError(const HttpError& error, const QString& url) const {
    QString kind;
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout: kind = QStringLiteral("Connection timeout"); break;
    case HttpErrorKind::sendTimeout: kind = QStringLiteral("Send timeout"); break;
    case HttpErrorKind::receiveTimeout: kind = QStringLiteral("Receive timeout (network too slow)"); break;
    case HttpErrorKind::badResponse: kind = QStringLiteral("HTTP error"); break;
    case HttpErrorKind::cancel: kind = QStringLiteral("Cancelled"); break;
    case HttpErrorKind::connectionError:
        // The error kind does not set certificate trouble apart, so the message text is searched
        // for "SSL".
        kind = error.message().contains(QLatin1String("SSL"), Qt::CaseInsensitive)
                   ? QStringLiteral("SSL certificate error")
                   : QStringLiteral("Network connection failed");
        break;
    case HttpErrorKind::unknown: kind = QStringLiteral("Unknown network error"); break;
    }
    QString description = kind;
    const std::optional<int> status = error.status();
    if (status) description += QStringLiteral("  HTTP ") + QString::number(*status);
    if (!error.message().isEmpty()) description += QStringLiteral("  msg: ") + error.message();
    // The log also gets the address and the full error, while the returned description holds kind,
    // status and message, such as "HTTP error  HTTP 404  msg: Not Found".
    SimpleLogger::error(QStringLiteral("[OtaDownload] 下载错误  type=") + httpErrorKindName(error.kind()) +
                            QStringLiteral("  status=") + (status ? QString::number(*status) : QStringLiteral("-")) +
                            QStringLiteral("  url=") + url + QStringLiteral("  message=") + error.message(),
                        error.describe());
    return description;
}

QCoro::Task<QString> OtaDownloadService::download(OtaRemotePackage package, Progress onProgress) {
    // The request below holds this token as a raw pointer, so the shared copy in this coroutine
    // keeps it alive even after cancel() has emptied _token.
    auto token = std::make_shared<CancelToken>();
    _token = token;
    FlowTracer flow(QStringLiteral("OtaDownload"));

    const QString pathStep = QStringLiteral("解析本地存储路径");
    flow.step(pathStep);
    if (!storable(package)) {
        // Cleared only if it is still this download's: a later call may have put its own token
        // there, which cancel() must still reach.
        if (_token == token) _token.reset();
        flow.fail(pathStep, QStringLiteral("unsupported file type: ") + package.fileName);
        flow.finish(QStringLiteral("FAILED  unsupported file type"));
        throw OtaUnsupportedFile(package.fileName.toStdString());
    }
    const auto [base, extension] = targetName(package);
    const QString dir = co_await otaStorage().storageDirectory();
    const QString target = co_await otaStorage().targetPath(base, extension);
    // The file must lie directly in the storage folder, not below or beside it, and must not have
    // a hidden name; this is settled before anything is requested or written.
    if (QFileInfo(target).absolutePath() != QFileInfo(dir).absoluteFilePath() ||
        QFileInfo(target).fileName().startsWith(QLatin1Char('.')))
        throw std::runtime_error((QStringLiteral("目标路径不在存储目录内: ") + target).toStdString());
    flow.done(pathStep, target);

    const QString clientStep = QStringLiteral("创建 HTTP 下载客户端");
    flow.step(clientStep);
    const Target where = requestTarget(package);
    const QString url = where.url.toString(QUrl::FullyEncoded);
    HttpOptions options;
    options.connectTimeout = connectTimeout;
    options.receiveTimeout = receiveTimeout;
    HttpClient client(options, &_nam);
    HttpRequest request;
    request.path = url;
    // requestTarget() sets bearer only when a token exists, and nothing is awaited in between, so
    // the token can be dereferenced here.
    if (where.bearer) {
        http::setHeader(request.headers, QStringLiteral("Authorization"),
                        QStringLiteral("Bearer ") + *authService().accessToken());
        // The token never follows a redirect to another origin.
        request.redirectPolicy = QNetworkRequest::SameOriginRedirectPolicy;
    }
    flow.done(clientStep, url);

    const QString part = http::partPathOf(target);
    // Failures are held until the catch blocks are left, so that the token reset and the file
    // removal below serve every kind of failure.
    std::exception_ptr failure;
    std::optional<HttpError> httpFailure;
    try {
        const QString fetchStep = QStringLiteral("发起 HTTP 下载");
        flow.step(fetchStep);
        deleteQuietly(part);
        // Each download has a name of its own: the part of one that was cut
        // off (the tool killed) would otherwise stay for ever.
        otaStorage().removeStalePartFiles(part);
        // The chunk callback feeds this digest and the verify callback takes its result, so both
        // hold it. When the last holder goes, its destructor joins the hashing thread, also after
        // a failed transfer.
        auto digest = std::make_shared<OtaDigest>(OtaDigest::Mode::background);
        auto lastLogged = std::make_shared<qint64>(-1);
        // Without a length Qt still reports the total once the body has ended;
        // the download counts as one of unknown length to its end.
        auto lengthKnown = std::make_shared<std::optional<bool>>();
        request.downloadPath = target;
        request.cancelToken = token.get();
        request.onChunk = [digest](const QByteArray& chunk) { digest->add(chunk); };
        request.onReceiveProgress = [onProgress, lastLogged, lengthKnown](qint64 received, qint64 total) {
            // The first report decides for the whole transfer: without a positive total there,
            // onProgress is never called. The second test keeps a zero total out of the divisions.
            if (!*lengthKnown) *lengthKnown = total > 0;
            if (!**lengthKnown || total <= 0) return;
            if (onProgress) onProgress(double(received) / double(total), received, total);
            const qint64 pct = received * 100 / total;
            // The mark is rounded down to a multiple of ten, so uneven chunks do not shift later
            // steps: after 20, a jump to 34 sets it to 30 and the next line comes at 40, not 44.
            if (pct >= *lastLogged + 10) {
                *lastLogged = pct / 10 * 10;
                SimpleLogger::info(QStringLiteral("[OtaDownload] ⇣ 下载进度 ") + QString::number(*lastLogged) +
                                   QStringLiteral("%  ") + mb(received) + QStringLiteral(" MB / ") + mb(total) +
                                   QStringLiteral(" MB"));
            }
        };
        request.verifyPart = [digest, package](const QString& partPath) {
            const qint64 length = QFileInfo(partPath).size();
            QStringList wrong;
            // An announced size of 0 or less is not compared. Mismatches are collected rather than
            // thrown at once, so a short file reports both size and MD5.
            if (package.pkgSize > 0 && length != package.pkgSize)
                wrong << QStringLiteral("size expected=%1 actual=%2").arg(package.pkgSize).arg(length);
            // finishHex() gives lower-case hex, so the cloud's text is brought to the same form
            // before the comparison.
            const QString expectedMd5 = package.pkgMd5.trimmed().toLower();
            if (expectedMd5.isEmpty()) {
                SimpleLogger::warn(QStringLiteral("[OtaDownload] 云端未提供 pkg_md5，跳过摘要校验"));
            } else if (const QString actual = digest->finishHex(); actual != expectedMd5 || digest->length() != length) {
                // The digest covers the chunks received, not the file read back, so its length
                // must also equal the size on disk. When only the lengths differ, this text shows
                // the same MD5 twice.
                wrong << QStringLiteral("md5 expected=%1 actual=%2").arg(expectedMd5, actual);
            }
            if (wrong.isEmpty()) return;
            const QString detail = wrong.join(QStringLiteral(", "));
            SimpleLogger::error(QStringLiteral("[OtaDownload] 下载校验失败: ") + detail);
            throw OtaVerifyError(detail.toStdString());
        };
        co_await client.send(request);
        flow.done(fetchStep, QStringLiteral("文件: ") + package.fileName);

        const QString renameStep = QStringLiteral("重命名临时文件");
        flow.step(renameStep); // the client moved the verified file into place
        flow.done(renameStep, target);

        const QString checkStep = QStringLiteral("验证本地文件");
        flow.step(checkStep);
        const QFileInfo stored(target);
        if (!stored.exists()) throw std::runtime_error("Download completed but file not found on disk");
        flow.done(checkStep, QStringLiteral("实际大小 ") + mb(stored.size(), 2) + QStringLiteral(" MB"));

        const QString cleanupStep = QStringLiteral("清理超限旧包");
        flow.step(cleanupStep);
        // Still inside the try: an exception from the cleanup counts as a failed download, and the
        // new file is removed below.
        co_await otaStorage().cleanupOverLimit();
        flow.done(cleanupStep);
    } catch (const HttpError& e) {
        // Kept with its own type, because describeDownloadError() needs its kind and status.
        httpFailure = e;
    } catch (...) {
        failure = std::current_exception();
    }
    if (_token == token) _token.reset();

    // Only a failure leads past this point, so a cancel that came too late to stop the transfer
    // still returns the stored file.
    if (!failure && !httpFailure) {
        flow.finish(QStringLiteral("SUCCESS  path=") + target);
        co_return target;
    }
    // A failure can come before or after the part file was moved, so both names are removed.
    deleteQuietly(part);
    deleteQuietly(target);
    // The token is asked before the error is looked at, since an aborted transfer also arrives
    // here as a failure. Whatever was caught, a cancelled download ends as OtaDownloadCancelled.
    if (token->isCancelled()) {
        flow.finish(QStringLiteral("CANCELLED"));
        throw OtaDownloadCancelled();
    }
    if (httpFailure) {
        const QString description = describeDownloadError(*httpFailure, url);
        flow.fail(QStringLiteral("HTTP 下载"), description);
        flow.finish(QStringLiteral("FAILED  ") + description);
        SimpleLogger::error(QStringLiteral("[OtaDownload] 下载失败详情"), httpFailure->describe());
        throw OtaDownloadFailed((QStringLiteral("Download failed: ") + description).toStdString());
    }
    try {
        // Rethrown to learn its type for the trace. The bare throw below passes the same exception
        // on, so an OtaVerifyError reaches the caller unchanged.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        flow.fail(QStringLiteral("download"), errortext::what(e));
        flow.finish(QStringLiteral("FAILED  ") + errorTypeName(e) + QStringLiteral(": ") + errortext::what(e));
        SimpleLogger::error(QStringLiteral("[OtaDownload] 下载异常"), errortext::what(e));
        throw;
    }
}

void OtaDownloadService::cancel() {
    // _token is emptied before cancel() runs, so a second call finds nothing to cancel. download()
    // keeps its own copy and can still read the cancelled state from it.
    if (auto token = std::exchange(_token, nullptr)) token->cancel();
    SimpleLogger::info(QStringLiteral("[OtaDownload] ✕ 用户手动取消下载"));
}

OtaDownloadService& otaDownloadService() {
    return ProviderScope::current().obtain<OtaDownloadService>(QStringLiteral("otaDownloadService"));
}
