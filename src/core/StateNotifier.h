#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <utility>

// Signal side of every notifier, so coroutines can co_await qCoro(n, &NotifierBase::changed)
// and widgets can connect to it.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Removes its listener when destroyed; keep it as a member of the listener.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : _cancel(std::exchange(o._cancel, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            _cancel = std::exchange(o._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() {
        if (_cancel) std::exchange(_cancel, {})();
    }

private:
    std::function<void()> _cancel;
};

// Holds an immutable state value that is replaced as a whole. Listeners get the
// previous and the next state, in the order they subscribed.
template <typename T>
class StateNotifier : public NotifierBase {
public:
    using Listener = std::function<void(const T& previous, const T& next)>;

    explicit StateNotifier(T initial = T{}, QObject* parent = nullptr)
        : NotifierBase(parent), _state(std::move(initial)), _alive(std::make_shared<bool>(true)) {}
    ~StateNotifier() override { *_alive = false; }

    const T& state() const { return _state; }

    [[nodiscard]] Subscription listen(Listener listener) {
        const int id = _nextId++;
        _listeners.emplace(id, std::move(listener));
        std::weak_ptr<bool> alive = _alive;
        return Subscription([this, id, alive] {
            if (auto a = alive.lock(); a && *a) _listeners.erase(id);
        });
    }

protected:
    void setState(T next) {
        T previous = std::exchange(_state, std::move(next));
        // Copy: a listener may subscribe or unsubscribe while being called.
        auto listeners = _listeners;
        for (auto& [id, l] : listeners) {
            if (_listeners.count(id)) l(previous, _state);
        }
        emit changed();
    }

private:
    T _state;
    std::map<int, Listener> _listeners;
    int _nextId = 0;
    std::shared_ptr<bool> _alive;
};

// A notifier whose state anyone may set (plain value providers: counters, flags, serials).
template <typename T>
class ValueNotifier : public StateNotifier<T> {
public:
    using StateNotifier<T>::StateNotifier;
    void set(T next) { this->setState(std::move(next)); }
};
