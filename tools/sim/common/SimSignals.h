#pragma once

// What the standalone simulators share.
namespace simsignals {

// SIGTERM and SIGINT quit the application's event loop, so that main returns
// and the destructors run (they remove the simulator's temporary folders).
void quitOnTermination();

} // namespace simsignals
