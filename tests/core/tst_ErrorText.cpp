/*
 * Checks the wordings that errortext makes from one failure. Each data row carries a stored
 * exception and the text expected from every form; text() reads the stored pointer first, then
 * rethrows it and reads the caught std::exception. The rows set plain, dealer, cloud and shell
 * errors side by side, because the forms differ in which of these get a prefix and which prefix it
 * is.
 */
#include "cloud/ZuvApi.h"
#include "core/ErrorText.h"
#include "vehicle/DealerClient.h"
#include "vehicle/ShellSession.h"

#include <QtTest>
#include <stdexcept>

// Test data travels in QVariant, so Qt's meta-type system has to know the type before addColumn
// and QFETCH use it. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {
// Throwing by value and catching with an ellipsis keeps the concrete type E, which the forms tell
// apart, and also works for a type such as int. The returned pointer keeps the exception object
// alive until text() rethrows it.
template <typename E>
std::exception_ptr thrown(E e) {
    try {
        throw e;
    } catch (...) { return std::current_exception(); }
}
} // namespace

class TestErrorText : public QObject {
    Q_OBJECT

private slots:
    // One failure per row, read in each form; a row with no standard
    // exception (null, a thrown int) has only the rethrown form.
    void text_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("prefixed");
        // Parts from "prefixed" only for the two shell errors: there it names ShellSessionError or
        // TimeoutException where "prefixed" says Exception.
        QTest::addColumn<QString>("withShellKind");
        QTest::addColumn<QString>("full");
        // Parts from "withoutPrefix" in a single row, the ZuvApiBusinessError: "shown" keeps its
        // leading "Exception: " and "withoutPrefix" takes it off.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("withoutPrefix");
        const QString busy = QStringLiteral("code=3 busy");
        QTest::newRow("plain exception") << thrown(std::runtime_error("code=3 busy")) << busy << "Exception: " + busy
                                         << "Exception: " + busy << busy << busy << busy;
        // The prefix is added without looking at the words, so it appears twice in two forms. The
        // last two forms strip it once.
        QTest::newRow("words that already say Exception")
            << thrown(std::runtime_error("Exception: 连接已断开")) << "Exception: 连接已断开"
            << "Exception: Exception: 连接已断开" << "Exception: Exception: 连接已断开" << "Exception: 连接已断开"
            << "连接已断开" << "连接已断开";
        QTest::newRow("dealer time-out") << thrown(DealerTimeoutError("命令 get_speed 响应超时"))
                                         << "命令 get_speed 响应超时"
                                         << "TimeoutException: 命令 get_speed 响应超时"
                                         << "TimeoutException: 命令 get_speed 响应超时"
                                         << "命令 get_speed 响应超时" << "命令 get_speed 响应超时"
                                         << "命令 get_speed 响应超时";
        // "full" puts a prefix before a cloud error, though it leaves the plain, dealer and shell
        // errors as they are.
        QTest::newRow("cloud error") << thrown(ZuvApiError(QStringLiteral("车辆不存在"))) << "车辆不存在"
                                     << "Exception: 车辆不存在" << "Exception: 车辆不存在" << "Exception: 车辆不存在"
                                     << "车辆不存在" << "车辆不存在";
        // The cloud's message is shown whole, even when it reads like the prefix.
        QTest::newRow("cloud error in the prefix's words")
            << thrown(ZuvApiBusinessError(QStringLiteral("Exception: 余额不足"))) << "Exception: 余额不足"
            << "Exception: Exception: 余额不足" << "Exception: Exception: 余额不足"
            << "Exception: Exception: 余额不足" << "Exception: 余额不足" << "余额不足";
        QTest::newRow("shell session error") << thrown(ShellSessionError("shell 已关闭")) << "shell 已关闭"
                                             << "Exception: shell 已关闭" << "ShellSessionError: shell 已关闭"
                                             << "shell 已关闭" << "shell 已关闭" << "shell 已关闭";
        QTest::newRow("shell time-out") << thrown(ShellTimeoutError("等待输出超时")) << "等待输出超时"
                                        << "Exception: 等待输出超时" << "TimeoutException: 等待输出超时"
                                        << "等待输出超时" << "等待输出超时" << "等待输出超时";
        // The byte e9 opens a longer UTF-8 sequence, but a space follows, so that one byte becomes
        // U+FFFD and the " ok" after it survives.
        const QString bad = QStringLiteral("caf") + QChar(0xFFFD) + QStringLiteral(" ok");
        QTest::newRow("what() not UTF-8") << thrown(std::runtime_error("caf\xe9 ok")) << bad << "Exception: " + bad
                                          << "Exception: " + bad << bad << bad << bad;
        // The blank columns are placeholders. text() compares them only inside its std::exception
        // handler, which this row never enters.
        QTest::newRow("no exception") << std::exception_ptr() << "unknown error" << QString() << QString() << QString()
                                      << QString() << QString();
        QTest::newRow("not a std::exception")
            << thrown(42) << "unknown error" << QString() << QString() << QString() << QString() << QString();
    }
    void text() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, what);
        QCOMPARE(errortext::what(error), what);
        try {
            // Rethrowing a null exception_ptr is undefined behaviour, so the null row ends after
            // the pointer check above.
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // The overload for a caught exception must give the same text as the one for the
            // stored pointer.
            QCOMPARE(errortext::what(e), what);
            QFETCH(QString, prefixed);
            QFETCH(QString, withShellKind);
            QFETCH(QString, full);
            QFETCH(QString, shown);
            QFETCH(QString, withoutPrefix);
            QCOMPARE(errortext::prefixed(e), prefixed);
            QCOMPARE(errortext::withShellKind(e), withShellKind);
            QCOMPARE(errortext::full(e), full);
            QCOMPARE(errortext::shown(e), shown);
            QCOMPARE(errortext::withoutPrefix(e), withoutPrefix);
        } catch (...) {}
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_ErrorText.moc"
