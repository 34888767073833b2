// Linked into every test program: before its first test, the dealer hosts,
// the regional base URLs and the dealer port point at a loopback port that
// refuses every connection. A test reaches only the simulators it names; one
// that forgets fails on a refusal instead of reaching a demo on the build's
// defaults (the simulated cloud's 18080, the dealer port 55556).
#include "../RefusingPort.h"
#include "core/Endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Bound without listening and without SO_REUSEADDR, and kept for the life of
// the process: no other program can listen there meanwhile, and a connection
// is refused at once.
quint16 testdefaults::refusingPort() {
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return quint16(1); // a privileged port nothing listens on
        return quint16(ntohs(address.sin_port));
    }();
    return port;
}

QString testdefaults::refusingBaseUrl() { return QStringLiteral("http://127.0.0.1:%1").arg(refusingPort()); }

namespace {

const bool installed = [] {
    const quint16 port = testdefaults::refusingPort();
    const QString base = testdefaults::refusingBaseUrl();
    Endpoints e;
    e.dealerHostTest = e.dealerHostGray = e.dealerHostProd = base;
    for (const auto& [code, url] : Endpoints::fromBuild().regions)
        e.regions.append({code, base + QStringLiteral("/region/") + code});
    e.dealerPort = port;
    setDefaultEndpoints(std::move(e));
    return true;
}();

} // namespace
