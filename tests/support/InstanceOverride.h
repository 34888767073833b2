#pragma once
// Replacements that a test or fixture holds for its own life and that put back
// what was there before, however the test ends.

#include <memory>
#include <utility>

// A replaceable process-wide instance (Clock, Paths, Preferences, SecretStore).
template <typename T>
class InstanceOverride {
public:
    explicit InstanceOverride(std::shared_ptr<T> replacement) : _previous(T::exchangeInstance(std::move(replacement))) {}
    ~InstanceOverride() { T::exchangeInstance(std::move(_previous)); }
    InstanceOverride(const InstanceOverride&) = delete;
    InstanceOverride& operator=(const InstanceOverride&) = delete;

private:
    std::shared_ptr<T> _previous;
};

// A setting held by reference (timing overrides such as a delay in ms).
template <typename T>
class ValueOverride {
public:
    ValueOverride(T& target, T value) : _target(target), _previous(std::exchange(target, std::move(value))) {}
    ~ValueOverride() { _target = std::move(_previous); }
    ValueOverride(const ValueOverride&) = delete;
    ValueOverride& operator=(const ValueOverride&) = delete;

private:
    T& _target;
    T _previous;
};
