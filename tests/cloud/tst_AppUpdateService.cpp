/*
 * Covers the update service from its plain helpers (version order, file names, allowed addresses,
 * the skip period) to a real download and installer start. Downloads come from a small local HTTP
 * server whose pace a test can set. infoFor() describes an offer that matches the server's body,
 * and a failure test then spoils one part of it. Throwing tasks go through outcomeOf() or
 * errorOf() before they are waited for. Tests reach the service through service(), which puts
 * their own preferences, clock and paths into it.
 */
#include "cloud/AppUpdateService.h"
#include "cloud/AppVersionService.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/ProviderScope.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

namespace {
// Serves one body with a Content-Length, in chunks on a timer, so a test can
// watch the progress and cancel in the middle; stall keeps the rest back.
class ChunkServer : public QObject {
public:
    // Read again at each timer tick, so it must stay unchanged while a reply is being sent.
    QByteArray body;
    int status = 200;
    // With these defaults 200000 bytes take 49 ticks of 5 ms, about a quarter of a second.
    int chunk = 4096;
    int intervalMs = 5;
    int stallAfterChunks = 0; // > 0: keep the rest back after that many chunks
    // Counts requests that were answered, so 0 means the client never got as far as asking.
    int requests = 0;

    ChunkServer() {
        // Port 0 lets the system pick a free port; url() reads the chosen one back.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A blank line ends the request's headers. The property marks the socket as
                    // answered, so more incoming data does not start a second reply on it.
                    if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool()) return;
                    s->setProperty("answered", true);
                    ++requests;
                    // The length is that of the whole body even when the reply will stall. The
                    // client therefore knows the total and keeps waiting for the rest.
                    s->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
                    auto* t = new QTimer(s);
                    // Both counters outlive this handler and are shared by the timer's calls.
                    auto sent = std::make_shared<int>(0);
                    auto chunks = std::make_shared<int>(0);
                    connect(t, &QTimer::timeout, s, [this, s, t, sent, chunks] {
                        ++*chunks;
                        // mid() stops at the end of the body. For 200000 bytes the last tick
                        // starts at 196608 and sends the remaining 3392.
                        const QByteArray part = body.mid(*sent, chunk);
                        s->write(part);
                        *sent += int(part.size());
                        // Tested before the stall, so a body that ends exactly on the stalling
                        // chunk still finishes. An empty body closes on the first tick.
                        if (*sent >= body.size()) {
                            t->stop();
                            s->disconnectFromHost();
                        } else if (stallAfterChunks > 0 && *chunks >= stallAfterChunks) {
                            // Only the timer stops. The connection stays open, so the client sees
                            // a silent server and not a broken transfer.
                            t->stop();
                        }
                    });
                    t->start(intervalMs);
                });
            }
        });
    }
    QString url(const QString& path = "/installer.exe") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }

private:
    QTcpServer _server;
};

QByteArray someBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    // The bytes run 7, 38, 69 and so on, wrapping at 256. As 31 is odd, 256 steps visit each byte
    // value once, including zero and line breaks, so a transfer that altered such bytes would be
    // noticed.
    for (int i = 0; i < n; ++i) b[i] = char(i * 31 + 7);
    return b;
}

// QCoro::waitFor hangs on a task that throws: the outcome comes back as a value.
struct Outcome {
    QString value;
    QString error;
};
// The task is taken by value, so this coroutine owns it until the await is over.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<QString> task) {
    try {
        QString value = co_await task; // not inside the braces: g++ 12 destroys that temporary twice
        co_return Outcome{value, {}};
    } catch (const std::exception& e) {
        co_return Outcome{{}, QString::fromUtf8(e.what())};
    }
}
QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> task) {
    try {
        co_await task;
        co_return Outcome{};
    } catch (const std::exception& e) {
        co_return Outcome{{}, QString::fromUtf8(e.what())};
    }
}
QString errorOf(QCoro::Task<QString> task) { return QCoro::waitFor(outcomeOf(std::move(task))).error; }
QString errorOf(QCoro::Task<void> task) { return QCoro::waitFor(outcomeOf(std::move(task))).error; }
} // namespace

