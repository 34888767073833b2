#pragma once

#include <memory>
#include <mutex>
#include <utility>

// The process-wide instance of a service that tests replace (clock, folders,
// preferences, secret store). T derives from ReplaceableInstance<T> and
// declares, for this base only,
//     static std::shared_ptr<T> makeDefaultInstance();
// which makes the real one at first use; it is then kept for the run, so a
// reference to it stays valid across replacements.
template <typename T>
class ReplaceableInstance {
public:
    // The replacement if one is set, else the default.
    static T& instance() {
        Slot& s = slot();
        std::lock_guard lock(s.mutex);
        if (!s.current) {
            if (!s.fallback) s.fallback = T::makeDefaultInstance();
            s.current = s.fallback;
        }
        return *s.current;
    }
    // Whether instance() has been asked for or replaced since the last restore.
    static bool hasInstance() {
        Slot& s = slot();
        std::lock_guard lock(s.mutex);
        return s.current != nullptr;
    }
    // nullptr restores the default.
    static void setInstance(std::shared_ptr<T> replacement) { exchangeInstance(std::move(replacement)); }
    // Sets the replacement and hands back the one it replaces (nullptr: the
    // default was in use), so that a test can put the previous one back.
    static std::shared_ptr<T> exchangeInstance(std::shared_ptr<T> replacement) {
        Slot& s = slot();
        std::lock_guard lock(s.mutex);
        std::shared_ptr<T> previous = std::exchange(s.current, std::move(replacement));
        return previous == s.fallback ? nullptr : previous;
    }

protected:
    ReplaceableInstance() = default;

private:
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<T> current;
        std::shared_ptr<T> fallback;
    };
    // Never destroyed: code that runs while the process exits still finds it.
    static Slot& slot() {
        static Slot* s = new Slot;
        return *s;
    }
};
