// What the compiler makes of a value built inside a co_await expression and
// handed to a coroutine: every T made is destroyed exactly once, whether the
// callee suspends or not. g++ 12 destroyed the inner temporary of a
// brace-initialised record twice (made 2, destroyed 3); the code names such a
// record first and moves it in, and this test keeps the compiler honest.
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

int madeTs = 0; // every T constructed, copies and moves too
int destroyedTs = 0;

// Holds its value on the heap, so that a second destruction is also a double
// free under AddressSanitizer.
struct T {
    std::unique_ptr<int> value = std::make_unique<int>(7);
    T() { ++madeTs; }
    T(const T& other) : value(std::make_unique<int>(*other.value)) { ++madeTs; }
    T(T&& other) noexcept : value(std::move(other.value)) { ++madeTs; }
    T& operator=(const T&) = delete;
    T& operator=(T&&) = delete;
    ~T() { ++destroyedTs; }
    int get() const { return value ? *value : -1; }
};

struct Agg {
    T t;
};

struct Pair {
    int n;
    T t;
};

QCoro::Task<int> takesAgg(Agg a, bool suspend) {
    if (suspend) co_await QCoro::sleepFor(1ms);
    co_return a.t.get();
}

QCoro::Task<int> takesPair(Pair p, bool suspend) {
    if (suspend) co_await QCoro::sleepFor(1ms);
    co_return p.n + p.t.get();
}

enum class Form { aggTemporary, bracedList, namedLocalMoved, namedPairMoved };

// The forms under test are written out here on purpose.
QCoro::Task<int> caller(Form form, bool suspend) {
    switch (form) {
    case Form::aggTemporary:
        co_return co_await takesAgg(Agg{T{}}, suspend); // coroutine-lint: on purpose
    case Form::bracedList:
        co_return co_await takesPair({1, T{}}, suspend); // coroutine-lint: on purpose
    case Form::namedLocalMoved: {
        Agg a{T{}};
        co_return co_await takesAgg(std::move(a), suspend);
    }
    case Form::namedPairMoved: {
        Pair p{1, T{}};
        co_return co_await takesPair(std::move(p), suspend);
    }
    }
    co_return -1;
}

} // namespace

Q_DECLARE_METATYPE(Form)

class TestCoroutineTemporaries : public QObject {
    Q_OBJECT
private slots:
    void everyValueDestroyedOnce_data() {
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("suspend");
        QTest::addColumn<int>("result");
        for (const bool suspend : {false, true}) {
            const char* how = suspend ? "callee suspends" : "callee runs through";
            QTest::addRow("co_await f(Agg{T{}}), %s", how) << Form::aggTemporary << suspend << 7;
            QTest::addRow("co_await f({1, T{}}), %s", how) << Form::bracedList << suspend << 8;
            QTest::addRow("named Agg moved in, %s", how) << Form::namedLocalMoved << suspend << 7;
            QTest::addRow("named {1, T{}} moved in, %s", how) << Form::namedPairMoved << suspend << 8;
        }
    }
    void everyValueDestroyedOnce() {
        QFETCH(Form, form);
        QFETCH(bool, suspend);
        QFETCH(int, result);
        madeTs = destroyedTs = 0;
        QCOMPARE(QCoro::waitFor(caller(form, suspend)), result);
        QVERIFY(madeTs > 0);
        QCOMPARE(destroyedTs, madeTs);
    }
};

QTEST_GUILESS_MAIN(TestCoroutineTemporaries)
#include "tst_CoroutineTemporaries.moc"
