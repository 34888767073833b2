/*
 * Runs work at once when the pending flag is false, else parks it in a listener until the flag
 * turns false.
 */
#include "core/StartupFrames.h"

#include "core/ProviderScope.h"

#include <memory>

ValueNotifier<bool>& startupFramesPendingProvider() {
    return ProviderScope::current().obtain<ValueNotifier<bool>>(QStringLiteral("startupFramesPending"));
}

Subscription afterStartupFrames(std::function<void()> work) {
    ValueNotifier<bool>& pending = startupFramesPendingProvider();
    if (!pending.state()) {
        work();
        return {};
    }
    // Shared because the listener must end a subscription that exists only once listen returns;
    // its weak hold leaves the caller's handle as owner.
    auto wait = std::make_shared<Subscription>();
    *wait = pending.listen([weak = std::weak_ptr<Subscription>(wait), work = std::move(work)](bool, bool stillPending) {
        if (stillPending) return;
        const std::shared_ptr<Subscription> held = weak.lock();
        if (!held) return;
        // The wait ends once: this listener goes when the work has run.
        const Subscription done = std::move(*held);
        // work may drop the caller's handle: the subscription already sits in done.
        work();
    });
    return Subscription([wait] { wait->reset(); });
}
