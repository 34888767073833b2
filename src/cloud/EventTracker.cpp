/*
 * Turns usage events into stamped JSON records, keeps them in a queue box and posts them in
 * encrypted batches grouped by regional address. An event passes from track through trackTask and
 * enqueue to afterEnqueue, which either restarts the debounce timer or starts a flush at once. The
 * periodic timer and the start-up hook lead to the same flush, which lets one run through at a
 * time and leaves the work to runFlush. Records leave the box after their upload succeeded or when
 * they cannot be sent. The coroutines hold a QPointer to the tracker and test it after each wait,
 * because the tracker may be destroyed meanwhile.
 */
#include "cloud/EventTracker.h"

#include "core/ErrorText.h"
#include "BuildConfig.h"
#include "cloud/AbortingNetworkManager.h"
#include "cloud/EventDefaults.h"
#include "cloud/EventRecord.h"
#include "cloud/EventUpload.h"
#include "cloud/HttpClient.h"
#include "core/Crypto.h"
#include "core/GuardedTask.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"
#include "core/SimpleLogger.h"
#include "core/StartupFrames.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <QSysInfo>
#include <QTimeZone>
#include <exception>

using namespace std::chrono_literals;

namespace {

// Preferences key of the stored device id. Under a different key the stored id would not be found,
// and the installation would report itself as a new device.
constexpr const char* deviceIdKey = "dapp_device_unique_did";

// The platform's version text in the form the analytics service reads
// ("... 10.0 (Build 19045)" on Windows).
QString platformVersionText() {
    // A kernel version of 10.0.19045 splits into 10, 0 and 19045 and gives the product name in
    // quotes followed by 10.0 (Build 19045). Other kernels, and versions with fewer than three
    // parts, report the plain product name.
    const QString product = QSysInfo::prettyProductName();
    if (QSysInfo::kernelType() != QLatin1String("winnt")) return product;
    const QStringList k = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    if (k.size() < 3) return product;
    return QStringLiteral("\"%1\" %2.%3 (Build %4)").arg(product, k[0], k[1], k[2]);
}

QCoro::Task<QString> buildAppVersion() {
    co_return QString::fromUtf8(buildconfig::appVersion);
}

} // namespace

EventTracker::EventTracker() : EventTracker(Options{}) {}

