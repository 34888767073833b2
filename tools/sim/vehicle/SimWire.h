#pragma once

// Wire between the adb stand-in and the simulated vehicle, over a Unix socket:
// one byte of type, a 4-byte little-endian length, then the payload.
namespace simwire {

// Stand-in to vehicle.
constexpr char kArgs = 'A';       // decimal pid, NUL, then every argument NUL-terminated
constexpr char kStdin = 'I';      // bytes read from standard input
constexpr char kStdinClosed = 'C';
// Vehicle to stand-in.
constexpr char kStdout = 'O';
constexpr char kStderr = 'E';
constexpr char kExit = 'X';       // decimal exit code
constexpr char kCloseStdin = 'K'; // stop reading standard input and close it
// Either direction: one JSON control object (a control client instead of a stand-in).
constexpr char kControl = 'J';

// Environment variable naming the socket; without it a fixed per-user path in
// the temporary folder is used (the one the standalone sim_vehicle listens on).
constexpr const char* kSocketEnv = "DRAVENLY_SIM_VEHICLE";
constexpr const char* kDefaultSocketName = "dravenly-sim-vehicle";

} // namespace simwire
