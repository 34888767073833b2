#pragma once

#include <QObject>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Signal side of every notifier, so coroutines can co_await qCoro(n, &NotifierBase::changed)
// and widgets can connect to it.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Logs a listener that threw (a WARN line); the delivery goes on without it.
void reportListenerFailure(const char* what);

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
// previous and the next state, in the order they subscribed, and `changed` is
// emitted after them, once per change.
//
// Changes are delivered one at a time: a state set while a change is being
// delivered (by a listener or a slot of `changed`) waits until that change has
// reached everybody, so every listener sees 0→1 and 1→2, never 0→2 or 1→2
// before 0→1. Until its turn comes a waiting state is not applied: state()
// reads the value of the change being delivered.
//
// A listener removed during a delivery is not called again, not even for the
// rest of that change; one added during a delivery hears from the next change on.
// A listener that throws is logged and skipped: the others still hear the
// change, and the code that set the state never sees the exception.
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
        _listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
        std::weak_ptr<bool> alive = _alive;
        return Subscription([this, id, alive] {
            if (auto a = alive.lock(); a && *a) _listeners.erase(id);
        });
    }

protected:
    void setState(T next) {
        if (_delivering) {
            _waiting.push_back(std::move(next));
            return;
        }
        _delivering = true;
        struct Done {
            StateNotifier* n;
            ~Done() {
                n->_delivering = false;
                n->_waiting.clear();
            }
        } done{this};
        for (;;) {
            const T previous = std::exchange(_state, std::move(next));
            deliver(previous);
            try {
                emit changed();
            } catch (const std::exception& e) {
                reportListenerFailure(e.what());
            } catch (...) {
                reportListenerFailure(nullptr);
            }
            if (_waiting.empty()) break;
            next = std::move(_waiting.front());
            _waiting.pop_front();
        }
    }

private:
    void deliver(const T& previous) {
        // The listeners of this moment, each kept alive while it runs: it may
        // remove itself, or others, or add new ones.
        std::vector<std::pair<int, std::shared_ptr<Listener>>> now(_listeners.begin(), _listeners.end());
        for (const auto& [id, listener] : now) {
            if (!_listeners.count(id)) continue;
            try {
                (*listener)(previous, _state);
            } catch (const std::exception& e) {
                reportListenerFailure(e.what());
            } catch (...) {
                reportListenerFailure(nullptr);
            }
        }
    }

    T _state;
    std::map<int, std::shared_ptr<Listener>> _listeners;
    std::deque<T> _waiting;
    bool _delivering = false;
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
