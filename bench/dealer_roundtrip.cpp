// Request/reply pairs per second through DealerClient against the simulated
// dealer service, beside a raw QTcpSocket ping-pong of the same frames against
// the same service in the same run. Prints both rates and their ratio
// (target: DealerClient at least 0.7 of the raw rate); exits 1 below target.
#include "SimVehicle.h"
#include "core/SimpleLogger.h"
#include "vehicle/DealerClient.h"
#include "vehicle/DealerFrame.h"

#include <QCoreApplication>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

namespace {

// Both loops send this same object, so a gap between the two rates does not come from different
// payloads.
const Json kData = Json{{"ssid", "bench-network"}, {"channel", 6}, {"values", Json::array({1, 2, 3, 4, 5, 6, 7, 8})}};

// One request is in flight at a time: the next goes out only after co_await has delivered the
// reply. The figure therefore follows round-trip time and says nothing about pipelined throughput.
QCoro::Task<double> clientRate(DealerClient* client, int pairs) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < pairs; ++i) {
        const DealerResponse r = co_await client->request(QStringLiteral("ping"), kData);
        if (r.code != 0) throw std::runtime_error("unexpected code");
    }
    // The floor of 1 ms avoids a division by zero on a very short run. As an example, 5000 pairs
    // in 250 ms give 5000 * 1000.0 / 250 = 20000 pairs/s.
    co_return pairs * 1000.0 / std::max<qint64>(1, t.elapsed());
}

QCoro::Task<double> rawRate(quint16 port, int pairs) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!co_await qCoro(socket).waitForConnected(5000)) throw std::runtime_error("raw connect failed");
    // Turns off Nagle's algorithm, which could otherwise hold back a small frame while earlier
    // data is unacknowledged.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray buffer;
    // Started after the connect, so the rate leaves out connection setup. The other side gets the
    // same treatment, since main connects the client before the first round.
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= pairs; ++i) {
        Json command = Json::object();
        command["cmd"] = "ping";
        command["seq"] = i;
        command["data"] = kData;
        socket.write(dealerframe::encode(QByteArray::fromStdString(command.dump())));
        socket.flush();
        // TCP keeps no frame borders, so bytes collect until the 4-byte little-endian length and
        // the whole body are there. A 30-byte body is complete at 34 buffered bytes; anything less
        // waits for more.
        for (;;) {
            if (buffer.size() >= 4) {
                const quint32 n = qFromLittleEndian<quint32>(buffer.constData());
                if (buffer.size() >= 4 + qsizetype(n)) {
                    const Json reply = Json::parse(buffer.cbegin() + 4, buffer.cbegin() + 4 + n);
                    buffer.remove(0, 4 + n);
                    // Sequence numbers start at 1, so a reply without "seq", read as 0, fails here
                    // too.
                    if (reply.value("seq", 0) != i) throw std::runtime_error("raw reply out of order");
                    break;
                }
            }
            if (!co_await qCoro(socket).waitForReadyRead(5000)) throw std::runtime_error("raw reply missing");
            buffer += socket.readAll();
        }
    }
    co_return pairs * 1000.0 / std::max<qint64>(1, t.elapsed());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SimpleLogger::setConsoleSink([](const QString&) {});
    const int pairs = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;

    SimVehicle sim;
    // The dealer path alone is measured, without the adb forward.
    sim.dealerNeedsForward = false;
    const quint16 port = sim.plug();
    DealerClient::Options o;
    o.port = port;
    DealerClient client(o);
    QCoro::waitFor(client.connect());

    double bestClient = 0, bestRaw = 0;
    for (int round = 0; round < 4; ++round) {
        sim.clearJournal();
        const double c = QCoro::waitFor(clientRate(&client, pairs));
        sim.clearJournal();
        const double r = QCoro::waitFor(rawRate(port, pairs));
        // Dropping round 0 leaves the three rounds named in the printed summary.
        if (round == 0) continue; // warm-up
        bestClient = std::max(bestClient, c);
        bestRaw = std::max(bestRaw, r);
    }
    client.disconnect();
    const double ratio = bestClient / bestRaw;
    std::printf("dealer_roundtrip: %d pairs per round, best of 3 rounds\n", pairs);
    std::printf("  DealerClient.request : %10.0f pairs/s\n", bestClient);
    std::printf("  raw QTcpSocket       : %10.0f pairs/s\n", bestRaw);
    std::printf("  ratio                : %10.2f (target >= 0.70) %s\n", ratio, ratio >= 0.7 ? "OK" : "BELOW TARGET");
    return ratio >= 0.7 ? 0 : 1;
}
