/*
 * Checks how state changes reach listeners and how a scope owns its objects. A table of cases
 * makes listeners set, subscribe, unsubscribe or throw in the middle of a delivery; the Listeners
 * helper records what each one heard and which state it could read at that moment. A set made
 * during a delivery waits until that delivery is over, so all listeners see the same changes in
 * the same order. Further tests cover a subscription that outlives its notifier, and the creation,
 * lookup and destruction order of objects in a ProviderScope.
 */
#include "core/ProviderScope.h"
#include "core/StateNotifier.h"

#include <QtTest>
#include <map>
#include <new>
#include <stdexcept>

namespace {
struct Counter : ValueNotifier<int> {
    using ValueNotifier<int>::ValueNotifier;
};
// Writes its name into the list when destroyed, which makes the order of destruction visible. It
// keeps only a pointer, so the list must outlive the object.
struct Tracked {
    explicit Tracked(QStringList* log, QString name) : _log(log), _name(std::move(name)) {}
    ~Tracked() { _log->append(_name); }
    QStringList* _log;
    QString _name;
};

// Listeners named A, B, C (subscribed in this order) that write down every
// change they hear as "previous>next" and may react to it.
struct Listeners;
using Reaction = std::function<void(Listeners&, int previous, int next)>;

// The callbacks capture this, so an object must stay where it was built. The notifier is declared
// first and is therefore destroyed last, after the subscriptions to it.
struct Listeners {
    Counter n{0};
    std::map<QString, QStringList> heard;
    std::map<QString, Subscription> subs;
    QList<int> stateAtChanged;
    QStringList stateNotNext; // listeners that read another state() than the change they got

