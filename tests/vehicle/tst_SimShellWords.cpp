// The simulated vehicle's shell reads lines as sh does, so that a test can see
// how many commands a line the tool sends really becomes.
#include "SimShellWords.h"
#include "SimVehicleFixture.h"
#include "vehicle/AdbClient.h"
#include "vehicle/ProcessRunner.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Each command as its words joined by "·", pipelines by " / " with their operator.
QString shape(const QList<simshell::Pipeline>& pipelines) {
    // Builds one string per pipeline, so that a whole parse can be compared in a single QCOMPARE
    // and a mismatch prints both shapes.
    QStringList parts;
    for (const simshell::Pipeline& p : pipelines) {
        QStringList commands;
        // Joining with a dot rather than a space keeps word boundaries visible: the single word "c
        // d" prints as "c d", while two words would print as "c·d".
        for (const simshell::Command& c : p.commands) commands.append(c.words.join(QStringLiteral("·")));
        // A pipeline with nothing before it gets no prefix, as the first one of a line usually
        // does. "a 1; b 2;" thus gives the parts "a·1" and "; b·2".
        parts.append((p.before.isEmpty() ? QString() : p.before + QLatin1Char(' ')) + commands.join(QStringLiteral(" | ")));
    }
    return parts.join(QStringLiteral(" / "));
}

} // namespace