EventTracker::EventTracker(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _nam(new AbortingNetworkManager(this)) {
    // Every collaborator left empty gets its real counterpart here, so the rest of the class calls
    // them without testing; calling an empty std::function would throw. The box is not opened yet,
    // that waits for the first openQueueBox.
    if (!_options.documentsDir) _options.documentsDir = [] { return Paths::instance().documentsDir(); };
    if (!_options.preferences) _options.preferences = []() -> Preferences& { return Preferences::instance(); };
    if (!_options.clock) _options.clock = []() -> const Clock& { return Clock::instance(); };
    if (!_options.vehicle) _options.vehicle = eventdefaults::vehicle;
    if (!_options.regionBaseUrl) _options.regionBaseUrl = eventdefaults::regionBaseUrl;
    if (!_options.loggedInUserId) _options.loggedInUserId = eventdefaults::loggedInUserId;
    if (!_options.appVersion) _options.appVersion = buildAppVersion;
    if (!_options.platformVersion) _options.platformVersion = platformVersionText;
    if (!_options.localeName) _options.localeName = [] { return QLocale::system().name(); };
    if (!_options.openBox) _options.openBox = [](const QString& folder) { return EventQueueBox::open(folder); };
    // Throwing on an empty id sends this case down the same path in start as any other failure, so
    // the zone stays at its initial "unknown" and not at an empty text.
    if (!_options.timeZoneId) _options.timeZoneId = [] {
        const QByteArray id = QTimeZone::systemTimeZoneId();
        if (id.isEmpty()) throw std::runtime_error("the system names no time zone");
        return QString::fromUtf8(id);
    };

    _debounceTimer.setSingleShot(true);
    _debounceTimer.setTimerType(Qt::PreciseTimer); // "10 s after the last event", not 9.5 or 10.5
    // The logged length is the one noted when the timer was last started, so the line can be
    // written without opening or asking the box.
    connect(&_debounceTimer, &QTimer::timeout, this, [this] {
        SimpleLogger::info(QStringLiteral("[埋点] debounce 到期，尝试 flush queue=%1 delay=%2s")
                               .arg(_debounceLength)
                               .arg(std::chrono::duration_cast<Seconds>(_options.debounce).count()));
        startGuarded(QStringLiteral("EventTracker::flush"), flush(QStringLiteral("enqueue_debounce")));
    });
    connect(&_periodicTimer, &QTimer::timeout, this, [this] { startGuarded(QStringLiteral("EventTracker::flush"), flush(QStringLiteral("periodic"))); });
}

EventTracker::~EventTracker() = default;

const Clock& EventTracker::clock() const { return _options.clock(); }

QByteArray EventTracker::payloadKey() const {
    return _options.payloadKey.isEmpty() ? QByteArray(buildconfig::eventUploadKey) : _options.payloadKey;
}

void EventTracker::start() {
    // The flag is set before anything else, so a second call can neither restart the periodic
    // timer nor replace the pending start-up wait.
    if (_started) return;
    _started = true;
    try {
        _timeZone = _options.timeZoneId();
    } catch (...) {
        SimpleLogger::warn(QStringLiteral("[埋点] 获取时区失败，tz 将上报为 unknown: ") +
                           errortext::what(std::current_exception()));
    }
    _periodicTimer.start(_options.flushInterval);
    // Queued records from the last run make the first flush read, pack and
    // sign a batch; the window's first frames do not need it to be sent.
    _startupFlushWait = afterStartupFrames(
        [this] { startGuarded(QStringLiteral("EventTracker::flush"), flush(QStringLiteral("startup"))); });
}

void EventTracker::track(QString name, Json props, std::optional<Json> trevim, bool includeTrevim) {
    startGuarded(QStringLiteral("EventTracker::track"),
                 trackTask(std::move(name), std::move(props), std::move(trevim), includeTrevim));
}

// Builds one record and queues it. An invalid name, a region without an endpoint or an exception
// ends in a log line and a dropped event, so awaiting this task does not throw into the caller's
// work.
QCoro::Task<void> EventTracker::trackTask(QString name, Json props, std::optional<Json> trevim, bool includeTrevim) {
    QPointer<EventTracker> self(this);
    ++_tracksPending;
    // Lowers the counter on every way out, early returns and exceptions included. It goes through
    // the QPointer because the coroutine can end after the tracker is gone.
    const auto ended = qScopeGuard([self] {
        if (self) --self->_tracksPending;
    });
    const QString type = QStringLiteral("dpc_") + name;
    if (!eventrecord::isValidType(type)) {
        SimpleLogger::warn(QStringLiteral("[埋点] 事件名非法，已丢弃: ") + type);
        co_return;
    }
    std::exception_ptr failure;
    try {
        // A block passed by the caller wins over the one built from the connected vehicle. With no
        // block passed and includeTrevim false there is none at all, and the region test below
        // drops the event.
        std::optional<Json> block = trevim ? trevim : (includeTrevim ? defaultTrevimBlock() : std::nullopt);
        if (!hasTrackableRegion(block)) {
            const QString region = eventrecord::regionLabel(block ? &*block : nullptr);
            SimpleLogger::error(QStringLiteral("[埋点] 车辆区域缺失或不支持，事件已丢弃 event=%1 region=%2").arg(type, region));
            co_return;
        }
        // One reading of the clock serves both the id and the time stamp, and it is taken before
        // the first wait, so a slow version lookup does not shift the event's time.
        const Clock::TimePoint now = clock().now();
        Json record = Json::object();
        record["id"] = eventrecord::makeEventId(type, now.time_since_epoch().count()).toStdString();
        record["type"] = type.toStdString();
        record["pf"] = "dpc";
        record["ts"] = eventrecord::formatEventTime(now).toStdString();
        record["props"] = eventrecord::sanitizeProps(props, type);
        Json dapp = co_await appBlock();
        if (!self) co_return;
        record["dapp"] = std::move(dapp);
        record["trevim"] = std::move(*block);
        const qint64 n = co_await enqueue(std::move(record));
        if (!self) co_return;
        afterEnqueue(n);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        SimpleLogger::warn(QStringLiteral("[埋点] 构造或入队失败（不影响主业务）: ") + errortext::what(failure));
}

bool EventTracker::hasTrackableRegion(const std::optional<Json>& block) const {
    return block && blockEndpoint(*block).has_value();
}

std::optional<QString> EventTracker::regionEndpoint(const Json& record) const {
    if (!record.is_object()) return std::nullopt;
    const auto t = record.find("trevim");
    if (t == record.end()) return std::nullopt;
    return blockEndpoint(*t);
}

// An endpoint needs a region that is present, not empty and known to regionBaseUrl. trackTask asks
// this before queueing and partitionQueue asks it again before upload, so a record queued earlier
// is dropped if its region has no address by then.
std::optional<QString> EventTracker::blockEndpoint(const Json& trevim) const {
    const std::optional<QString> region = eventrecord::blockRegion(trevim);
    if (!region || region->isEmpty()) return std::nullopt;
    return _options.regionBaseUrl(*region);
}

std::optional<Json> EventTracker::defaultTrevimBlock() const {
    const eventrecord::VehicleContext v = _options.vehicle();
    if (!v.region || v.region->isEmpty()) return std::nullopt;
    return eventrecord::trevimBlock(v);
}

// Looks at the vehicle connected at the time of the call. Spaces and letter case do not matter, so
// " t1 " counts as T1, and a missing region counts as no test environment.
bool EventTracker::isTestEnv() const {
    const eventrecord::VehicleContext v = _options.vehicle();
    return v.region.value_or(QString()).trimmed().toUpper() == QLatin1String("T1");
}

QCoro::Task<Json> EventTracker::appBlock() {
    const QString version = co_await _options.appVersion();
    // The platform's version and locale do not change during a run; the block
    // is built again only when the time zone or the version text differ.
    if (!_appBlock || _appBlockZone != _timeZone || _appBlockVersion != version) {
        // An empty _osVersion means not read yet, so an empty answer is asked for again at the
        // next rebuild. The locale sits in an optional, so even an empty tag is kept once it was
        // computed.
        if (_osVersion.isEmpty()) _osVersion = eventrecord::osVersionText(_options.platformVersion());
        if (!_localeTag) _localeTag = eventrecord::localeTag(_options.localeName());
        Json b = Json::object();
        b["osv"] = _osVersion.toStdString();
        b["net"] = "ethernet";
        b["lang"] = _localeTag->toStdString();
        b["tz"] = _timeZone.toStdString();
        b["appv"] = (QStringLiteral("V") + version).toStdString();
        _appBlock = std::move(b);
        _appBlockZone = _timeZone;
        _appBlockVersion = version;
    }
    // Hands out a copy, so the caller can move it into a record while the cached block stays
    // intact for the next event.
    co_return Json(*_appBlock);
}

// Describes the sender once per batch instead of once per event. Device id and user are read when
// the batch is built, so ufid belongs to whoever is logged in at upload time; with nobody logged
// in the member is left out.
QCoro::Task<Json> EventTracker::commonBlock(QString ctime) {
    Json c = Json::object();
    c["pf"] = "dpc";
    c["ospf"] = "windows";
    c["brand"] = "PC";
    c["model"] = "Desktop";
    c["ch"] = "std";
    c["did"] = deviceId().toStdString();
    c["ctime"] = ctime.toStdString();
    if (const std::optional<QString> user = _options.loggedInUserId()) c["ufid"] = computeUfid(*user).toStdString();
    co_return c;
}

// The first call makes an id and stores it, later calls read it back; a stored empty text counts
// as none. If the preferences throw, even while storing, a fixed text is returned and not saved,
// so the next call tries again.
QString EventTracker::deviceId() {
    try {
        Preferences& prefs = _options.preferences();
        const QString key = QString::fromLatin1(deviceIdKey);
        if (const std::optional<QString> stored = prefs.getString(key); stored && !stored->isEmpty()) return *stored;
        const QString made = QStringLiteral("DAPP_PC_") + crypto::uuidV4();
        prefs.setString(key, made);
        return made;
    } catch (...) {
        return QStringLiteral("DAPP_PC_FALLBACK_DID");
    }
}

QString EventTracker::computeUfid(const QString& userId) const {
    return eventrecord::computeUfid(payloadKey(), userId);
}

// Opens the box on first use and keeps it in _box for the tracker's life. It tries the file in the
// documents folder, then a fresh file after setting an unreadable one aside, then a box in memory.
// Once the memory box is in place the folder is not tried again in this run.
EventQueueBox& EventTracker::openQueueBox() {
    if (_box) return *_box;
    QString folder;
    try {
        folder = _options.documentsDir();
        // An empty answer would put the box in the working folder.
        if (folder.isEmpty()) throw EventQueueBox::Error("no documents folder");
        try {
            _box = _options.openBox(folder);
        } catch (const EventQueueBox::Error& e) {
            // Errors other than an unreadable file, such as a folder that cannot be written, go on
            // to the outer handlers and end in the memory box. So does a failure of setAside or of
            // the second openBox.
            if (!e.notADatabase()) throw;
            // The folder takes files: keep the unreadable one for a look and start afresh.
            const QString stamp = Clock::toLocal(clock().now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            const QString kept = EventQueueBox::setAside(folder, stamp);
            SimpleLogger::warn(QStringLiteral("[埋点] 事件队列文件无法读取，已另存为 ") + kept +
                               QStringLiteral("，新建队列文件 reason=") + errortext::what(e));
            _queueFileSetAside = kept;
            _box = _options.openBox(folder);
        }
        return *_box;
    } catch (const std::exception& e) { _queueProblem = QueueProblem{folder, errortext::what(e)}; } catch (...) {
        _queueProblem = QueueProblem{folder, QStringLiteral("unknown error")};
    }
    // Only usage events are at stake: the tool goes on with a box in memory.
    SimpleLogger::error(QStringLiteral("[埋点] 事件队列无法打开，本次运行的事件仅保存在内存中 folder=") + folder,
                        _queueProblem->reason);
    // Outside the try block on purpose: an error here reaches the caller, where trackTask and
    // flush turn it into a log line.
    _box = EventQueueBox::openInMemory();
    return *_box;
}


QCoro::Task<qint64> EventTracker::enqueue(Json record) {
    EventQueueBox& box = openQueueBox();
    // The dumped text is stored as it is and later copied unparsed into the upload body, so it has
    // to be a complete JSON value by itself.
    const EventQueueBox::AddResult r = box.add(json::dump(record), queueLimit);
    if (r.evicted > 0) SimpleLogger::warn(QStringLiteral("[埋点] 队列超过上限，淘汰最旧 %1 条").arg(r.evicted));
    // Reads a member for the log line and the signal only; a record that is no object, or lacks
    // the member, shows as null instead of throwing.
    const auto member = [&record](const char* key) {
        const auto it = record.is_object() ? record.find(key) : record.end();
        return it == record.end() ? QStringLiteral("null") : eventrecord::logText(*it);
    };
    SimpleLogger::info(QStringLiteral("[埋点] 入队 type=%1 queue=%2").arg(member("type")).arg(r.length));
    emit recordQueued(member("id"), r.length);
    co_return r.length;
}

void EventTracker::afterEnqueue(qint64 n) {
    const qint64 delay = std::chrono::duration_cast<Seconds>(_options.debounce).count();
    // Each event below the threshold restarts the wait: with the default 10 s, events at 0 s and 7
    // s lead to one flush at 17 s. A steady trickle keeps pushing it back until the queue holds 20
    // records or the periodic timer fires.
    if (n < flushThreshold) {
        _debounceTimer.stop();
        _debounceLength = n;
        _debounceTimer.start(_options.debounce);
        _debounceDue = clock().now() + std::chrono::duration_cast<std::chrono::microseconds>(_options.debounce);
        SimpleLogger::info(QStringLiteral("[埋点] 已安排 debounce flush queue=%1 delay=%2s").arg(n).arg(delay));
        return;
    }
    // The flush started below covers what the debounce was waiting for, so a pending timer would
    // only cause a second, needless run.
    _debounceTimer.stop();
    SimpleLogger::info(QStringLiteral("[埋点] 队列达到立即上报阈值 queue=%1 threshold=%2").arg(n).arg(flushThreshold));
    startGuarded(QStringLiteral("EventTracker::flush"), flush(QStringLiteral("enqueue_threshold")));
}

QCoro::Task<void> EventTracker::flush(QString reason) {
    // Two runs at once would read the same entries and send them twice. A skipped call still emits
    // flushEnded, so a listener gets an end for each call; its records wait for a later trigger.
    if (_flushing) {
        SimpleLogger::info(QStringLiteral("[埋点] flush 已在进行，跳过本次触发 reason=") + reason);
        emit flushEnded(reason);
        co_return;
    }
    _flushing = true;
    QPointer<EventTracker> self(this);
    std::exception_ptr failure;
    try {
        co_await runFlush(reason);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // scheduleRetry gets its own handler because an exception from it would leave _flushing
        // set, and every later flush would then be skipped.
        try {
            scheduleRetry();
        } catch (...) {
        }
        SimpleLogger::warn(QStringLiteral("[埋点] flush 异常，保留队列等待重试: ") + errortext::what(failure));
    }
    // Cleared before the signal, so a slot connected to flushEnded can start the next flush
    // directly.
    _flushing = false;
    emit flushEnded(reason);
}

QCoro::Task<void> EventTracker::runFlush(QString reason) {
    QPointer<EventTracker> self(this);
    // The retry wait is a gate and arms no timer: the next trigger after the due time, often the
    // periodic one, makes the new attempt. Steady time is compared, so changing the wall clock
    // neither shortens nor lengthens the wait.
    if (_retryDue && clock().steadyNow() < *_retryDue) {
        SimpleLogger::info(QStringLiteral("[埋点] 未到重试时间，跳过 flush reason=%1 next=%2")
                               .arg(reason, eventrecord::formatLogTime(*nextRetryAt())));
        co_return;
    }
    if (openQueueBox().isEmpty()) co_return;
    SimpleLogger::info(QStringLiteral("[埋点] 开始 flush reason=%1 queue=%2").arg(reason).arg(openQueueBox().length()));

    // The queue is read once per run. Records added while the batches below are uploading are not
    // part of this partition and wait for the next flush.
    const eventupload::Partition r = eventupload::partitionQueue(
        openQueueBox().entries(), [this](const Json& record) { return regionEndpoint(record); });
    // Records that can never be sent leave the box before any upload, so they do not take up room
    // under the limit or get parsed again when a batch fails.
    if (!r.invalidKeys.isEmpty()) {
        openQueueBox().remove(r.invalidKeys);
        SimpleLogger::warn(QStringLiteral("[埋点] 出队无效记录 count=%1 remain=%2")
                               .arg(r.invalidKeys.size())
                               .arg(openQueueBox().length()));
    }
    if (!r.unsupportedKeys.isEmpty()) {
        openQueueBox().remove(r.unsupportedKeys);
        SimpleLogger::error(QStringLiteral("[埋点] 队列事件缺少或包含不支持的车辆区域，已丢弃 count=%1 regions=%2 remain=%3")
                                .arg(r.unsupportedKeys.size())
                                .arg(r.regionCountsText())
                                .arg(openQueueBox().length()));
    }

    for (const eventupload::Batch& batch : r.batches) {
        const QString types = batch.types.join(QLatin1Char(','));
        const int count = int(batch.records.size());

        const Json common = co_await commonBlock(eventrecord::formatEventTime(clock().now()));
        if (!self) co_return;
        // The stored texts are the records' own compact JSON, so the batch's
        // text is put together from them instead of parsing and dumping each.
        qsizetype size = 32;
        for (const QByteArray& text : batch.records) size += text.size() + 1;
        const QByteArray commonText = json::dump(common);
        QByteArray bodyText;
        bodyText.reserve(size + commonText.size());
        bodyText += "{\"common\":";
        bodyText += commonText;
        bodyText += ",\"events\":[";
        for (qsizetype i = 0; i < batch.records.size(); ++i) {
            if (i > 0) bodyText += ',';
            bodyText += batch.records[i];
        }
        bodyText += "]}";

        const bool ok = co_await uploadText(std::move(bodyText), count, batch.url);
        if (!self) co_return;
        // The first failed batch ends the run. If the second of three fails, the first is already
        // removed, while the second and third stay queued for the next attempt.
        if (!ok) {
            SimpleLogger::warn(QStringLiteral("[埋点] 批次上报失败，保留队列等待重试 count=%1 types=%2 queue=%3")
                                   .arg(count)
                                   .arg(types)
                                   .arg(openQueueBox().length()));
            scheduleRetry();
            co_return;
        }
        // Removal comes after the confirmed upload, so a lost answer means the batch is sent
        // again, with the same event ids, rather than lost. Each success also ends the retry wait
        // and puts the delay back to its initial 10 s.
        openQueueBox().remove(batch.keys);
        _nextRetryAt.reset();
        _retryDue.reset();
        _retryDelay = initialRetryDelay;
        SimpleLogger::info(QStringLiteral("[埋点] 批次上报成功 count=%1 types=%2").arg(count).arg(types));
        SimpleLogger::info(QStringLiteral("[埋点] 出队成功 count=%1 remain=%2")
                               .arg(batch.keys.size())
                               .arg(openQueueBox().length()));
    }
    SimpleLogger::info(QStringLiteral("[埋点] flush 完成 remain=%1").arg(openQueueBox().length()));
}

QString EventTracker::encryptPayload(const QString& text) const {
    return eventupload::encryptPayload(text.toUtf8(), payloadKey());
}

QCoro::Task<bool> EventTracker::uploadText(QByteArray jsonText, int count, QString url) {
    QPointer<EventTracker> self(this);
    // A failure to compress or encrypt throws out of this task and through runFlush to flush,
    // which keeps the queue and schedules a retry.
    const QString payload = eventupload::encryptPayload(jsonText, payloadKey());
    const QString target = url + QString::fromLatin1(eventupload::eventPath);
    SimpleLogger::info(QStringLiteral("[埋点] 上报批次 count=%1 url=%2").arg(count).arg(target));
    // Only the masked body is logged, even in the test region: the plain batch
    // carries device ids and the user's fingerprint.
    if (isTestEnv()) logTestBody(json::parse(jsonText));

    HttpOptions options;
    options.baseUrl = url;
    options.connectTimeout = _options.connectTimeout;
    options.receiveTimeout = _options.receiveTimeout;
    HttpClient client(std::move(options), _nam);
    std::optional<int> status;
    QString error;
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
    try {
        // The payload is Base64 and therefore plain ASCII, so toLatin1 loses nothing.
        const HttpResponse r =
            co_await client.post(QString::fromLatin1(eventupload::eventPath), payload.toLatin1(), {}, headers);
        status = r.status;
    } catch (const HttpError& e) {
        // Every status the service answers is a response; only 200 is success.
        const std::optional<int> answered = e.status();
        // An answer such as 503 is kept as a status and logged as one. An error without a status,
        // or one raised despite a 2xx status, is logged by its message. Both return false and keep
        // the batch.
        if (e.kind() == HttpErrorKind::badResponse && answered && (*answered < 200 || *answered > 299)) status = answered;
        else error = e.message();
    }
    if (!self) co_return false;
    if (status) {
        // Other 2xx answers count as failures too: after a 204 the batch stays queued and is sent
        // again.
        if (*status == 200) co_return true;
        SimpleLogger::warn(QStringLiteral("[埋点] 上报失败 http=%1 count=%2").arg(*status).arg(count));
        co_return false;
    }
    SimpleLogger::warn(QStringLiteral("[埋点] 上报请求异常 count=%1 error=%2").arg(count).arg(error));
    co_return false;
}

// Adds the steady time still left to the present wall time. If that lies within a second of the
// recorded time, the recorded one is returned; if the wall clock was moved an hour ahead during
// the wait, the result is an hour later as well. _nextRetryAt can be read here because it is set
// and reset together with _retryDue.
std::optional<Clock::TimePoint> EventTracker::nextRetryAt() const {
    if (!_retryDue) return std::nullopt;
    // Unchanged while the wall clock keeps pace, so the log names one time.
    const Clock& c = clock();
    const auto left = *_retryDue - c.steadyNow();
    const Clock::TimePoint fromNow = c.now() + left;
    const auto drift = fromNow - *_nextRetryAt;
    return (drift > std::chrono::seconds(-1) && drift < std::chrono::seconds(1)) ? *_nextRetryAt : fromNow;
}

void EventTracker::scheduleRetry() {
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(_retryDelay);
    const Clock::TimePoint next = clock().now() + delay;
    _nextRetryAt = next;
    _retryDue = clock().steadyNow() + delay;
    SimpleLogger::warn(QStringLiteral("[埋点] 安排下次重试 delay=%1s next=%2")
                           .arg(_retryDelay.count())
                           .arg(eventrecord::formatLogTime(next)));
    // Doubled after use, so failures in a row wait 10, 20, 40, 80, 160 and then 300 s, where the
    // cap replaces 320.
    _retryDelay = std::min(_retryDelay * 2, maxRetryDelay);
}

void EventTracker::logTestBody(const Json& body) const {
    if (!isTestEnv()) return;
    Json common = Json::object();
    if (body.is_object()) {
        const auto c = body.find("common");
        if (c != body.end() && c->is_object()) common = *c;
    }
    // common and the blocks below are copies, so masking changes the log text and not the body
    // passed in.
    for (const char* key : {"did", "ufid"}) {
        if (common.contains(key)) common[key] = eventrecord::maskValue(common[key]);
    }
    SimpleLogger::info(QStringLiteral("[埋点] 上报请求体 common=") + QString::fromUtf8(json::dump(common)));
    if (!body.is_object()) return;
    const auto events = body.find("events");
    if (events == body.end() || !events->is_array()) return;
    for (size_t i = 0; i < events->size(); ++i) {
        const Json& e = (*events)[i];
        if (!e.is_object()) continue;
        const auto t = e.find("trevim");
        if (t == e.end() || !t->is_object()) continue;
        Json block = *t;
        if (block.contains("dhid")) block["dhid"] = eventrecord::maskValue(block["dhid"]);
        SimpleLogger::info(QStringLiteral("[埋点] 上报请求体 events[%1].trevim=%2").arg(i).arg(QString::fromUtf8(json::dump(block))));
    }
}

EventTracker& eventTracker() {
    return ProviderScope::current().obtain<EventTracker>(QStringLiteral("eventTracker"));
}