    Listeners() {
        // Notes the state at each changed signal, including changes that listeners cause, so it
        // shows the order in which the states were applied.
        QObject::connect(&n, &NotifierBase::changed, &n, [this] { stateAtChanged << n.state(); });
    }
    void add(const QString& who, Reaction react = {}) {
        // Creates the entry even if nothing is ever heard. A listener dropped before its turn then
        // still appears with an empty list, as the expected maps have it.
        heard[who];
        subs[who] = n.listen([this, who, react](const int& previous, const int& next) {
            heard[who] << QStringLiteral("%1>%2").arg(previous).arg(next);
            // While a change is delivered, state() has to equal its new value. A waiting set
            // applied too early would be caught here, because later listeners would read a state
            // ahead of the change they are given.
            if (n.state() != next) stateNotNext << who;
            // Reacts after recording, so a listener that drops itself or throws has already noted
            // the change.
            if (react) react(*this, previous, next);
        });
    }
    // Ends the subscription but keeps what was heard. It may be called from inside the very
    // callback it removes.
    void drop(const QString& who) { subs[who].reset(); }
};

// Listeners without an entry in reactions only record. The expected lists cover the whole run,
// changes set by listeners included.
struct DeliveryCase {
    const char* name;
    std::map<QString, Reaction> reactions;
    std::map<QString, QStringList> heard; // per listener, after set(1) then set(9)
    QList<int> applied;                   // the states `changed` announced, in order
};

// Limits a reaction to the change to 1. Without that, a listener calling set(2) would react to its
// own change and to the final 9 too.
Reaction onFirst(std::function<void(Listeners&)> act) {
    return [act](Listeners& l, int, int next) {
        if (next == 1) act(l);
    };
}

// The table is built once and lives until the program ends, so tests may keep references into it
// and use its names for their rows.
const std::vector<DeliveryCase>& deliveryCases() {
    const QStringList all{"0>1", "1>9"};
    const QStringList again{"0>1", "1>2", "2>9"};
    static const std::vector<DeliveryCase> cases{
        {"nobody reacts", {}, {{"A", all}, {"B", all}, {"C", all}}, {1, 9}},
        {"a listener sets again",
         {{"B", onFirst([](Listeners& l) { l.n.set(2); })}},
         {{"A", again}, {"B", again}, {"C", again}},
         {1, 2, 9}},
        {"a set from a waiting change's delivery waits too",
         {{"B", [](Listeners& l, int, int next) {
               // Hearing 0>1, B sets 2; hearing 1>2, it sets 3; hearing 2>3, it stops as 3 is not
               // below 3. All of this ends before the outer set(1) returns, so the final change is
               // 3>9.
               if (next < 3) l.n.set(next + 1);
           }}},
         {{"A", {"0>1", "1>2", "2>3", "3>9"}}, {"B", {"0>1", "1>2", "2>3", "3>9"}}, {"C", {"0>1", "1>2", "2>3", "3>9"}}},
         {1, 2, 3, 9}},
        {"two listeners set in one change, first set first",
         {{"A", onFirst([](Listeners& l) { l.n.set(5); })}, {"C", onFirst([](Listeners& l) { l.n.set(6); })}},
         {{"A", {"0>1", "1>5", "5>6", "6>9"}}, {"B", {"0>1", "1>5", "5>6", "6>9"}}, {"C", {"0>1", "1>5", "5>6", "6>9"}}},
         {1, 5, 6, 9}},
        {"a listener unsubscribes itself",
         {{"B", onFirst([](Listeners& l) { l.drop("B"); })}},
         {{"A", all}, {"B", {"0>1"}}, {"C", all}},
         {1, 9}},
        {"a listener unsubscribes a later one before its turn",
         {{"A", onFirst([](Listeners& l) { l.drop("C"); })}},
         {{"A", all}, {"B", all}, {"C", {}}},
         {1, 9}},
        {"a listener unsubscribes an earlier one",
         {{"C", onFirst([](Listeners& l) { l.drop("A"); })}},
         {{"A", {"0>1"}}, {"B", all}, {"C", all}},
         {1, 9}},
        {"a listener subscribes another",
         {{"B", onFirst([](Listeners& l) { l.add("D"); })}},
         {{"A", all}, {"B", all}, {"C", all}, {"D", {"1>9"}}},
         {1, 9}},
        {"a listener subscribes another and sets again",
         {{"B", onFirst([](Listeners& l) {
               // D joins during 0>1 and must not hear that one, but the set that follows is a new
               // change: D starts with 1>2.
               l.add("D");
               l.n.set(2);
           })}},
         {{"A", again}, {"B", again}, {"C", again}, {"D", {"1>2", "2>9"}}},
         {1, 2, 9}},
        {"a listener unsubscribes a later one and sets again",
         {{"A", onFirst([](Listeners& l) {
               // C was subscribed when the change began, but dropping it before its turn means it
               // hears neither this change nor the waiting one.
               l.drop("C");
               l.n.set(2);
           })}},
         {{"A", again}, {"B", again}, {"C", {}}},
         {1, 2, 9}},
        // A listener that throws is skipped: the others, the waiting state and
        // the code that set it go on.
        {"a listener throws after setting again",
         {{"A", onFirst([](Listeners& l) {
               l.n.set(2);
               // Thrown after the set, so the waiting 2 must still be applied and delivered to all
               // three, the thrower included.
               throw std::runtime_error("listener failed");
           })}},
         {{"A", again}, {"B", again}, {"C", again}},
         {1, 2, 9}},
        {"a listener throws at every change",
         {{"B", [](Listeners&, int, int) { throw 42; }}},
         {{"A", all}, {"B", all}, {"C", all}},
         {1, 9}},
    };
    return cases;
}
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
        // No longer heard, so seen keeps its two entries.
        c.set(7);
        QCOMPARE(seen.size(), 2);
    }

    // Every listener hears every change since it subscribed, in order, even
    // when listeners set, subscribe or unsubscribe while a change is delivered.
    void everyListenerHearsEveryChangeInOrder_data() {
        // The column holds an index, because a plain int needs no meta-type registration as
        // DeliveryCase would.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(deliveryCases().size()); ++i) QTest::newRow(deliveryCases()[i].name) << i;
    }
    void everyListenerHearsEveryChangeInOrder() {
        QFETCH(int, row);
        const DeliveryCase& c = deliveryCases()[row];
        Listeners l;
        // The order of subscription is the order of delivery, and cases with an earlier or later
        // listener depend on it.
        for (const QString who : {"A", "B", "C"}) {
            const auto it = c.reactions.find(who);
            l.add(who, it == c.reactions.end() ? Reaction{} : it->second);
        }
        l.n.set(1);
        // By now everything that set(1) set off has been delivered. In the case where B sets 2,
        // this change therefore reads 2>9 and not 1>9.
        l.n.set(9);
        QCOMPARE(l.heard, c.heard);
        QCOMPARE(l.stateAtChanged, c.applied);
        // While a set waits, state() still reads the change being delivered.
        QCOMPARE(l.stateNotNext, QStringList());
    }

    // A subscription that outlives its notifier must not reach whatever lives
    // at that address later: here a new notifier whose first listener has
    // the same id the stale subscription would remove.
    void staleSubscriptionLeavesTheNextNotifierAlone() {
        // Aligned raw storage lets two notifiers be built one after the other at the same address,
        // which ordinary allocation could not promise.
        alignas(Counter) unsigned char storage[sizeof(Counter)];
        Subscription stale;
        auto* first = new (storage) Counter;
        stale = first->listen([](const int&, const int&) {});
        first->~Counter();

        auto* second = new (storage) Counter;
        int heard = 0;
        Subscription live = second->listen([&heard](const int&, const int&) { ++heard; });
        // Has to come while the second notifier is alive and has a listener: a subscription that
        // trusted the address would remove that listener, and heard would stay 0.
        stale.reset();
        second->set(1);
        QCOMPARE(heard, 1);
        // Released by hand before the notifier is destroyed; the variable itself lives until the
        // end of the function.
        live.reset();
        second->~Counter();
    }

    void freshScopeIsCurrentAndDestroysNewestFirst() {
        // Declared outside the scope's block, since the objects write to it while the scope is
        // being destroyed.
        QStringList destroyed;
        ProviderScope& outer = ProviderScope::current();
        {
            ProviderScope scope;
            QCOMPARE(&ProviderScope::current(), &scope);
            auto& a = scope.obtain<Tracked>("a", [&] { return std::make_unique<Tracked>(&destroyed, "a"); });
            // The key is already taken, so the factory must not run. Had it made a second object,
            // "x" would turn up in the destroyed list.
            auto& again = scope.obtain<Tracked>("a", [&] { return std::make_unique<Tracked>(&destroyed, "x"); });
            QCOMPARE(&a, &again);
            scope.obtain<Tracked>("family/1", [&] { return std::make_unique<Tracked>(&destroyed, "b"); });
            // find only looks: an unknown key gives null and creates nothing.
            QVERIFY(scope.find<Tracked>("family/2") == nullptr);
        }
        QCOMPARE(destroyed, (QStringList{"b", "a"}));
        // Destroying the inner scope makes the one before it current again.
        QCOMPARE(&ProviderScope::current(), &outer);
    }
};

QTEST_GUILESS_MAIN(TestProviderScope)
#include "tst_ProviderScope.moc"
