#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

// Owns the process-wide notifiers and services. Accessor functions such as
// authProvider() ask the current scope for their object, which it creates at
// first use and destroys (newest first) with itself. A test builds its own
// scope: while it lives it is the current one, and the previous one returns
// when it is destroyed.
class ProviderScope {
public:
    ProviderScope();
    ~ProviderScope();
    ProviderScope(const ProviderScope&) = delete;
    ProviderScope& operator=(const ProviderScope&) = delete;

    // The innermost live scope; a process-wide root scope is made on first use.
    static ProviderScope& current();

    // The object under key, made by make() at first use. Per-key families use
    // a key such as "deviceDetail/" + serial.
    template <typename T>
    T& obtain(const QString& key, const std::function<std::unique_ptr<T>()>& make) {
        if (void* found = lookup(key, typeid(T))) return *static_cast<T*>(found);
        std::unique_ptr<T> made = make();
        T* raw = made.get();
        store(key, typeid(T), std::shared_ptr<void>(made.release(), [](void* p) { delete static_cast<T*>(p); }));
        return *raw;
    }

    template <typename T>
    T& obtain(const QString& key) {
        return obtain<T>(key, [] { return std::make_unique<T>(); });
    }

    template <typename T>
    T* find(const QString& key) const {
        return static_cast<T*>(lookup(key, typeid(T)));
    }

    // Drops one object (for example a family member that is no longer needed).
    void reset(const QString& key);

private:
    struct Entry {
        QString key;
        const std::type_info* type;
        std::shared_ptr<void> object;
    };
    void* lookup(const QString& key, const std::type_info& type) const;
    void store(const QString& key, const std::type_info& type, std::shared_ptr<void> object);

    std::vector<Entry> _entries;
    ProviderScope* _previous = nullptr;
};
