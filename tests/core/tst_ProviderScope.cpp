#include "core/ProviderScope.h"
#include "core/StateNotifier.h"

#include <QtTest>

namespace {
struct Counter : ValueNotifier<int> {
    using ValueNotifier<int>::ValueNotifier;
};
struct Tracked {
    explicit Tracked(QStringList* log, QString name) : _log(log), _name(std::move(name)) {}
    ~Tracked() { _log->append(_name); }
    QStringList* _log;
    QString _name;
};
} // namespace

class TestProviderScope : public QObject {
    Q_OBJECT
private slots:
    void listenersGetPreviousAndNext() {
        Counter c(1);
        QList<QPair<int, int>> seen;
        auto sub = c.listen([&](const int& prev, const int& next) { seen.append({prev, next}); });
        QSignalSpy changed(&c, &NotifierBase::changed);
        c.set(2);
        c.set(5);
        QCOMPARE(seen, (QList<QPair<int, int>>{{1, 2}, {2, 5}}));
        QCOMPARE(changed.count(), 2);
        sub.reset();
        c.set(7);
        QCOMPARE(seen.size(), 2);
    }

    void subscriptionOutlivingNotifierIsHarmless() {
        Subscription sub;
        {
            Counter c;
            sub = c.listen([](const int&, const int&) {});
        }
        sub.reset();
    }

    void freshScopeIsCurrentAndDestroysNewestFirst() {
        QStringList destroyed;
        ProviderScope& outer = ProviderScope::current();
        {
            ProviderScope scope;
            QCOMPARE(&ProviderScope::current(), &scope);
            auto& a = scope.obtain<Tracked>("a", [&] { return std::make_unique<Tracked>(&destroyed, "a"); });
            auto& again = scope.obtain<Tracked>("a", [&] { return std::make_unique<Tracked>(&destroyed, "x"); });
            QCOMPARE(&a, &again);
            scope.obtain<Tracked>("family/1", [&] { return std::make_unique<Tracked>(&destroyed, "b"); });
            QVERIFY(scope.find<Tracked>("family/2") == nullptr);
        }
        QCOMPARE(destroyed, (QStringList{"b", "a"}));
        QCOMPARE(&ProviderScope::current(), &outer);
    }
};

QTEST_GUILESS_MAIN(TestProviderScope)
#include "tst_ProviderScope.moc"
