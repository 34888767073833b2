// Cloud texts that try to forge log lines, through the real calls and the
// real log file: each stays inside its own stamped line, its control
// characters and direction overrides escaped, and the log packaging still
// trims such a file by the true stamps.
#include "CloudFixture.h"
#include "cloud/ZuvApi.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/Paths.h"
#include "core/SimpleLogger.h"
#include "diagnostics/PcLogFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kForgedStamp = QStringLiteral("[2026-01-01T00:00:00.000000]");
// A stamped line of its own, a terminal escape, a bell and a right-to-left override.
QString forged(const QString& tag) {
    return QStringLiteral("\n") + kForgedStamp + QStringLiteral(" [INFO] [Auth] 登录成功: forged-") + tag +
           QStringLiteral("\x1b[2J\a\u202Eevil\u2066x\u2069\r\n");
}

const QString kProxy = SimCloud::proxyPath;

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<cannot read ") + path + QStringLiteral(">")};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Every character that could break a line or turn text around.
bool hasRawControl(const QString& line) {
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029 || (u >= 0x202a && u <= 0x202e) ||
            (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

} // namespace

class TestLogForgedTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;
    std::unique_ptr<RootedPaths> _paths;

private slots:
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        _paths = std::make_unique<RootedPaths>(_tmp->path());
        SimpleLogger::resetForTest();
        SimpleLogger::setPaths(_paths.get());
        SimpleLogger::setConsoleSink([](const QString&) {});
        QCoro::waitFor(SimpleLogger::init());
        QVERIFY(!SimpleLogger::currentFile().isEmpty());
    }
    void cleanup() { SimpleLogger::resetForTest(); }

    void forgedCloudTextsStayInTheirLines() {
        CloudFixture f;
        // A pasted e-mail and a login reply of HTTP 500 in plain text.
        f.cloud.scriptReply("POST", SimCloud::loginPath, SimReply::text(forged("login-body").toUtf8(), 500));
        const auto refused = QCoro::waitFor(f.auth.login(QStringLiteral("a@b.c") + forged("email"), DealerEnvType::prod, "pw"));
        QCOMPARE(refused, std::optional<QString>(QStringLiteral("loginErrNetworkError")));

        QVERIFY(f.loginDemo());
        ZuvApi api{&f.auth};
        // Business errors: the search's message, the package details' message.
        f.cloud.scriptReply("GET", kProxy + "/sapi/v1/trevim/trevim_sn_list",
                            SimReply::json(json::dump(Json{{"code", "E1"}, {"msg", forged("search-msg").toStdString()}})));
        QVERIFY(awaitError<ZuvApiError>(api.searchTrevimSn("A1B2")).has_value());
        f.cloud.scriptReply("GET", kProxy + "/sapi/v1/dapp/ota_pkg_info",
                            SimReply::json(json::dump(Json{{"code", 3}, {"msg", forged("pkg-msg").toStdString()}})));
        QCOMPARE(QCoro::waitFor(api.getOtaPkgInfo("pkg-1")), std::optional<Json>());

        const QStringList lines = fileLines(SimpleLogger::currentFile());
        const QRegularExpression stamped(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?\] \[(INFO|DEBUG|WARN|ERROR)\] )"));
        QStringList marked;
        for (const QString& line : lines) {
            QVERIFY2(!hasRawControl(line), qPrintable(SimpleLogger::oneLine(line)));
            QVERIFY2(!line.startsWith(kForgedStamp), qPrintable(line));
            // A line is stamped, an error's details, a banner, or a continuation
            // line the tool itself asked for (indented).
            QVERIFY2(stamped.match(line).hasMatch() || line.startsWith("  ") || line.startsWith("=== "), qPrintable(line));
            if (line.contains("forged-")) marked << line;
        }
        for (const QString tag : {"login-body", "email", "search-msg", "pkg-msg"}) {
            // (A business message is trimmed first: its outer line breaks go.)
            const QString escaped = kForgedStamp + " [INFO] [Auth] 登录成功: forged-" + tag +
                                    "\\u001b[2J\\u0007\\u202eevil\\u2066x\\u2069";
            int found = 0;
            for (const QString& line : marked) found += line.count(escaped);
            QVERIFY2(found >= 1, qPrintable(QString(tag) + " not found escaped in:\n" + marked.join('\n')));
        }
        // The e-mail is written once, inside the login line.
        QCOMPARE(marked.filter(QRegularExpression(R"(\] \[INFO\] \[Auth\] 登录: a@b\.c\\n)")).size(), 1);

        // The log packaging goes by the true stamps: a window around the
        // forged stamp keeps nothing, one around now keeps every line.
        const QString copies = _tmp->path() + "/copies";
        const qint64 forgedAt = Clock::fromLocal(QDateTime(QDate(2026, 1, 1), QTime(0, 0))).time_since_epoch().count();
        const TrimResult none = trimLogFile(SimpleLogger::currentFile(), LogWindow{forgedAt - 3600000000LL, forgedAt + 3600000000LL}, copies, 1);
        QVERIFY(!none.entry.has_value());
        const qint64 now = Clock::instance().nowMicros();
        const TrimResult all = trimLogFile(SimpleLogger::currentFile(), LogWindow{now - 3600000000LL, now + 3600000000LL}, copies, 2);
        QVERIFY(all.entry.has_value());
        QCOMPARE(all.linesRead, qint64(lines.size()));
        // Only the start banner, before the first stamp, is left out.
        QCOMPARE(all.linesKept, qint64(lines.size() - 1));
        QCOMPARE(fileLines(all.entry->file), lines.mid(1));
    }
};

QTEST_GUILESS_MAIN(TestLogForgedTexts)
#include "tst_LogForgedTexts.moc"
