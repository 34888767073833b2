#include "SimVehicle.h"
#include "core/Endpoints.h"
#include "core/ProviderScope.h"
#include "vehicle/DealerClient.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

// The default endpoints replaced while it lives, the test program's put back after.
class EndpointsOverride {
public:
    explicit EndpointsOverride(Endpoints e) : _previous(defaultEndpoints()) { setDefaultEndpoints(std::move(e)); }
    ~EndpointsOverride() { setDefaultEndpoints(_previous); }

private:
    Endpoints _previous;
};

QCoro::Task<QString> connectAndAsk(DealerClient& client) {
    try {
        co_await client.connect();
        const DealerResponse r = co_await client.request(QStringLiteral("get_speed"));
        co_return QStringLiteral("code %1").arg(r.code);
    } catch (const DealerError& e) {
        co_return QStringLiteral("refused: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// The process-wide client dials the default endpoints' dealer port: the
// build's 55556 in the tool, a port that refuses in a test program, so that a
// test never reaches a demo vehicle's dealer service.
class TestDealerClientDefaultPort : public QObject {
    Q_OBJECT
private slots:
    void theToolDialsPort55556() { QCOMPARE(Endpoints::fromBuild().dealerPort, quint16(55556)); }

    void aTestProgramIsRefused() {
        QVERIFY(defaultEndpoints().dealerPort != 55556);
        ProviderScope scope;
        DealerClient& client = DealerClient::instance();
        QCOMPARE(&DealerClient::instance(), &client);
        QCOMPARE(client.options().port, defaultEndpoints().dealerPort);
        QVERIFY(QCoro::waitFor(connectAndAsk(client)).startsWith(QStringLiteral("refused: ")));
        QVERIFY(!client.isConnected());
    }

    void talksToTheDefaultPort() {
        SimVehicle sim;
        // Only the port the client dials is the point, not the adb forward.
        sim.dealerNeedsForward = false;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.dealerPort = 0;
        const quint16 port = sim.plug(vehicleSpec);
        QVERIFY(port != 0);
        Endpoints e = defaultEndpoints();
        e.dealerPort = port;
        EndpointsOverride at(e);
        ProviderScope scope;
        DealerClient& client = DealerClient::instance();
        QCOMPARE(client.options().port, port);
        QCOMPARE(QCoro::waitFor(connectAndAsk(client)), QStringLiteral("code 0"));
        client.disconnect();
    }
};

QTEST_GUILESS_MAIN(TestDealerClientDefaultPort)
#include "tst_DealerClientDefaultPort.moc"
