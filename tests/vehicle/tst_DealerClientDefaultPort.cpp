#include "SimVehicle.h"
#include "core/ProviderScope.h"
#include "vehicle/DealerClient.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QtTest>

// The process-wide client on the real port 55556 (RESOURCE_LOCK port55556).
class TestDealerClientDefaultPort : public QObject {
    Q_OBJECT
private slots:
    void talksToPort55556() {
        {
            // The lock orders this run's tests only; another program on the
            // machine may hold the port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 55556)) QSKIP("port 55556 is held by another program");
        }
        SimVehicle sim;
        SimVehicleSpec vehicleSpec;
        vehicleSpec.dealerPort = 55556;
        QCOMPARE(sim.plug(vehicleSpec), quint16(55556));
        ProviderScope scope;
        DealerClient& client = DealerClient::instance();
        QCOMPARE(&DealerClient::instance(), &client);
        QCOMPARE(client.options().port, quint16(55556));
        auto run = [&client]() -> QCoro::Task<qint64> {
            co_await client.connect();
            const DealerResponse r = co_await client.request(QStringLiteral("get_speed"));
            co_return r.code;
        };
        QCOMPARE(QCoro::waitFor(run()), qint64(0));
        client.disconnect();
    }
};

QTEST_GUILESS_MAIN(TestDealerClientDefaultPort)
#include "tst_DealerClientDefaultPort.moc"
