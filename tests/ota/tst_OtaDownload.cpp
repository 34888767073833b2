/*
 * Runs downloads from a listed package to a file in the store and checks what each ending leaves
 * behind. A test serves a file from the simulated cloud, describes it in a package that may differ
 * from it on purpose, and has the manager download it. The bytes go into a ".part" file, are
 * checked against the listed size and MD5, and then become a package with a metadata entry.
 * Failure and cancel must leave neither part nor package. Tests that act during a transfer slow
 * the file down, wait for progress above zero, and wait for the end of the download before the rig
 * goes.
 */
#include "OtaRig.h"
#include "core/GuardedTask.h"
#include "ota/OtaDownloadService.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaManager.h"
#include "ota/OtaStorage.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <zip.h>
#include <QElapsedTimer>
#include <cmath>

Q_DECLARE_METATYPE(SimFirmwareFile)

using namespace std::chrono_literals;

namespace {
constexpr qint64 kMiB = 1024 * 1024;

// A cloud package for a file the simulated cloud serves, listed with its true size and MD5.
// waitFor would never return from a task that throws.
QCoro::Task<bool> refusedByTheService(OtaRemotePackage package) {
    // The package is taken by value because a coroutine can outlive the caller's argument. Only
    // the refusal for an unsupported type becomes true; another exception would still leave the
    // task.
    try {
        co_await otaDownloadService().download(package, {});
    } catch (const OtaUnsupportedFile&) {
        co_return true;
    }
    co_return false;
}

OtaRemotePackagePtr packageFor(OtaCloudRig& rig, const QString& name, const SimFirmwareFile& file,
                               std::function<void(OtaRemotePackage&)> change = {}) {
    // Serves the file and describes it truthfully; the change is applied last, so it alters the
    // description and not the served bytes. The file name is derived before that, so a test that
    // changes the URL has to derive it again unless the last path segment stays the same.
    rig.firmware.addFile("ota/" + name, file);
    OtaRemotePackage p;
    p.otapkgId = "p-" + name;
    p.otamodelId = "KT_V_Q07E";
    p.pkgVersion = "V1.8.2.ABC";
    p.pkgUrl = "/files/ota/" + name;
    p.fileName = OtaRemotePackage::fileNameOf(p.pkgUrl, p.pkgVersion);
    p.pkgSize = SimFirmware::sizeOf(file);
    p.pkgMd5 = SimFirmware::md5Of(file);
    p.updateTime = 5;
    p.changeLog = {{"zh_CN", "中文"}, {"en_US", "notes en"}};
    if (change) change(p);
    return std::make_shared<const OtaRemotePackage>(p);
}

SimFirmwareFile pattern(qint64 size, qint64 rate = 0) {
    // A rate is given where a test needs to see progress or act in the middle of a transfer; the
    // other tests leave it at 0.
    SimFirmwareFile f;
    f.patternSize = size;
    f.bytesPerSecond = rate;
    return f;
}

// Package files in the store (no metadata, no ".part").
QStringList packagesIn(const OtaStoreRig& rig) {
    // Only the metadata file is left out. A part file that stayed behind would be listed too, and
    // would fail the tests that count packages.
    QStringList out;
    for (const QString& f : rig.storeFiles()) {
        if (f != "pkg_meta.json") out << f;
    }
    return out;
}

// Every file of the temporary tree lies directly in the store.
bool nothingOutsideTheStore(const OtaStoreRig& rig) {
    // The store folder's name starts with a dot, so without the Hidden filter the walk would not
    // enter it and its files would go unchecked.
    QDirIterator it(rig.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).absolutePath() != rig.store()) {
            qWarning("outside the store: %s", qPrintable(path));
            return false;
        }
    }
    return true;
}

// Keeps a copy of each state the manager reports. The listener holds this object's address, so a
// Recorder must stay where it was made. The list is declared before the subscription, so it exists
// when listening starts and outlasts it; a Recorder declared after its manager also goes before
// it.
struct Recorder {
    QList<OtaManagerState> states;
    Subscription sub;
    explicit Recorder(OtaManager& m) : sub(m.listen([this](const auto&, const OtaManagerState& s) { states << s; })) {}
    bool any(OtaDownloadStatus status) const {
        return std::any_of(states.begin(), states.end(), [&](const OtaManagerState& s) { return s.status == status; });
    }
};
} // namespace

