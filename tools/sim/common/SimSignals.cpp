#include "SimSignals.h"

#include <QCoreApplication>
#include <csignal>

namespace simsignals {

void quitOnTermination() {
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
}

} // namespace simsignals
