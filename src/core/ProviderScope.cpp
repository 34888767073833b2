/*
 * Live scopes form a stack linked through _previous and topped by g_current, without locking.
 * Entries stay in creation order; lookups scan them forwards and destruction runs backwards.
 */
#include "core/ProviderScope.h"

#include <stdexcept>

namespace {
ProviderScope* g_current = nullptr;
}

ProviderScope::ProviderScope() : _previous(g_current) { g_current = this; }

ProviderScope::~ProviderScope() {
    // Newest first: later objects may hold on to earlier ones.
    while (!_entries.empty()) {
        // The entry leaves the list before its object dies, so a destructor calling back into the
        // scope finds no dying entry.
        auto object = std::move(_entries.back().object);
        _entries.pop_back();
        object.reset();
    }
    if (g_current == this) g_current = _previous;
}

ProviderScope& ProviderScope::current() {
    if (!g_current) {
        // Root scope for the whole run; intentionally never destroyed before exit.
        static ProviderScope* root = new ProviderScope();
        return *root;
    }
    return *g_current;
}

void ProviderScope::reset(const QString& key) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->key == key) {
            auto object = std::move(it->object);
            _entries.erase(it);
            object.reset();
            return;
        }
    }
}

void* ProviderScope::lookup(const QString& key, const std::type_info& type) const {
    for (const auto& e : _entries) {
        if (e.key == key) {
            // obtain() and find() cast the returned pointer unchecked, so a type mismatch must
            // stop here.
            if (*e.type != type) throw std::logic_error("provider key used with two types: " + key.toStdString());
            return e.object.get();
        }
    }
    return nullptr;
}

void ProviderScope::store(const QString& key, const std::type_info& type, std::shared_ptr<void> object) {
    // obtain() calls this after make() returns, so whatever make() obtained here sits earlier and
    // ~ProviderScope destroys it later.
    _entries.push_back(Entry{key, &type, std::move(object)});
}
