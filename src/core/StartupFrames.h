#pragma once

#include "core/StateNotifier.h"

#include <functional>

// True from the start-up's last step until the application root has drawn
// its first frames: the frame of "/" and, without a session, the login page it
// then moves to. Work those frames do not need (a device scan's child process,
// a view only a signed-in technician works with, the event tracker's first
// flush) waits until they are drawn, so the window comes up first. Without
// the application root (tests, tools) nothing is pending.
ValueNotifier<bool>& startupFramesPendingProvider();

// Runs work now when no first frame is pending, else once they are drawn.
// Dropping the subscription drops a wait that has not ended yet.
[[nodiscard]] Subscription afterStartupFrames(std::function<void()> work);
