// Included before every C++ source built with clang. libstdc++ 12's own
// stable_sort calls std::get_temporary_buffer, which it marks deprecated;
// clang reports that inside the library header against the caller's type.
// Reading the header here, with the warning off, silences it for the
// library's own lines only: clang judges a warning by the pragmas in force
// where it is written, and the project's code still gets it.
#pragma once
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <memory>
#include <algorithm>
#pragma clang diagnostic pop
