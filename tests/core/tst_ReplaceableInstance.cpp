#include "core/ReplaceableInstance.h"

#include <QtTest>

namespace {
int g_defaultsMade = 0;

struct Service : ReplaceableInstance<Service> {
    virtual ~Service() = default;
    static std::shared_ptr<Service> makeDefaultInstance() {
        ++g_defaultsMade;
        return std::make_shared<Service>();
    }
};
} // namespace

class TestReplaceableInstance : public QObject {
    Q_OBJECT
private slots:
    // The default is made once, at first use, and comes back by identity after
    // replacements, so a reference taken to it earlier stays valid; exchange
    // hands back what it replaced, nullptr for the default.
    void replaceAndRestore() {
        QVERIFY(!Service::hasInstance());
        Service& real = Service::instance();
        QVERIFY(Service::hasInstance());

        auto fake = std::make_shared<Service>();
        QCOMPARE(Service::exchangeInstance(fake), std::shared_ptr<Service>());
        QCOMPARE(&Service::instance(), fake.get());
        auto other = std::make_shared<Service>();
        QCOMPARE(Service::exchangeInstance(other), fake);

        Service::setInstance(nullptr);
        QVERIFY(!Service::hasInstance());
        QCOMPARE(&Service::instance(), &real);
        QCOMPARE(g_defaultsMade, 1);
    }
};

QTEST_GUILESS_MAIN(TestReplaceableInstance)
#include "tst_ReplaceableInstance.moc"
