#pragma once

#include "cloud/EventQueueBox.h"
#include "cloud/EventRecord.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QNetworkAccessManager;

// Usage events: validated and stamped by track, kept in the persistent box
// "event_tracking_queue", uploaded in regional batches by flush. Nothing here
// ever fails towards a caller of track; every failure ends in a log line.
class EventTracker : public QObject {
    Q_OBJECT
public:
    using Seconds = std::chrono::seconds;
    using Millis = std::chrono::milliseconds;

    static constexpr qint64 queueLimit = 10000;
    static constexpr qint64 flushThreshold = 20;
    static constexpr Seconds initialRetryDelay{10};
    static constexpr Seconds maxRetryDelay{300};

    // Collaborators and timings; an empty function takes the real one.
    struct Options {
        Millis flushInterval{60000};
        Millis debounce{10000};
        Millis connectTimeout{10000};
        Millis receiveTimeout{10000};
        std::function<QString()> documentsDir;   // folder of the box
        std::function<Preferences&()> preferences;
        std::function<const Clock&()> clock;
        std::function<eventrecord::VehicleContext()> vehicle; // the connected vehicle's session
        // Regional base URL of a region text, none when the region is not known.
        std::function<std::optional<QString>(const QString& region)> regionBaseUrl;
        std::function<std::optional<QString>()> loggedInUserId; // none while nobody is logged in
        std::function<QCoro::Task<QString>()> appVersion;
        std::function<QString()> platformVersion; // the operating system's version text
        std::function<QString()> localeName;
        std::function<QString()> timeZoneId; // IANA name; may throw
        QByteArray payloadKey;                // empty: the build's upload key
        // Opens the box in a folder (throws EventQueueBox::Error); empty: the SQLite file.
        std::function<std::unique_ptr<EventQueueBox>(const QString& folder)> openBox;
    };

    // The folder the box could not be opened in, and why.
    struct QueueProblem {
        QString folder;
        QString reason;
    };

    EventTracker();
    explicit EventTracker(Options options, QObject* parent = nullptr);
    ~EventTracker() override;

    // Once per run: reads the time zone, starts the periodic flush and runs the
    // start-up flush in the background. Later calls do nothing.
    void start();

    // Fire-and-forget: returns at once.
    void track(QString name, Json props = Json::object(), std::optional<Json> trevim = std::nullopt,
               bool includeTrevim = true);
    // The same, for a caller that wants to know when the record is queued or
    // dropped. Never throws.
    QCoro::Task<void> trackTask(QString name, Json props = Json::object(), std::optional<Json> trevim = std::nullopt,
                                bool includeTrevim = true);
    // Records being built or queued now (tests wait for none before they read the queue).
    int tracksPending() const { return _tracksPending; }

    bool hasTrackableRegion(const std::optional<Json>& block) const;
    std::optional<QString> regionEndpoint(const Json& record) const;
    std::optional<Json> defaultTrevimBlock() const;
    QCoro::Task<Json> appBlock();
    QCoro::Task<Json> commonBlock(QString ctime);
    QString deviceId();
    QString computeUfid(const QString& userId) const;
    bool isTestEnv() const;

    // Queue length after adding the record (the oldest evicted beyond the limit).
    QCoro::Task<qint64> enqueue(Json record);
    void afterEnqueue(qint64 length);
    // Uploads what can be uploaded now. Never throws.
    QCoro::Task<void> flush(QString reason);
    QString encryptPayload(const QString& text) const;
    void scheduleRetry();
    void logTestBody(const Json& body) const;
    // The box, opened when it is not. A file there that is no database is
    // kept aside (queueFileSetAside) and a new box made in its place. When
    // the folder cannot take a box, this run's records are kept in a box in
    // memory (bounded alike) and queueProblem says why; only a box that
    // cannot be made even there throws EventQueueBox::Error.
    EventQueueBox& openQueueBox();
    const std::optional<QueueProblem>& queueProblem() const { return _queueProblem; }
    // The path an unreadable queue file was kept under when a new one was made in its place.
    const std::optional<QString>& queueFileSetAside() const { return _queueFileSetAside; }

    // State, for the tests.
    bool started() const { return _started; }
    const QString& timeZone() const { return _timeZone; }
    bool flushing() const { return _flushing; }
    // When the next upload may go, as a wall time read now: the wait itself
    // runs on the steady clock, so a wall clock set back or forward moves
    // this time with it.
    std::optional<Clock::TimePoint> nextRetryAt() const;
    Seconds retryDelay() const { return _retryDelay; }
    bool debouncePending() const { return _debounceTimer.isActive(); }
    // When the pending debounce flush is due, on the tracker's clock.
    std::optional<Clock::TimePoint> debounceDueAt() const {
        return _debounceTimer.isActive() ? std::optional(_debounceDue) : std::nullopt;
    }

signals:
    // A record was added to the box (after its commit).
    void recordQueued(const QString& id, qint64 length);
    // A flush call has ended, whatever it did.
    void flushEnded(const QString& reason);

private:
    int _tracksPending = 0;
    const Clock& clock() const;
    QByteArray payloadKey() const;
    QCoro::Task<void> runFlush(QString reason);
    // regionEndpoint of a record whose "trevim" is this block.
    std::optional<QString> blockEndpoint(const Json& trevim) const;
    // Uploads a batch in its JSON text; true only for HTTP 200.
    QCoro::Task<bool> uploadText(QByteArray jsonText, int count, QString url);

    Options _options;
    bool _started = false;
    QString _timeZone = QStringLiteral("unknown");
    QString _osVersion;
    std::optional<QString> _localeTag;
    std::optional<Json> _appBlock; // as of _appBlockZone and _appBlockVersion
    QString _appBlockZone;
    QString _appBlockVersion;
    bool _flushing = false;
    std::optional<Clock::TimePoint> _nextRetryAt;  // for the log lines: the wall time it was set for
    std::optional<std::chrono::microseconds> _retryDue; // what the wait is kept on: the clock's steady time
    Seconds _retryDelay = initialRetryDelay;
    QTimer _periodicTimer;
    Subscription _startupFlushWait;
    QTimer _debounceTimer;
    qint64 _debounceLength = 0;
    Clock::TimePoint _debounceDue;
    std::unique_ptr<EventQueueBox> _box;
    std::optional<QueueProblem> _queueProblem;
    std::optional<QString> _queueFileSetAside;
    QNetworkAccessManager* _nam;
};

// The process-wide tracker of the current provider scope.
EventTracker& eventTracker();