// Parsing is tested first on plain strings, then together with the quoting, and last through a
// real adb call.
class TestSimShellWords : public QObject {
    Q_OBJECT
private slots:
    void splitsAsShDoes_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // The inner texts the parser must hand to the substitution callback, in order and without
        // their "$( )" or backticks.
        QTest::addColumn<QStringList>("substituted");
        // The closing semicolon adds no third, empty pipeline.
        QTest::newRow("semicolons") << "a 1; b 2;" << "a·1 / ; b·2" << QStringList{};
        // "&&" and "||" each begin a new pipeline, while a single "|" stays inside one: four
        // commands, but three pipelines.
        QTest::newRow("and, or, pipe") << "a && b || c | d" << "a / && b / || c | d" << QStringList{};
        QTest::newRow("single quotes keep everything")
            << "zuv_hardware_client start-ota -f '/tmp/zuv;reboot;.img'"
            << "zuv_hardware_client·start-ota·-f·/tmp/zuv;reboot;.img" << QStringList{};
        // Without the C++ escapes the line reads echo 'zuv'\''x.img'. The quote closes, an escaped
        // quote follows, the quote opens again, and the three pieces form one word.
        QTest::newRow("a quote written '\\''") << "echo 'zuv'\\''x.img'" << "echo·zuv'x.img" << QStringList{};
        // Inside the double quotes "&&" is plain text, and the backslash is removed before a quote
        // or another backslash.
        QTest::newRow("double quotes with escapes") << "echo \"a && \\\"b\\\" \\\\ c\"" << "echo·a && \"b\" \\ c"
                                                    << QStringList{};
        QTest::newRow("backslash outside quotes") << "a\\;b c\\ d" << "a;b·c d" << QStringList{};
        // The same path as in the single-quoted row, now bare: the client receives just /tmp/zuv,
        // and "reboot" and ".img" become commands of their own.
        QTest::newRow("unquoted name becomes three commands")
            << "zuv_hardware_client start-ota -f /tmp/zuv;reboot;.img"
            << "zuv_hardware_client·start-ota·-f·/tmp/zuv / ; reboot / ; .img" << QStringList{};
        // The test's callback returns an empty string, so the word becomes "zuv" + "" + ".img",
        // while the inner command shows up in the third column.
        QTest::newRow("substitution runs unquoted") << "x zuv$(reboot).img" << "x·zuv.img" << QStringList{"reboot"};
        QTest::newRow("substitution runs in double quotes")
            << "x \"zuv`reboot`.img\"" << "x·zuv.img" << QStringList{"reboot"};
        QTest::newRow("no substitution in single quotes") << "x 'zuv$(reboot).img'" << "x·zuv$(reboot).img"
                                                          << QStringList{};
        // Both the "2>" and its target disappear, so /dev/null must not turn up as an argument of
        // ls.
        QTest::newRow("redirection dropped from the words") << "ls /x 2>/dev/null || echo no" << "ls·/x / || echo·no"
                                                            << QStringList{};
        // The empty parts vanish, but the operator in front of "a" is kept, hence "; a" and not
        // "a".
        QTest::newRow("empty parts left out") << " ; ;a" << "; a" << QStringList{};
    }
    void splitsAsShDoes() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QFETCH(QStringList, substituted);
        QStringList ran;
        // Stands in for running the inner command: it notes the text and yields nothing, so the
        // expected words show a gap where the substitution stood.
        const auto substitute = [&ran](const QString& inner) {
            ran.append(inner);
            return QString();
        };
        // The parse inside this comparison is what fills the list of substitutions, so it has to
        // come before the check of that list.
        QCOMPARE(shape(simshell::parse(line, substitute)), expected);
        QCOMPARE(ran, substituted);
    }

    // A round trip: whatever quote() makes of a name, parse() must give back as one unchanged
    // word.
    void quotedWordsComeBackWhole() {
        // The names cover separators, substitution, a single quote and a space. The last one puts
        // two single quotes in a row, backticks inside double quotes and a backslash at the very
        // end, where it could swallow a closing quote.
        for (const QString& name : {QStringLiteral("zuv;reboot;.img"), QStringLiteral("zuv$(reboot).img"),
                                    QStringLiteral("zuv'x.img"), QStringLiteral("zuv x.img"),
                                    QStringLiteral("a'';\"`b`\"\\")}) {
            bool substituted = false;
            const auto substitute = [&substituted](const QString&) {
                substituted = true;
                return QString();
            };
            const QList<simshell::Pipeline> got = simshell::parse("cmd -f " + simshell::quote(name), substitute);
            QCOMPARE(got.size(), 1);
            // The sizes are checked before the indexing below; a failed QCOMPARE leaves the
            // function, so an empty list is not indexed.
            QCOMPARE(got[0].commands.size(), 1);
            QCOMPARE(got[0].commands[0].words, (QStringList{"cmd", "-f", name}));
            QVERIFY(!substituted);
        }
    }

    // Over a real adb call: the journal holds one entry per command the line became.
    void vehicleJournalsEveryCommand() {
        SimVehicle sim;
        SimVehicleSpec car;
        car.serial = QStringLiteral("ZUV-SH1");
        sim.plug(car);
        AdbClient adb(simAdbOptions());
        // echo succeeds, so "&&" runs false; false fails, so "||" runs the second echo. After the
        // semicolon both sides of the pipe run, but just echo d prints. That makes three lines of
        // output from five commands.
        const std::optional<QString> out =
            QCoro::waitFor(adb.shell(QStringLiteral("echo 'a;b' && false || echo \"c\" ; true | echo d")));
        QVERIFY(out);
        QCOMPARE(*out, QStringLiteral("a;b\nc\nd\n"));
        QStringList texts;
        // The journal holds words after quote removal, so 'a;b' appears here as a;b and still
        // counts as one command.
        for (const SimShellCommand& c : sim.shellCommands()) texts.append(c.words.join(QLatin1Char(' ')));
        QCOMPARE(texts, (QStringList{"echo a;b", "false", "echo c", "true", "echo d"}));
        // A pipeline the vehicle knows as a whole still answers.
        const std::optional<QString> top = QCoro::waitFor(adb.shell(QStringLiteral("top -n 1 -b | head -n 5")));
        // The pointer test comes first because a failed call gives an empty optional, which must
        // not be dereferenced.
        QVERIFY(top && top->startsWith(QLatin1String("top - ")));
        process::killAllAndDrain(3s);
    }
};

// No window system is needed: this main creates a QCoreApplication. The moc include after it is
// required because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestSimShellWords)
#include "tst_SimShellWords.moc"
