#include "core/SecretStore.h"

#include "core/LimitTimer.h"
#include "core/SimpleLogger.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <qt6keychain/keychain.h>

namespace {

// Starts the job and waits at most timeLimit for it; false when it did not
// answer in time. The caller owns a finished job and deletes it later; a job
// that never answered deletes itself if it ever finishes (deleting it while
// the backend still holds it would be unsafe).
QCoro::Task<bool> runJob(QKeychain::Job* job, std::chrono::milliseconds timeLimit) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // Our own limit: QCoro's signal limit runs on a coarse timer and may give up early.
    LimitTimer limit;
    bool finished = false;
    const auto started = std::chrono::steady_clock::now();
    auto finishedAt = started;
    QObject::connect(job, &QKeychain::Job::finished, &limit, [&finished, &finishedAt, &limit] {
        finished = true;
        finishedAt = std::chrono::steady_clock::now();
        limit.expireSoon();
    });
    limit.start(timeLimit);
    job->start();
    co_await qCoro(&limit, &LimitTimer::expired);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    // A backend that held the event loop past the limit answered too late all
    // the same: the next call would hold it as long.
    if (finishedAt - started > timeLimit) {
        job->deleteLater();
        co_return false;
    }
    co_return true;
}

// Deletes a finished job once its results have been read.
struct FinishedJob {
    QKeychain::Job* job;
    ~FinishedJob() { job->deleteLater(); }
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::makeDefaultInstance() { return std::make_shared<KeychainSecretStore>(); }

void SecretStore::noteUnanswered() {
    if (_unanswered) return;
    _unanswered = true;
    SimpleLogger::warn(QStringLiteral("[SecretStore] 系统凭据存储无响应，本次运行不再访问，会话不保存到本机"));
}

// --- KeychainSecretStore ---

KeychainSecretStore::KeychainSecretStore(QString service) : _service(std::move(service)) {}

void KeychainSecretStore::setTimeLimit(std::chrono::milliseconds limit) {
    _timeLimit = limit;
}

bool KeychainSecretStore::reachable() const {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // Without a session bus every keychain call would wait out a D-Bus time-out.
    // Check the variable first: asking Qt for the bus without it may try to
    // auto-launch one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    return QDBusConnection::sessionBus().isConnected();
#else
    return true;
#endif
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    if (!available())
        co_return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    if (!co_await runJob(job, _timeLimit)) {
        noteUnanswered();
        co_return std::nullopt;
    }
    FinishedJob owner{job};
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value) {
    if (!available())
        co_return false;
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    if (!co_await runJob(job, _timeLimit)) {
        noteUnanswered();
        co_return false;
    }
    FinishedJob owner{job};
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key) {
    if (!available())
        co_return false;
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    if (!co_await runJob(job, _timeLimit)) {
        noteUnanswered();
        co_return false;
    }
    FinishedJob owner{job};
    // Nothing stored under the key is as good as removed.
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

// --- MemorySecretStore ---

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    if (!_available)
        co_return std::nullopt;
    const auto it = _values.constFind(key);
    if (it == _values.cend())
        co_return std::nullopt;
    co_return std::optional<QString>(*it);
}

QCoro::Task<bool> MemorySecretStore::write(QString key, QString value) {
    if (!_available)
        co_return false;
    _values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString key) {
    if (!_available)
        co_return false;
    _values.remove(key);
    co_return true;
}
