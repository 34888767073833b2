// Feeds arbitrary bytes as a cloud reply's body to the reader of each call;
// the first byte picks the reader and whether the reply says it is JSON. The
// body may be anything: no JSON, an HTML page, truncated, wrong types, huge
// numbers. A reader returns a value or throws an error its caller catches and
// shows (the JSON reader's error, json::TypeError, or the call's own error);
// anything else escaping, and any list or text longer than the body, is a
// fault.
#include "FuzzSupport.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AuthServiceReplies.h"
#include "cloud/RequestUtils.h"
#include "cloud/ZuvApiReplies.h"
#include "core/SimpleLogger.h"
#include "diagnostics/DeviceLogPath.h"
#include "diagnostics/FaultReportTask.h"
#include "diagnostics/PcLogClient.h"
#include "diagnostics/PcLogFiles.h"
#include "ota/OtaRemotePackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {

enum Reader : uint8_t {
    envelope,       // every call: the body as the conventions decode it
    trevimInfo,     // vehicle record
    trevimSearch,   // vehicle search
    trevimRegion,   // region
    packageList,    // package list, each entry as the store's download reads it
    packageDetails, // one package's details
    faultReport,    // the fault-report task
    deviceLogPaths, // the device log paths
    upload,         // the upload answer
    login,          // login and refresh
    loginError,     // the detail of a refused login or refresh
    selfUpdate,     // the tool's latest version
    readerCount
};

using fuzzsupport::check;
using fuzzsupport::fault;

const char* const kNotObject = "登录响应不是 JSON 对象";
const char* const kNotAnObject = "latest 接口返回的不是 JSON 对象";

qsizetype g_bodySize = 0;
void bounded(const QString& text) { check(text.size() <= g_bodySize, "a text longer than the body"); }
// A value shown as its JSON text: a number may print longer than it was written ("9E9").
void boundedDump(const QString& text) { check(text.size() <= 4 * g_bodySize + 32, "a text far longer than the body"); }

void read(Reader reader, const HttpResponse& response) {
    switch (reader) {
    case envelope: {
        (void)decodeResponseBodyLenient(response);
        (void)isGatewayPage(response.text(), true);
        (void)jsonText(decodeResponseBody(response));
        break;
    }
    case trevimInfo: {
        const TrevimInfo info = zuvreplies::readTrevimInfo(response);
        bounded(info.trevimSn);
        bounded(info.adbToken);
        break;
    }
    case trevimSearch: {
        const QList<TrevimSnEntry> found = zuvreplies::readTrevimSnList(response);
        check(found.size() <= g_bodySize, "more vehicles than the body holds");
        for (const TrevimSnEntry& e : found) {
            check(!e.trevimSn.isEmpty(), "a vehicle without a serial");
            bounded(e.trevimSn);
        }
        break;
    }
    case trevimRegion:
        if (const std::optional<QString> region = zuvreplies::readTrevimRegion(response)) {
            check(!region->isEmpty(), "an empty region");
            bounded(*region);
        }
        break;
    case packageList: {
        const Json reply = zuvreplies::readReplyObject(response);
        const std::optional<Json> data = json::optObject(reply, "data");
        const std::optional<Json> entries = data ? json::optArray(*data, "ota_pkg_list") : std::nullopt;
        for (const Json& entry : entries.value_or(Json::array())) {
            const std::optional<Json> pkg = json::optObject(entry, "ota_pkg");
            if (!pkg) continue;
            const OtaRemotePackage p = OtaRemotePackage::fromJson(*pkg);
            // The file name is the cloud's; the download makes it safe for the store.
            for (const QString* t : {&p.pkgVersion, &p.pkgUrl, &p.otamodelId, &p.pkgMd5, &p.otapkgId}) bounded(*t);
            (void)p.sizeText();
        }
        break;
    }
    case packageDetails: (void)zuvreplies::readOtaPkgInfo(response); break;
    case faultReport: {
        const FaultReportTask task = faultreport::parseReply(response, HttpRequest{});
        check(!task.taskId.isEmpty(), "a task without its id");
        bounded(task.taskId);
        break;
    }
    case deviceLogPaths: {
        const QList<DeviceLogPath> paths = devicelogpaths::parseReply(response.body);
        check(paths.size() <= g_bodySize, "more paths than the body holds");
        for (const DeviceLogPath& p : paths) bounded(p.path);
        break;
    }
    case upload: {
        const UploadReply r = UploadReply::parse(response);
        bounded(r.fileId);
        break;
    }
    case login: {
        const authreplies::TokenReply r = authreplies::readTokenReply(decodeResponseBody(response), kNotObject);
        for (const auto* t : {&r.access, &r.refresh})
            if (*t) bounded(**t);
        for (const char* key : {"id", "email", "name", "company"})
            boundedDump(authreplies::fieldText(r.user, key, QString()));
        break;
    }
    case loginError: boundedDump(authreplies::errorDetail(decodeResponseBodyLenient(response))); break;
    case selfUpdate: {
        const Json answer = readLatestAnswer(response.body);
        const QString latest = latestVersionOf(answer);
        bounded(latest);
        (void)isNewerVersion(QStringLiteral("1.4.0"), latest);
        if (const std::optional<AppUpdateInfo> info = updateInfoOf(answer, QStringLiteral("1.4.0"))) {
            // The installer is saved under this name: never a path.
            const QString name = installerFileName(*info);
            check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), "an installer name with a folder");
            check(name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive), "an installer name without .exe");
            (void)isAllowedDownloadUrl(info->downloadUrl);
        }
        break;
    }
    case readerCount: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers' warnings about a broken reply would flood the run's output.
    SimpleLogger::setConsoleSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader reader = Reader((data[0] & 0x7f) % readerCount);
    HttpResponse response;
    response.status = 200;
    response.headers = {{QStringLiteral("Content-Type"), (data[0] & 0x80) ? QStringLiteral("application/json; charset=utf-8")
                                                                          : QStringLiteral("text/html")}};
    response.body = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    g_bodySize = response.body.size();
    // A gateway's page never reaches the readers of the vehicle cloud's calls.
    const bool viaProxy = reader >= trevimInfo && reader <= packageDetails;
    if (viaProxy && !response.isJson() && isGatewayPage(response.text(), reader == trevimSearch)) return 0;
    try {
        read(reader, response);
    } catch (const json::TypeError&) {
    } catch (const ZuvApiError&) {
        check(reader == trevimSearch, "ZuvApiError from another reader");
    } catch (const HttpError&) {
        check(reader == faultReport, "HttpError from another reader");
    } catch (const ServerBusinessError&) {
        check(reader == faultReport, "ServerBusinessError from another reader");
    } catch (const LogReportError&) {
        check(reader == faultReport, "LogReportError from another reader");
    } catch (const DeviceLogPathError&) {
        check(reader == deviceLogPaths, "DeviceLogPathError from another reader");
    } catch (const PcLogError&) {
        check(reader == upload, "PcLogError from another reader");
    } catch (const std::exception& e) {
        // json::parse's own error: a plain runtime_error with the reader's message.
        const bool plain = typeid(e) == typeid(std::runtime_error);
        const bool parseError = plain && QByteArray(e.what()).startsWith("[json.exception.");
        const bool notObject = plain && ((reader == login && QByteArray(e.what()) == kNotObject) ||
                                         (reader == selfUpdate && QByteArray(e.what()) == kNotAnObject));
        if (!parseError && !notObject) {
            std::fprintf(stderr, "fuzz_cloud_replies: reader %d threw %s\n", int(reader), e.what());
            std::abort();
        }
    }
    return 0;
}