class TestAppUpdateService : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Destroying it ends the service. The seams hold raw pointers to the three objects below, so
    // those must still exist at that moment.
    std::unique_ptr<ProviderScope> scope;
    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<RootedPaths> paths;

    // The service belongs to the current scope and a new scope brings a new one, so the seams are
    // filled in on each call. Doing it again within one test sets the same pointers.
    AppUpdateService& service() {
        AppUpdateService& s = appUpdateService();
        s.seams().preferences = prefs.get();
        s.seams().clock = clock.get();
        s.seams().paths = paths.get();
        return s;
    }
    // The size and the MD5 are taken from the given body, so an unchanged offer passes the check
    // after the download.
    AppUpdateInfo infoFor(const ChunkServer& server, const QByteArray& body) {
        AppUpdateInfo info;
        info.latestVersion = "1.3.0";
        info.currentVersion = "1.2.0";
        info.downloadUrl = server.url() + "?platform=windows";
        info.winFileSize = body.size();
        info.winFileMd5 = crypto::md5Hex(body).toUpper(); // upper case matches too
        return info;
    }
    QStringList updateFolderFiles() {
        // Hidden files are listed as well, so a leftover starting with a dot is not missed. A
        // folder that does not exist gives an empty list.
        return QDir(service().updateFolder()).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        scope = std::make_unique<ProviderScope>();
        prefs = std::make_shared<MemoryPreferences>();
        clock = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::microseconds(1700000000000000LL)));
        paths = std::make_shared<RootedPaths>(dir->path());
    }
    // Only the scope goes here. Preferences, clock and paths stay until the next init replaces
    // them, by which time the service is gone.
    void cleanup() { scope.reset(); }

    void versionComparison_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch up") << "1.2.3" << "1.2.4" << true;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << false;
        QTest::newRow("prefix and build") << "V1.2.3" << "1.2.3+45" << false;
        // Compared as text, "1.10.0" would sort before "1.9.9" and an update would be offered. As
        // numbers 10 is above 9, so there is none.
        QTest::newRow("numeric not text") << "1.10.0" << "1.9.9" << false;
        QTest::newRow("missing part") << "1.2" << "1.2.0" << false;
        QTest::newRow("suffix") << "1.2.3-beta" << "1.2.4" << true;
        QTest::newRow("fourth part ignored") << "1.2.3.9" << "1.2.4" << true;
        // An empty version ranks below 0.0.1, so any real release is newer than it, while an empty
        // latest version is never an update.
        QTest::newRow("empty current") << "" << "0.0.1" << true;
        QTest::newRow("empty latest") << "1.0.0" << "" << false;
        QTest::newRow("major down") << "2.0.0" << "1.99.99" << false;
    }
    void versionComparison() {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(current, latest), newer);
    }

    void textsAndNames() {
        QCOMPARE(stripVersionPrefix("v1.2"), QString("1.2"));
        QCOMPARE(stripVersionPrefix("V1.2"), QString("1.2"));
        // Only one leading letter is taken off.
        QCOMPARE(stripVersionPrefix("vv1"), QString("v1"));
        QCOMPARE(stripVersionPrefix("1.2"), QString("1.2"));
        AppUpdateInfo info;
        info.latestVersion = "1.3.0";
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName = "";
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName = "Setup_1.3.exe";
        QCOMPARE(installerFileName(info), QString("Setup_1.3.exe"));
        // Both kinds of slash separate folders, whatever system the test runs on, and only the
        // last piece is kept.
        info.winFileName = "..\\..\\Windows\\evil.exe";
        QCOMPARE(installerFileName(info), QString("evil.exe"));
        // The last piece here is ".bashrc". A name starting with a dot is not used, and the name
        // built from the version takes its place.
        info.winFileName = "../../.bashrc";
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName = "setup.exe/..";
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName = "C:evil.exe"; // relative to drive C's current folder
        QCOMPARE(installerFileName(info), QString("evil.exe"));
        // Unlike the drive prefix above, this colon comes after the name, so the whole name is
        // given up.
        info.winFileName = "setup.exe:hidden"; // a stream of the file
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName = "set\nup.exe";
        QCOMPARE(installerFileName(info), QString("Dravenly_1.3.0.exe"));
        info.winFileName.reset();
        // The built name contains the version, so that is cleaned too: each slash, backslash and
        // colon becomes an underscore, while the dots stay because they no longer stand between
        // separators.
        info.latestVersion = "../../x\\..\\C:evil";
        QCOMPARE(installerFileName(info), QString("Dravenly_.._.._x_.._C_evil.exe"));
        QVERIFY(isAllowedDownloadUrl("https://cdn.example.com/a.exe?platform=windows"));
        // Plain HTTP is accepted for the machine itself, in its IPv4, named and IPv6 forms. The
        // local test server relies on this.
        QVERIFY(isAllowedDownloadUrl("http://127.0.0.1:8080/a.exe"));
        QVERIFY(isAllowedDownloadUrl("http://localhost/a.exe"));
        QVERIFY(isAllowedDownloadUrl("http://[::1]/a.exe"));
        QVERIFY(!isAllowedDownloadUrl("http://cdn.example.com/a.exe"));
        // The host only begins like the loopback address, so the whole host has to be compared and
        // not its start.
        QVERIFY(!isAllowedDownloadUrl("http://127.0.0.1.evil.com/a.exe"));
        QVERIFY(!isAllowedDownloadUrl("file:///tmp/a.exe"));
        // A loopback host does not help when the scheme is neither HTTP nor HTTPS.
        QVERIFY(!isAllowedDownloadUrl("ftp://127.0.0.1/a.exe"));
    }

    void skipIsQuietForSevenDays() {
        const qint64 day = 86400000000LL;
        const qint64 now = 1700000000000000LL;
        QVERIFY(isSkipStillActive((now - 6 * day) / 1000, now));
        // The skip time is in milliseconds and now in microseconds. Seven days back is
        // 1699395200000 ms, which is already over; one millisecond later, in the next line, is
        // still quiet.
        QVERIFY(!isSkipStillActive((now - 7 * day) / 1000, now));
        QVERIFY(isSkipStillActive((now - 7 * day) / 1000 + 1, now));
        QVERIFY(isSkipStillActive((now + day) / 1000, now)); // a skip in the future counts as recent
        QVERIFY(!isSkipStillActive(std::nullopt, now));
    }

    // The stored time is read back from a file anyone can edit.
    void skipTimeBeyondRange_data() {
        QTest::addColumn<qint64>("skippedAtMs");
        QTest::addColumn<qint64>("nowMicros");
        QTest::addColumn<bool>("active");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        const qint64 now = 1700000000000000LL;
        QTest::newRow("largest time: future") << max << now << true;
        // This is 9223372036854776 ms. Times 1000 it passes the largest qint64 by 193, so a plain
        // conversion to microseconds would overflow.
        QTest::newRow("just beyond microseconds: future") << max / 1000 + 1 << now << true;
        QTest::newRow("smallest time: past") << min << now << false;
        QTest::newRow("just below microseconds: past") << min / 1000 - 1 << now << false;
        // The time itself still fits in microseconds, but now minus that time is about 9.225e18,
        // above the qint64 limit of about 9.223e18.
        QTest::newRow("far past, difference beyond range") << min / 1000 << now << false;
        QTest::newRow("far future, now far back") << max / 1000 << -now << true;
        // The skip lies 192 µs before the earliest now there is. It cannot be written in
        // microseconds, yet it is recent and has to count as active.
        QTest::newRow("beyond microseconds, just before the earliest now") << min / 1000 - 1 << min << true;
        // The difference is 999 µs, which is less than one stored millisecond.
        QTest::newRow("a millisecond within the microseconds of now") << now / 1000 << now + 999 << true;
        // Near the earliest time there is: 7 days and 384 µs before, then 7 days less 616 µs.
        QTest::newRow("just beyond 7 days, at the bottom") << -9223372036854777LL << -9223371432054776616LL << false;
        QTest::newRow("just within 7 days, at the bottom") << -9223372036854776LL << -9223371432054776616LL << true;
    }
    void skipTimeBeyondRange() {
        QFETCH(qint64, skippedAtMs);
        QFETCH(qint64, nowMicros);
        QFETCH(bool, active);
        QCOMPARE(isSkipStillActive(skippedAtMs, nowMicros), active);
    }

    void skipVersionStoresVersionAndMilliseconds() {
        service().skipVersion("1.3.0");
        QCOMPARE(prefs->getString("app_update_skipped_version"), std::optional<QString>("1.3.0"));
        // The clock's 1700000000000000 µs are stored as milliseconds, the unit isSkipStillActive()
        // expects.
        QCOMPARE(prefs->getInt("app_update_skipped_at"), std::optional<qint64>(1700000000000LL));
    }

    void versionDisplayText() {
        QCOMPARE((AppVersionInfo{"1.2.0", "0cb4e0de"}).displayText(), QString("v1.2.0 (0cb4e0de)"));
        // The build text is trimmed before it is judged; "unknown" and blank both leave the
        // brackets out.
        QCOMPARE((AppVersionInfo{"1.2.0", " unknown "}).displayText(), QString("v1.2.0"));
        QCOMPARE((AppVersionInfo{"1.2.0", "  "}).displayText(), QString("v1.2.0"));
        AppVersionService v("1.2.0");
        // The service was given only the version, so load() is what adds the build text.
        QCOMPARE(QCoro::waitFor(v.load()).displayText(), QString("v1.2.0 (0cb4e0de)"));
    }

    void downloadReportsProgressVerifiesAndRenames() {
        ChunkServer server;
        server.body = someBytes(200000);
        AppUpdateInfo info = infoFor(server, server.body);
        QList<std::tuple<double, qint64, qint64>> reports;
        // The fourth value is not kept. The lambda writes to a local by reference, which holds
        // because waitFor returns only when the download is over.
        auto onProgress = [&](double p, qint64 r, qint64 t, double) { reports.append({p, r, t}); };
        const QString path = QCoro::waitFor(outcomeOf(service().downloadInstaller(info, onProgress))).value;
        QCOMPARE(path, service().updateFolder() + "/Dravenly_1.3.0.exe");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), server.body);
        // The finished installer is the only file left, so the partial file was renamed and not
        // copied.
        QCOMPARE(updateFolderFiles(), QStringList{"Dravenly_1.3.0.exe"});
        QVERIFY(reports.size() >= 2);
        QCOMPARE(std::get<1>(reports.last()), qint64(server.body.size()));
        QCOMPARE(std::get<2>(reports.last()), qint64(server.body.size()));
        // Exactly 1.0, as the last report has received equal to total: 200000 of 200000.
        QCOMPARE(std::get<0>(reports.last()), 1.0);
    }

    void staleParialIsReplacedAndFileNameFromCloud() {
        ChunkServer server;
        server.body = someBytes(5000);
        AppUpdateInfo info = infoFor(server, server.body);
        info.winFileName = "Dravenly_Setup_1.3.0.exe";
        QDir().mkpath(service().updateFolder());
        // The partial file is named after the installer with ".part" added. The junk has to sit
        // under exactly that name to be in the way.
        QFile stale(service().updateFolder() + "/Dravenly_Setup_1.3.0.exe.part");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old junk that is longer than nothing");
        stale.close();
        const QString path = QCoro::waitFor(outcomeOf(service().downloadInstaller(info, {}))).value;
        QVERIFY(path.endsWith("/Dravenly_Setup_1.3.0.exe"));
        // Exactly 5000 bytes: the download did not append to the junk it found.
        QCOMPARE(QFileInfo(path).size(), qint64(5000));
        QCOMPARE(updateFolderFiles(), QStringList{"Dravenly_Setup_1.3.0.exe"});
    }

    void md5MismatchDeletesTheFile() {
        ChunkServer server;
        server.body = someBytes(10000);
        AppUpdateInfo info = infoFor(server, server.body);
        // The size still matches, so only the checksum can reject the file.
        info.winFileMd5 = crypto::md5Hex("something else");
        QString error = errorOf(service().downloadInstaller(info, {}));
        QCOMPARE(error, QString("MD5 校验失败，文件可能已损坏，请重新下载"));
        QVERIFY(updateFolderFiles().isEmpty());
    }

    // An empty url keeps the server's own address. An empty md5 becomes no value at all, while the
    // two blanks are passed on as they are.
    void refusedBeforeFetching_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QString>("error");
        QTest::newRow("no md5") << "" << "" << "更新信息缺少 MD5 校验值，无法验证安装包，已停止下载";
        QTest::newRow("blank md5") << "" << "  " << "更新信息缺少 MD5 校验值，无法验证安装包，已停止下载";
        // A checksum is given here so that its absence cannot be the reason for the refusal.
        QTest::newRow("plain http") << "http://updates.example.com/a.exe?platform=windows" << "abc"
                                    << "下载地址不安全（必须使用 HTTPS），已停止下载";
    }
    void refusedBeforeFetching() {
        QFETCH(QString, url);
        QFETCH(QString, md5);
        QFETCH(QString, error);
        ChunkServer server;
        server.body = someBytes(100);
        AppUpdateInfo info = infoFor(server, server.body);
        if (!url.isEmpty()) info.downloadUrl = url;
        info.winFileMd5 = md5.isEmpty() ? std::nullopt : std::optional<QString>(md5);
        QString got = errorOf(service().downloadInstaller(info, {}));
        QCOMPARE(got, error);
        QCOMPARE(server.requests, 0);
    }

    void httpFailureGivesTheNetworkText() {
        ChunkServer server;
        server.status = 404;
        // The offer's size and MD5 are made from this very text, so only status 404 can make the
        // download fail.
        server.body = "not here";
        AppUpdateInfo info = infoFor(server, server.body);
        QString error = errorOf(service().downloadInstaller(info, {}));
        QCOMPARE(error, QString("下载失败，请检查网络后重试"));
        QVERIFY(updateFolderFiles().isEmpty());

        info.downloadUrl = "http://127.0.0.1:1/nothing.exe"; // nobody listens
        error = errorOf(service().downloadInstaller(info, {}));
        QCOMPARE(error, QString("下载失败，请检查网络后重试"));
    }

    void cancelLeavesNoPartialFile() {
        ChunkServer server;
        server.body = someBytes(100000);
        // Qt holds back progress signals closer than 100 ms to the previous one.
        server.stallAfterChunks = 3;
        // Three chunks are 12288 of 100000 bytes, so the download cannot complete before it is
        // cancelled.
        server.intervalMs = 150;
        AppUpdateInfo info = infoFor(server, server.body);
        AppUpdateService& s = service();
        bool sawProgress = false;
        auto onProgress = [&](double, qint64, qint64, double) {
            if (!sawProgress) {
                sawProgress = true;
                // Cancelling waits for the next turn of the event loop, so the progress callback
                // has returned before the download is torn down. The flag keeps later reports from
                // cancelling again.
                QTimer::singleShot(0, &s, [&s] { s.cancelDownload(); });
            }
        };
        QString error = errorOf(s.downloadInstaller(info, onProgress));
        QVERIFY(sawProgress);
        QCOMPARE(error, QString("下载已取消"));
        QVERIFY(updateFolderFiles().isEmpty());
    }

    void serviceGoneMidDownloadEndsTheDownload() {
        ChunkServer server;
        server.body = someBytes(100000);
        server.stallAfterChunks = 3;
        server.intervalMs = 150; // Qt holds back progress signals closer than 100 ms
        AppUpdateInfo info = infoFor(server, server.body);
        bool sawProgress = false;
        auto onProgress = [&](double, qint64, qint64, double) { sawProgress = true; };
        // The task starts running at once and is kept here unawaited, so the test can end the
        // service underneath it.
        QCoro::Task<Outcome> running = outcomeOf(service().downloadInstaller(info, onProgress));
        QTRY_VERIFY(sawProgress);
        // Asked for now, because the service cannot be asked once its scope is gone.
        const QString folder = service().updateFolder();
        scope.reset();
        // Nothing runs the event loop after the reset, so the download must end during it. It ends
        // with an error and removes its partial file.
        QVERIFY(running.isReady());
        QVERIFY(!QCoro::waitFor(std::move(running)).error.isEmpty());
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void installerGetsTheFourSwitchesThenTheToolEnds() {
        const QString installer = qEnvironmentVariable("DRAVENLY_BUILD_DIR") + "/tools/sim/installer/sim_installer";
        QVERIFY2(QFile::exists(installer), qPrintable(installer));
        QFile exe(installer);
        QVERIFY(exe.open(QIODevice::ReadOnly));
        ChunkServer server;
        server.body = exe.readAll();
        // Bigger chunks keep the transfer of a whole program short.
        server.chunk = 65536;
        AppUpdateInfo info = infoFor(server, server.body);
        AppUpdateService& s = service();
        const QString path = QCoro::waitFor(outcomeOf(s.downloadInstaller(info, {}))).value;

        const QString record = dir->path() + "/installer-args.txt";
        // Set before the start, because the installer inherits the environment as it is at that
        // moment and learns from it where to write.
        qputenv("DRAVENLY_INSTALLER_RECORD", record.toUtf8());
        std::optional<int> exitCode;
        // Replaces the real exit, which would end the test program itself.
        s.seams().exitProgram = [&](int code) { exitCode = code; };
        s.seams().exitDelayMs = 50;
        QElapsedTimer t;
        t.start();
        QCOMPARE(errorOf(s.installAndExit(path)), QString());
        QCOMPARE(exitCode, std::optional<int>(0));
        // The exit waits for the delay set above, and the task returns only after that.
        QVERIFY(t.elapsed() >= 50);
        // The installer runs detached: wait for its record, complete.
        QTRY_VERIFY(QFileInfo(record).size() >= qint64(QByteArray("/SILENT\n/SP-\n/NORESTART\n/LAUNCHAPP\n").size()));
        // The wait above ends once the record holds the 35 bytes of the four lines, so it is read
        // whole.
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/SILENT", "/SP-", "/NORESTART", "/LAUNCHAPP"}));
    }

    void installerThatCannotStartFails() {
        AppUpdateService& s = service();
        bool exited = false;
        // A failed start has to come out as an error before the exit step, or the user would lose
        // the running tool without getting a new one.
        s.seams().exitProgram = [&](int) { exited = true; };
        QString error = errorOf(s.installAndExit(dir->path() + "/missing.exe"));
        QVERIFY(!error.isEmpty());
        QVERIFY(!exited);
    }
};

QTEST_MAIN(TestAppUpdateService)
#include "tst_AppUpdateService.moc"
