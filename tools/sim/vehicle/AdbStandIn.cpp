// A stand-in for the adb executable. It holds no logic of its own: it hands its
// arguments and standard input to the simulated vehicle over a Unix socket and
// writes back what the vehicle answers, so tests see real processes and pipes.
#include "SimWire.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// write() may take only part of the data, so the loop advances by what was accepted. An
// interrupted call wrote nothing and is repeated; another error ends the transfer.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A message is one type byte, the payload length in four bytes with the lowest first, then the
// payload. A payload of 300 bytes has the length bytes 2C 01 00 00. The reading loop in main()
// expects the same layout.
bool sendMessage(int fd, char type, const std::string& payload) {
    std::string msg(1, type);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) msg.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    msg += payload;
    return writeAll(fd, msg.data(), msg.size());
}

// A variable that is set but empty counts as unset. The user id in the default name keeps users
// who share /tmp apart: user 1000 gets a name ending in -1000.sock.
std::string socketPath() {
    if (const char* env = std::getenv(simwire::kSocketEnv); env && *env) return env;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    return dir + "/" + simwire::kDefaultSocketName + "-" + std::to_string(::getuid()) + ".sock";
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = socketPath();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (sock < 0 || path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "error: cannot connect to daemon\n");
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "error: cannot connect to daemon at %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }

    // The process id goes first, then the arguments, each ended by a zero byte. An argument cannot
    // contain that byte, so spaces and empty arguments survive: process 42 called with "shell ls"
    // and "" sends 42, shell ls and an empty entry.
    std::string args = std::to_string(::getpid());
    args.push_back('\0');
    for (int i = 1; i < argc; ++i) {
        args += argv[i];
        args.push_back('\0');
    }
    if (!sendMessage(sock, simwire::kArgs, args)) return 1;

    bool stdinOpen = true;
    std::string inbox;
    char buf[65536];
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once standard input has ended it is left out of the poll; it would otherwise be reported
        // ready at once every time and the loop would spin.
        const int count = stdinOpen ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // A pipe whose writer has gone can report POLLHUP without POLLIN, and the read is still
        // needed to notice the end.
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                if (!sendMessage(sock, simwire::kStdin, std::string(buf, static_cast<size_t>(n)))) return 1;
            } else if (n == 0 || errno != EINTR) {
                // End of input and a failed read are both reported as closed. The loop goes on,
                // since output and the exit code may still follow.
                stdinOpen = false;
                if (!sendMessage(sock, simwire::kStdinClosed, {})) return 1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(sock, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return 1; // the vehicle went away without an exit code
            }
            inbox.append(buf, static_cast<size_t>(n));
            // The socket is a byte stream, so one read may bring half a message or several.
            // Complete ones are handled here and a remainder waits in inbox: a length of 10 needs
            // 15 bytes in all.
            while (inbox.size() >= 5) {
                uint32_t len = 0;
                // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended
                // into the higher bits of the length.
                for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<unsigned char>(inbox[1 + i])) << (8 * i);
                if (inbox.size() < 5 + static_cast<size_t>(len)) break;
                const char type = inbox[0];
                const std::string payload = inbox.substr(5, len);
                inbox.erase(0, 5 + len);
                if (type == simwire::kStdout) {
                    if (!writeAll(STDOUT_FILENO, payload.data(), payload.size())) return 1;
                } else if (type == simwire::kStderr) {
                    if (!writeAll(STDERR_FILENO, payload.data(), payload.size())) return 1;
                } else if (type == simwire::kCloseStdin) {
                    // Here the vehicle ends the input itself, so no kStdinClosed message is sent
                    // back.
                    if (stdinOpen) ::close(STDIN_FILENO);
                    stdinOpen = false;
                } else if (type == simwire::kExit) {
                    // The code arrives as decimal text. Messages are handled in order, so output
                    // sent before it has already been written.
                    return std::atoi(payload.c_str());
                }
            }
        }
    }
}
