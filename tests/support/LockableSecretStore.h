#pragma once
// A credential store that behaves like a desktop keyring that can be locked:
// while locked a read or a write waits for the unlock prompt and answers none,
// each giving up after the keychain's own limit as KeychainSecretStore's calls
// do, and a delete answers success at once and keeps the item, as the real
// keyring does. Its items outlive a run: nextRun() is the same keyring seen by
// the next start.

#include "core/LimitTimer.h"
#include "core/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QHash>
#include <chrono>
#include <memory>

class LockableSecretStore : public SecretStore {
public:
    explicit LockableSecretStore(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
        : _limit(limit), _items(std::make_shared<QHash<QString, QString>>()) {}

    void lock() { _locked = true; }
    void unlock() { _locked = false; }
    // Calls that reached the keyring in this run.
    int calls() const { return _calls; }
    const QHash<QString, QString>& items() const { return *_items; }

    // The same items, unlocked, and a run that has not given up on it.
    std::shared_ptr<LockableSecretStore> nextRun() const {
        auto next = std::make_shared<LockableSecretStore>(_limit);
        next->_items = _items;
        return next;
    }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!co_await reached()) co_return std::nullopt;
        const auto it = _items->constFind(key);
        if (it == _items->cend()) co_return std::nullopt;
        co_return std::optional<QString>(*it);
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        if (!co_await reached()) co_return false;
        _items->insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        if (!available()) co_return false;
        ++_calls;
        if (!_locked) _items->remove(key);
        co_return true;
    }

protected:
    bool reachable() const override { return true; }

private:
    // false when the call got no answer (it waited out the limit).
    QCoro::Task<bool> reached() {
        if (!available()) co_return false;
        ++_calls;
        if (!_locked) co_return true;
        LimitTimer limit;
        limit.start(_limit);
        co_await qCoro(&limit, &LimitTimer::expired);
        noteUnanswered();
        co_return false;
    }

    std::chrono::milliseconds _limit;
    std::shared_ptr<QHash<QString, QString>> _items;
    bool _locked = false;
    int _calls = 0;
};
