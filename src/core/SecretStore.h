#pragma once

#include "core/ReplaceableInstance.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// Secrets (dealer tokens) live in the platform's credential store, never in a
// plain file. When no store answers, writes fail fast and reads find nothing.
// The process-wide instance is a KeychainSecretStore unless replaced.
class SecretStore : public ReplaceableInstance<SecretStore> {
public:
    virtual ~SecretStore() = default;
    // Reachable, and it has not let a call go unanswered in this run.
    bool available() const { return !_unanswered && reachable(); }
    bool unanswered() const { return _unanswered; }
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;

protected:
    virtual bool reachable() const = 0;
    // A call got no answer within its limit (a locked keyring waiting for its
    // unlock prompt, a hung service): every later call would wait as long, so
    // the store is not asked again for the rest of the run.
    void noteUnanswered();

private:
    friend class ReplaceableInstance<SecretStore>;
    static std::shared_ptr<SecretStore> makeDefaultInstance();
    bool _unanswered = false;
};

// QtKeychain; its insecure fallback is never enabled.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Dravenly"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    // Each keychain call gives up after this long, so a store that never
    // answers cannot hang its caller.
    void setTimeLimit(std::chrono::milliseconds limit);

protected:
    bool reachable() const override;

private:
    QString _service;
    std::chrono::milliseconds _timeLimit{5000};
};

class MemorySecretStore : public SecretStore {
public:
    void setAvailable(bool a) { _available = a; }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    const QHash<QString, QString>& values() const { return _values; }

protected:
    bool reachable() const override { return _available; }

private:
    bool _available = true;
    QHash<QString, QString> _values;
};