class TestOtaDownload : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { QVERIFY(logsHoldNoToken()); }

    void verifiedDownloadIsStoredWithItsMetadata() {
        OtaCloudRig rig;
        // Slow enough for Qt, which reports progress about every 100 ms, to report each 10 %.
        const auto pkg = packageFor(rig, "pkg.zip", pattern(3 * kMiB, kMiB + kMiB / 2));
        OtaManager manager;
        Recorder rec(manager);
        QElapsedTimer took;
        // Time is taken around the download alone, since the limit on progress messages below
        // depends on it.
        took.start();
        await(manager.download(pkg));
        const qint64 ms = took.elapsed();

        const OtaManagerState& s = manager.state();
        QCOMPARE(s.status, OtaDownloadStatus::done);
        QCOMPARE(s.progress, 1.0);
        QCOMPARE(s.message, QString("__done__|V1.8.2.ABC"));
        QVERIFY(!s.downloadingPackage && !s.error);
        // The first state already names the version and the package, before a byte has arrived.
        QCOMPARE(rec.states.first().message, QString("__downloading__|V1.8.2.ABC"));
        QVERIFY(rec.states.first().downloadingPackage == pkg);
        // Progress reaches the state, but at most about once per 100 ms.
        QStringList progress;
        for (const auto& st : rec.states) {
            if (st.message.value_or("").startsWith("__progress__|")) progress << *st.message;
        }
        QVERIFY2(progress.size() >= 2, qPrintable(progress.join(' ')));
        // A download of 2000 ms may show up to 2000 / 100 + 2 = 22 messages. The limit follows the
        // measured time, so a slow machine does not fail it.
        QVERIFY2(progress.size() <= ms / 100 + 2, qPrintable(QString::number(progress.size())));
        QVERIFY(progress.last().endsWith("|3.0"));

        // A log line per 10 % step reached, ending at 100 %; one chunk that
        // spans two steps (a loaded machine reads larger ones) logs the upper.
        QList<int> logged;
        for (const QString& line : rig.capture.lines()) {
            // The text is cut at the tag, so what the logger puts in front does not shift the
            // fields. Split at blanks, the field with index 3 is the percentage: "30%" loses its
            // last character and becomes 30.
            const qsizetype at = line.indexOf("[OtaDownload] ⇣ 下载进度 ");
            if (at >= 0) logged << line.mid(at).section(' ', 3, 3).chopped(1).toInt();
        }
        const QString progressLines = rig.capture.lines().filter("进度").join("\n");
        QVERIFY2(!logged.isEmpty() && logged.last() == 100, qPrintable(progressLines));
        // 10, 20, 40 passes, while a repeated or falling step does not. The loop starts at 1
        // because each value is compared with the one before it.
        for (qsizetype i = 1; i < logged.size(); ++i) QVERIFY(logged[i] >= logged[i - 1] + 10 && logged[i] % 10 == 0);
        // The state shows some of the reports; once a report is in, the log
        // names its step, so every step the state showed was logged.
        for (const auto& st : rec.states) {
            if (st.status != OtaDownloadStatus::downloading) continue;
            // A progress of 0.347 gives 34, and integer division makes that step 30. The tiny
            // addend keeps a product such as 28.999999999999996 from falling to the whole number
            // below.
            const int step = int(std::floor(st.progress * 100 + 1e-9)) / 10 * 10;
            if (step >= 10) QVERIFY2(logged.contains(step), qPrintable(QString::number(step) + "\n" + progressLines));
        }

        const QStringList stored = packagesIn(rig);
        QCOMPARE(stored.size(), 1);
        const QString name = stored.first();
        // The stored name joins the model id, the version, the base name from the URL and a
        // 13-digit number that gives each download a name of its own.
        QVERIFY2(QRegularExpression("^KT_V_Q07E_V1\\.8\\.2\\.ABC_pkg_[0-9]{13}\\.zip$").match(name).hasMatch(), qPrintable(name));
        // The whole content is compared, so a lost, doubled or misplaced chunk would show even
        // where the length is right.
        QCOMPARE(readFile(rig.inStore(name)), SimFirmware::pattern(0, 3 * kMiB));
        // Compared as text, which fixes the keys, their order and the lack of blanks. The
        // description is the English log although the Chinese one is listed first.
        QCOMPARE(readFile(rig.meta()), "{\"" + name.toUtf8() + "\":{\"otapkg_id\":\"p-pkg.zip\",\"description\":\"notes en\",\"update_time\":5,\"file_md5\":\"" +
                                          pkg->pkgMd5.toUtf8() + "\",\"pkg_version\":\"V1.8.2.ABC\"}}");
        QVERIFY(rig.capture.has("[OtaDownload] ■ 流程结束"));
        QVERIFY(rig.capture.has("结果: SUCCESS  path=" + rig.inStore(name)));

        // A path on the dealer's own host gets the token, and it travels in the header: the query
        // stays empty, so the token is not part of the URL.
        const SimRequest sent = rig.cloud.requestsTo("/files/ota/pkg.zip").last();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer ") + OtaCloudRig::token);
        QVERIFY(sent.query.isEmpty());

        // The store's list, reloaded by the manager, knows the package by its id.
        QTRY_VERIFY(otaLocalPackagesProvider().state().hasData() && !otaLocalPackagesProvider().state().packages.isEmpty());
        const OtaLocalPackage local = otaLocalPackagesProvider().state().packages.first();
        QCOMPARE(local.otapkgId, QString("p-pkg.zip"));
        // The metadata holds no model id; the label shows the one the stored name begins with, its
        // underscores turned into dashes.
        QCOMPARE(local.displayLabel(), QString("[KT-V-Q07E] V1.8.2.ABC"));
    }

    void withoutLengthProgressStaysAtZero() {
        OtaCloudRig rig;
        SimFirmwareFile file = pattern(2 * kMiB, 8 * kMiB);
        // Without a length there is no total to divide by, so no percentage can be given. The size
        // and MD5 are still checked at the end.
        file.sendLength = false;
        const auto pkg = packageFor(rig, "nolen.zip", file);
        OtaManager manager;
        Recorder rec(manager);
        await(manager.download(pkg));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        // Leaves out the last state, which is the finished one. The others keep the starting
        // message and a progress of zero.
        for (qsizetype i = 0; i + 1 < rec.states.size(); ++i) {
            QCOMPARE(rec.states[i].progress, 0.0);
            QCOMPARE(rec.states[i].message, QString("__downloading__|V1.8.2.ABC"));
        }
        QVERIFY(!rig.capture.has("下载进度"));
    }

    void cancelLeavesNoPartAndNoFailure() {
        OtaCloudRig rig;
        const auto pkg = packageFor(rig, "slow.zip", pattern(8 * kMiB, 2 * kMiB));
        OtaManager manager;
        Recorder rec(manager);
        startGuarded("download", manager.download(pkg));
        QTRY_VERIFY(manager.state().progress > 0);
        // Proves that a part existed, so that the empty store at the end means it was removed and
        // not that it was never written.
        QVERIFY(rig.storeFiles().join(' ').contains(".part"));
        manager.cancelDownload();
        // Checked without waiting: the state returns to idle inside the call, while the transfer
        // itself ends later.
        QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
        QCOMPARE(manager.state().message, QString("__cancelled__"));
        QCOMPARE(manager.state().progress, 0.0);
        QVERIFY(!manager.state().downloadingPackage);
        QTRY_VERIFY(rig.capture.has("结果: CANCELLED"));
        QVERIFY(rig.capture.has("[OtaDownload] ✕ 用户手动取消下载"));
        // Gives reports that are still queued a chance to run, so that a late failure would be
        // recorded before the next line looks for one.
        QCoreApplication::processEvents();
        QVERIFY(!rec.any(OtaDownloadStatus::failed));
        QCOMPARE(manager.state().message, QString("__cancelled__"));
        // No part, no package and no metadata file either.
        QCOMPARE(rig.storeFiles(), QStringList());
    }

    // A tool killed mid-download leaves its part; each download has a name of
    // its own, so the next download removes it: never the running one's own
    // part, a link, or a file named otherwise.
    void cutOffPartsGoBeforeTheNextDownload() {
        OtaCloudRig rig;
        const QString cut = "KT_V_Q07E_V1.8.1.AAA_old_1767225600000.zip.part";
        rig.put(cut, "cut off");
        // The same name without ".part" is a finished package, so a sweep that matched on the
        // first half of the name would be caught here.
        rig.put("KT_V_Q07E_V1.8.1.AAA_old_1767225600000.zip", "a package");
        rig.put("notes.part", "not ours");
        // The link's own name fits the pattern of a part, so only the test for a link can spare
        // it.
        QVERIFY(QFile::link(rig.inStore("notes.part"), rig.inStore("link_1767225600001.zip.part")));
        const auto pkg = packageFor(rig, "slow.zip", pattern(8 * kMiB, 2 * kMiB));
        OtaManager manager;
        startGuarded("download", manager.download(pkg));
        QTRY_VERIFY(manager.state().progress > 0);
        // The running part is found by its own version and name; its number is not known
        // beforehand.
        const QStringList parts = rig.storeFiles().filter(QRegularExpression("^KT_V_Q07E_V1\\.8\\.2\\.ABC_slow_\\d+\\.zip\\.part$"));
        QCOMPARE(parts.size(), 1);
        // The order is that of the folder listing, sorted by name: version 1.8.1 comes before
        // 1.8.2, then the link and the notes.
        QCOMPARE(rig.storeFiles(), (QStringList{"KT_V_Q07E_V1.8.1.AAA_old_1767225600000.zip", parts.first(),
                                                "link_1767225600001.zip.part", "notes.part"}));
        QVERIFY(QFileInfo(rig.inStore("link_1767225600001.zip.part")).isSymLink());
        QVERIFY(rig.capture.has("[OtaStorage] 已删除未完成下载的临时文件: " + cut));
        // A sweep while it runs (as at start) keeps the running download's part.
        QCOMPARE(otaStorage().removeStalePartFiles(rig.inStore(parts.first())), 0);
        QVERIFY(QFile::exists(rig.inStore(parts.first())));
        manager.cancelDownload();
        QTRY_VERIFY(rig.capture.has("结果: CANCELLED"));
        // Cancelling removes the part of this download and leaves the other files as they were.
        QCOMPARE(rig.storeFiles(), (QStringList{"KT_V_Q07E_V1.8.1.AAA_old_1767225600000.zip",
                                                "link_1767225600001.zip.part", "notes.part"}));
    }

    void failuresStoreNothing_data() {
        QTest::addColumn<SimFirmwareFile>("file");
        QTest::addColumn<int>("sizeDelta"); // added to the listed size
        QTest::addColumn<QString>("md5");   // replaces the listed MD5 when set
        QTest::addColumn<QString>("logged");
        SimFirmwareFile cut = pattern(2 * kMiB);
        // The connection ends after 1 of the 2 MiB that were announced.
        cut.cutAfter = kMiB;
        SimFirmwareFile stall = pattern(2 * kMiB);
        // After half a MiB nothing more comes while the connection stays open, so only the receive
        // timeout can end this row.
        stall.stallAfter = kMiB / 2;
        SimFirmwareFile missing = pattern(kMiB);
        missing.status = 404;
        SimFirmwareFile broken = pattern(kMiB);
        broken.status = 500;
        SimFirmwareFile moved = pattern(kMiB);
        moved.redirectToOther = true;
        QTest::newRow("cut") << cut << 0 << QString() << "[OtaDownload] 下载失败详情";
        QTest::newRow("stall") << stall << 0 << QString() << "Receive timeout (network too slow)";
        QTest::newRow("404") << missing << 0 << QString() << "HTTP error  HTTP 404";
        QTest::newRow("500") << broken << 0 << QString() << "HTTP error  HTTP 500";
        QTest::newRow("302 to another origin") << moved << 0 << QString() << "[OtaDownload] 下载失败详情";
        // A well-formed digest of 32 characters that does not fit the content; the size is right,
        // so the MD5 check alone has to fail.
        QTest::newRow("wrong md5") << pattern(kMiB) << 0 << QString(32, 'a') << "[OtaDownload] 下载校验失败: md5 expected=";
        // One byte more is listed than served. The MD5 is still the true one, so the size check
        // alone has to catch it.
        QTest::newRow("wrong length") << pattern(kMiB) << 1 << QString() << "[OtaDownload] 下载校验失败: size expected=";
    }
    void failuresStoreNothing() {
        QFETCH(SimFirmwareFile, file);
        QFETCH(int, sizeDelta);
        QFETCH(QString, md5);
        QFETCH(QString, logged);
        OtaCloudRig rig;
        // The stalled row ends after 300 ms of silence instead of the normal timeout. The old
        // value returns when the test function ends, so later tests are not affected.
        ValueOverride<std::chrono::milliseconds> quickSilence(otaDownloadService().receiveTimeout, 300ms);
        const auto pkg = packageFor(rig, "f.zip", file, [&](OtaRemotePackage& p) {
            p.pkgSize += sizeDelta;
            if (!md5.isEmpty()) p.pkgMd5 = md5;
        });
        OtaManager manager;
        await(manager.download(pkg));
        QCOMPARE(manager.state().status, OtaDownloadStatus::failed);
        // The user sees the same code for each cause in the table; the cause itself goes to the
        // log.
        QCOMPARE(manager.state().error, QString("__ota_err_download__"));
        QVERIFY(!manager.state().downloadingPackage);
        QVERIFY2(rig.capture.has(logged), qPrintable(rig.capture.lines().join('\n')));
        QVERIFY(rig.capture.has("结果: FAILED  "));
        // Not even a metadata file is written, so a failed download leaves the store as if it had
        // not been tried.
        QCOMPARE(rig.storeFiles(), QStringList());
        QVERIFY(rig.firmware.otherAuthorizations().isEmpty());
        QVERIFY(rig.firmware.otherJournal().isEmpty()); // the redirect is never followed
    }

    void missingMd5IsStoredWithAWarning() {
        OtaCloudRig rig;
        // With the digest gone the size is the one check left, and the package is still accepted.
        const auto noMd5 = packageFor(rig, "a.zip", pattern(kMiB), [](OtaRemotePackage& p) { p.pkgMd5.clear(); });
        OtaManager manager;
        await(manager.download(noMd5));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        QVERIFY(rig.capture.has("[OtaDownload] 云端未提供 pkg_md5，跳过摘要校验"));
        // An announced MD5 in another case and with blanks still matches.
        const auto upper = packageFor(rig, "b.zip", pattern(kMiB / 2),
                                      [](OtaRemotePackage& p) { p.pkgMd5 = " " + p.pkgMd5.toUpper() + "\n"; });
        await(manager.download(upper));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        // Both packages are kept: the second download does not replace the first.
        QCOMPARE(packagesIn(rig).size(), 2);
    }

    void failedMetadataSaveKeepsThePackage() {
        OtaCloudRig rig;
        // Valid JSON, but an array where the store expects an object keyed by file name, so the
        // new entry cannot be added.
        rig.put("pkg_meta.json", "[]");
        const auto pkg = packageFor(rig, "pkg.zip", pattern(kMiB));
        OtaManager manager;
        await(manager.download(pkg));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        QVERIFY(rig.capture.has("[OtaStorage] 保存包元数据失败: "));
        // The file is left as it was; content that is not understood is not overwritten.
        QCOMPARE(readFile(rig.meta()), QByteArray("[]"));
        const auto list = await(otaStorage().listPackages());
        // The folder decides what is stored, not the metadata: the package is listed, just without
        // its id.
        QCOMPARE(list.size(), 1);
        QVERIFY(list.first().otapkgId.isEmpty());
    }

    void cloudTextNeverChoosesAPath_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("askedPath"); // what the dealer host was asked for
        QTest::addColumn<bool>("stored");
        // In the first five rows nothing is served under the resulting path, so the download
        // fails. What counts is that the odd text stays a path on the dealer's host and does not
        // lead to another one.
        QTest::newRow("dot segments") << "../../x.zip" << "m" << "/x.zip" << false;
        QTest::newRow("encoded slashes") << "/files/a%2F..%2Fb.zip" << "m" << "/files/a/../b.zip" << false;
        QTest::newRow("user info") << "@127.0.0.2/x.zip" << "m" << "/@127.0.0.2/x.zip" << false;
        QTest::newRow("network path") << "//127.0.0.2/x.zip" << "m" << "/127.0.0.2/x.zip" << false;
        QTest::newRow("backslash") << "\\\\127.0.0.2\\x.zip" << "m" << "/\\\\127.0.0.2\\x.zip" << false;
        // The URL is good here, so the file is stored, and the dots and slashes of the model id
        // must not reach its name.
        QTest::newRow("model id with dot segments") << "/files/ota/good.zip" << "a/../../b" << "/files/ota/good.zip" << true;
        QTest::newRow("query string") << "/files/ota/good.zip?sig=a/../b&x=1" << "m" << "/files/ota/good.zip" << true;
        QTest::newRow("no extension") << "/files/ota/download" << "m" << "/files/ota/download" << true;
    }
    void cloudTextNeverChoosesAPath() {
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(QString, askedPath);
        QFETCH(bool, stored);
        OtaCloudRig rig;
        rig.firmware.addFile("ota/download", pattern(1000));
        // The file name is derived again because the helper took it from its own URL before this
        // change.
        const auto pkg = packageFor(rig, "good.zip", pattern(1000), [&](OtaRemotePackage& p) {
            p.pkgUrl = url;
            p.otamodelId = model;
            p.pkgVersion = "1.8.2";
            p.fileName = OtaRemotePackage::fileNameOf(url, p.pkgVersion);
        });
        OtaManager manager;
        await(manager.download(pkg));
        QCOMPARE(manager.state().status, stored ? OtaDownloadStatus::done : OtaDownloadStatus::failed);
        QVERIFY(nothingOutsideTheStore(rig));
        QVERIFY(rig.firmware.otherJournal().isEmpty());
        QStringList asked;
        for (const SimRequest& r : rig.cloud.journal()) asked << r.path;
        // Exactly one request under the expected path. On failure the message lists the paths that
        // were asked for instead.
        QVERIFY2(rig.cloud.requestsTo(askedPath).size() == 1, qPrintable(asked.join(" | ")));
        for (const QString& name : packagesIn(rig)) {
            // The name starts without a dot and contains no slash or backslash, so it can be
            // neither a hidden file nor a path into another folder.
            QVERIFY2(QRegularExpression("^[A-Za-z0-9_-][A-Za-z0-9._-]*_[0-9]{13}\\.(zip|img)$").match(name).hasMatch(),
                     qPrintable(name));
        }
        // A URL without an extension is stored as an ".img" file.
        if (QTest::currentDataTag() == QLatin1String("no extension"))
            QVERIFY(packagesIn(rig).value(0).startsWith("m_1.8.2_download_") && packagesIn(rig).value(0).endsWith(".img"));
    }

    // The store lists only ".zip" and ".img": another file is refused before a
    // byte is fetched, with its name in the message; the case of the
    // extension does not matter.
    void otherFileTypesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        QTest::newRow("bin") << "pkg.bin" << false;
        QTest::newRow("tar.gz") << "pkg.tar.gz" << false;
        QTest::newRow("upper-case zip") << "PKG.ZIP" << true;
    }
    void otherFileTypesAreRefused() {
        QFETCH(QString, name);
        QFETCH(bool, stored);
        OtaCloudRig rig;
        const auto pkg = packageFor(rig, name, pattern(1000));
        OtaManager manager;
        await(manager.download(pkg));
        QCOMPARE(packagesIn(rig).size(), stored ? 1 : 0);
        if (stored) {
            QCOMPARE(manager.state().status, OtaDownloadStatus::done);
            // The extension is stored in lower case, although the cloud wrote it in capitals.
            QVERIFY(packagesIn(rig).value(0).endsWith(".zip"));
            return;
        }
        QCOMPARE(manager.state().status, OtaDownloadStatus::failed);
        QCOMPARE(manager.state().error, "__ota_err_file_type__|" + name);
        QVERIFY(!manager.downloadRunning());
        // No request was made, so the refusal rests on the listed name alone.
        QVERIFY(rig.cloud.requestsTo("/files/ota/" + name).isEmpty());
        QVERIFY(rig.capture.has("[WARN] [OtaManager] 云端文件既非 .zip 也非 .img，拒绝下载: " + name));
        // The service refuses it on its own as well.
        QVERIFY(await(refusedByTheService(*pkg)));
        // Still none after the direct call: the service checks the type before it connects, and
        // does not rely on the manager to have done so.
        QVERIFY(rig.cloud.requestsTo("/files/ota/" + name).isEmpty());
    }

    void absoluteUrlGoesWithoutTheToken() {
        OtaCloudRig rig;
        const auto pkg = packageFor(rig, "abs.zip", pattern(kMiB), [&](OtaRemotePackage& p) {
            // The last path segment is unchanged, so the file name derived earlier still fits. The
            // listed size and MD5 also remain true for what the other host serves.
            p.pkgUrl = rig.firmware.otherOrigin() + "/files/ota/abs.zip";
        });
        OtaManager manager;
        await(manager.download(pkg));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        // One request shows that the file really came from the other host; without it the missing
        // header below would prove nothing.
        QCOMPARE(rig.firmware.otherJournal().size(), 1);
        QVERIFY(rig.firmware.otherAuthorizations().isEmpty());
    }

    void secondDownloadIsRefused() {
        OtaCloudRig rig;
        // About 4 s at this rate, enough for the second attempt and the cancel to fall within it.
        const auto first = packageFor(rig, "one.zip", pattern(8 * kMiB, 2 * kMiB));
        const auto second = packageFor(rig, "two.zip", pattern(kMiB));
        OtaManager manager;
        startGuarded("download", manager.download(first));
        QTRY_VERIFY(manager.state().progress > 0);
        // Returns at once, since a refused download has nothing to wait for. The state must go on
        // describing the first one.
        await(manager.download(second));
        QVERIFY(rig.capture.has("[OtaManager] 已有下载进行中，忽略新的下载请求"));
        QVERIFY(manager.state().downloadingPackage == first);
        QVERIFY(rig.cloud.requestsTo("/files/ota/two.zip").isEmpty());
        manager.cancelDownload(); // still reaches the first download
        QTRY_VERIFY(rig.capture.has("结果: CANCELLED"));
        QCOMPARE(rig.storeFiles(), QStringList());
    }

    void demoPackageIsARealZipWithItsTrueDigest() {
        OtaCloudRig rig;
        rig.firmware.setupDemo(QString());
        OtaManager manager;
        await(manager.checkForUpdates());
        QCOMPARE(manager.state().remotePackages.size(), 3);
        // The version already starts with V and gets no second one.
        QCOMPARE(manager.state().message, QString("__new_version__|V1.3.0.SIM|2.0 MB"));
        await(manager.download(manager.state().latestPackage));
        QCOMPARE(manager.state().status, OtaDownloadStatus::done);
        const QString stored = rig.inStore(packagesIn(rig).value(0));

        int error = 0;
        // libzip takes the path as 8-bit text, so the name goes through Qt's encoding for file
        // names.
        zip_t* za = zip_open(QFile::encodeName(stored).constData(), ZIP_RDONLY, &error);
        QVERIFY(za);
        QCOMPARE(zip_get_num_entries(za, 0), zip_int64_t(2));
        QVERIFY(zip_name_locate(za, "zuv_mcu_v2.img", 0) >= 0);
        zip_file_t* image = zip_fopen(za, "update.img", 0);
        QVERIFY(image);
        // The head line has 6 bytes for "SIMFW ", 10 for the version and 1 for the line break, 17
        // in all. There is no room for a terminator, so the length is passed on when the text is
        // compared.
        char head[17] = {};
        QCOMPARE(zip_fread(image, head, sizeof head), zip_int64_t(sizeof head));
        // The entry is closed before the archive it was opened from.
        zip_fclose(image);
        zip_close(za);
        QCOMPARE(QByteArray(head, sizeof head), QByteArray("SIMFW V1.3.0.SIM\n"));

        // A given file is listed first, with its own size.
        const QString own = rig.dir.filePath("own.img");
        // The 3000 bytes must appear as the listed size, which shows that it is taken from the
        // given file.
        writeFile(own, QByteArray(3000, 'o'));
        rig.firmware.setupDemo(own);
        const auto list = await(otaDownloadService().checkLatestList());
        QCOMPARE(list.value(0).pkgUrl, QString("/files/ota/own.img"));
        QCOMPARE(list.value(0).pkgSize, 3000);
    }

    void dismissErrorOnlyAfterAFailure() {
        OtaCloudRig rig;
        SimFirmwareFile gone = pattern(10);
        gone.status = 404;
        OtaManager manager;
        // Nothing has failed yet, so the call must leave the idle state as it is.
        manager.dismissError();
        QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
        await(manager.download(packageFor(rig, "gone.zip", gone)));
        QCOMPARE(manager.state().status, OtaDownloadStatus::failed);
        manager.dismissError();
        QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
        QVERIFY(!manager.state().error && !manager.state().message);
        // A clear flag wins over a value given for the same field.
        const OtaManagerState cleared = manager.state().copyWith(
            {.message = QString("m"), .error = QString("e"), .downloadingPackage = std::make_shared<const OtaRemotePackage>(), .clearMessage = true,
             .clearError = true, .clearDownloading = true});
        // Each of the three fields was given a value together with its clear flag, and all three
        // must come out unset.
        QVERIFY(!cleared.message && !cleared.error && !cleared.downloadingPackage);
    }
};

QTEST_GUILESS_MAIN(TestOtaDownload)
#include "tst_OtaDownload.moc"
