/*
 * Runs the update check from the cloud's list reply to the state a page would show, for the
 * service alone and for the manager on top of it. A test builds a rig with a logged-in dealer and
 * an empty store, sets what the simulated cloud answers, awaits a check, then reads the state, the
 * captured log and the cloud's request journal. Where two actions must overlap, the reply is held,
 * the test waits until the request has arrived, acts, and then releases it. The manager tests also
 * run a slow download beside a check, since both write the same state.
 */
#include "OtaRig.h"
#include "core/GuardedTask.h"
#include "ota/OtaDownloadService.h"
#include "ota/OtaManager.h"
#include "ota/OtaStorage.h"

// QFETCH carries column values in a QVariant, so the type has to be registered here, at global
// scope, before the first test uses it.
Q_DECLARE_METATYPE(SimReply)

using namespace std::chrono_literals;

namespace {
// Paths as the simulated cloud sees them, proxy prefix included. The same strings script replies
// and count requests, so a wrong prefix would make a count of zero pass for the wrong reason.
const QString kList = QString(SimCloud::proxyPath) + "/sapi/v1/dapp/ota_pkg_list";
const QString kInfo = QString(SimCloud::proxyPath) + "/sapi/v1/dapp/ota_pkg_info";

QByteArray entry(const QString& id, qint64 time, const QString& md5 = {}, const QString& version = "1.3.0",
                 const QList<QPair<QString, QString>>& log = {}) {
    // The size is fixed at 1048576 bytes, which the update message shows as "1.0 MB". The version
    // has no leading V, and the message adds one.
    return SimFirmware::listEntry(id, "KT_V_Q07E", version, "/files/ota/" + id + ".zip", 1048576, md5, time, log);
}

// The entries are already encoded JSON. An empty list gives "ota_pkg_list":[], which is an answer
// with no package, unlike a reply that has no list at all.
QByteArray listReply(const QList<QByteArray>& entries) {
    return R"({"code":0,"data":{"ota_pkg_list":[)" + entries.join(',') + "]}}";
}

// The cloud's only package, sent at 2 MiB/s, as a first check found it.
OtaRemotePackagePtr slowPackage(OtaCloudRig& rig, OtaManager& manager, qint64 size) {
    // The rate decides how long a test can act during the transfer: 3 MiB takes about 1.5 s and 4
    // MiB about 2 s.
    SimFirmwareFile slow;
    slow.patternSize = size;
    slow.bytesPerSecond = 2 * 1024 * 1024;
    rig.firmware.addFile("ota/slow.zip", slow);
    // Size and MD5 come from the served file itself, because a download that runs to its end is
    // checked against both.
    rig.setList({SimFirmware::listEntry("slow", "m", "1.0", "/files/ota/slow.zip", slow.patternSize,
                                        SimFirmware::md5Of(slow), 5)});
    // The check has to finish before the state is read. The caller gets the state's own shared
    // pointer, so later comparisons with downloadingPackage test for the same object, not for
    // equal contents.
    await(manager.checkForUpdates());
    return manager.state().latestPackage;
}
} // namespace

class TestOtaCloud : public QObject {
    Q_OBJECT
private slots:
    // Runs after the last test, when the destructor of each rig has handed over its log lines. The
    // scan also fails when no line was collected, so a broken capture cannot pass as a log without
    // the token.
    void cleanupTestCase() { QVERIFY(logsHoldNoToken()); }

    // A cloud that answered with no package has no updates; one that did not
    // answer with a list fails the check with its reason, and nothing is
    // shown as "no updates".
    void listOutcomes_data() {
        QTest::addColumn<SimReply>("reply");
        QTest::addColumn<bool>("failed");
        QTest::newRow("empty list") << SimReply::json(listReply({})) << false;
        QTest::newRow("no data") << SimReply::json(R"({"code":0,"msg":"ok"})") << false;
        // An entry without its ota_pkg object is skipped, not counted as an error, which leaves an
        // empty list.
        QTest::newRow("entry without ota_pkg") << SimReply::json(R"({"data":{"ota_pkg_list":[{"other":{}}]}})") << false;
        // Types are strict: a size given as the text "12" is not converted and fails the check.
        QTest::newRow("size as text") << SimReply::json(R"({"data":{"ota_pkg_list":[{"ota_pkg":{"otapkg_id":"a","pkg_size":"12"}}]}})")
                                      << true;
        // The first entry is sound, yet the fractional time in the second fails the whole check. A
        // shortened list would hide packages without telling the user.
        QTest::newRow("one wrong type fails the list")
            << SimReply::json(listReply({entry("good", 1), R"({"ota_pkg":{"otapkg_id":"bad","update_time":1.5}})"})) << true;
        // A status of 200 is not enough; the body must be the cloud's own answer.
        QTest::newRow("gateway page") << SimReply::gatewayPage(200) << true;
        QTest::newRow("server error") << SimReply::json(R"({"detail":"boom"})", 500) << true;
        QTest::newRow("business error") << SimReply::json(R"({"code":10007,"msg":"busy"})") << true;
        SimReply unreachable;
        unreachable.refuse = true;
        QTest::newRow("no answer") << unreachable << true;
    }
    void listOutcomes() {
        QFETCH(SimReply, reply);
        QFETCH(bool, failed);
        OtaCloudRig rig;
        OtaManager manager;
        // Every try gets it: a broken cloud stays broken.
        rig.cloud.addHandler("GET", kList, [reply](const SimRequest&) { return reply; });
        await(manager.checkForUpdates());
        const OtaManagerState& s = manager.state();
        // The list is empty in both outcomes, so status, message and error are what tell "no
        // updates" from a failed check.
        QVERIFY(s.remotePackages.isEmpty());
        if (!failed) {
            QCOMPARE(s.status, OtaDownloadStatus::idle);
            QCOMPARE(s.message, QString("__no_updates__"));
            QVERIFY(!s.error);
            return;
        }
        QCOMPARE(s.status, OtaDownloadStatus::failed);
        // Passing this line also proves that the error is set, which the dereference on the next
        // line relies on.
        QVERIFY2(s.error.value_or("").startsWith("__check_failed__|"), qPrintable(s.error.value_or("")));
        QVERIFY(s.error->size() > QString("__check_failed__|").size()); // the reason
        QVERIFY(s.message != QString("__no_updates__"));
        QVERIFY(rig.capture.has("[OtaCheckLatestList] ■ 流程结束"));
        QVERIFY(rig.capture.has("FAILED"));
        // Dismissed, the page goes back to idle without a message.
        manager.dismissError();
        QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
    }

    void refusedListIsRetriedAfterARefresh() {
        OtaCloudRig rig;
        rig.setList({entry("p1", 10)});
        // The 401 answers one request, and the list set above answers the repeat. One refresh and
        // one package together show the order: refused, refreshed, asked again.
        rig.cloud.scriptReply("GET", kList, SimReply::json(R"({"detail":"expired"})", 401));
        const auto list = await(otaDownloadService().checkLatestList());
        QCOMPARE(list.size(), 1);
        QCOMPARE(rig.cloud.refreshCount(), 1);
        QVERIFY(rig.capture.has("[OtaCheckLatestList] ■ 流程结束"));
        QVERIFY(rig.capture.has("获取最近安装包成功，共 1 个"));
    }

    // The session ends while the list is on its way (a sign-out, or a sign-out
    // and another dealer's sign-in): none of the detail requests goes out,
    // nothing is refreshed, and the check ends without a failure to show.
    void aCheckEndsWithItsSession_data() {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("sign-out") << false;
        QTest::newRow("another sign-in") << true;
    }
    void aCheckEndsWithItsSession() {
        QFETCH(bool, signInAgain);
        OtaCloudRig rig;
        rig.setList({entry("p1", 30), entry("p2", 20), entry("p3", 10)});
        OtaManager& manager = otaManagerProvider();
        // Holding the list reply stops the check between its two stages, after the list request
        // and before the detail requests.
        rig.cloud.holdNext("GET", kList);
        auto task = manager.checkForUpdates();
        // Without this wait the logout could come before the list request has gone out, and the
        // case under test would not arise.
        QTRY_COMPARE(rig.cloud.heldCount(), 1);
        await(rig.fixture.auth.logout());
        if (signInAgain) {
            rig.cloud.acceptTokens({QStringLiteral("at-other-dealer"), QStringLiteral("rt-other-dealer")});
            QVERIFY(rig.fixture.loginAs(DealerEnvType::prod, R"({"id":"2","email":"b@x"})", "at-other-dealer", "rt-other-dealer"));
        }
        // The reply is released after the session change, so the list arrives in a session other
        // than the one that asked for it.
        rig.cloud.releaseHeld();
        await(std::move(task));
        // Three packages with ids are listed, so a check that went on would have made three detail
        // requests here.
        QCOMPARE(rig.cloud.requestsTo(kInfo).size(), 0);
        QCOMPARE(rig.cloud.refreshCount(), 0);
        QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
        QVERIFY(!manager.state().error);
        QVERIFY(rig.capture.has("[OtaManager] 检查更新已停止: "));
    }

    void detailsAreFetchedTogetherAndKeepTheCloudsOrder() {
        OtaCloudRig rig;
        // The logs cover the choice of language: p1 has an empty German text, p2 has English only,
        // and p3 has Chinese only. The last package has neither id nor URL.
        rig.setList({entry("p1", 30, "", "1.3.0", {{"en_US", "E"}, {"zh_TW", "T"}, {"zh_CN", "C"}, {"de_DE", ""}}),
                     entry("p2", 20, "", "1.2.0", {{"en_US", "only english"}}),
                     entry("p3", 10, "", "1.1.0", {{"zh_CN", "只有中文"}}),
                     R"({"ota_pkg":{"otapkg_id":"","pkg_version":"0.9","pkg_url":""}})"});
        // Three requests can be held at once only if none waits for another's reply. Details
        // fetched one after the other would stay at a count of 1, and the wait below would time
        // out.
        rig.cloud.holdNext("GET", kInfo, 3);
        auto task = otaDownloadService().checkLatestList();
        QTRY_COMPARE(rig.cloud.heldCount(), 3);
        rig.cloud.releaseHeld();
        const QList<OtaRemotePackage> list = await(std::move(task));
        QCOMPARE(list.size(), 4);
        QCOMPARE(rig.cloud.requestsTo(kInfo).size(), 3); // none for the package without id

        const OtaRemotePackage& first = list[0];
        QCOMPARE(first.otapkgId, QString("p1"));
        QCOMPARE(first.pkgSize, 1048576);
        QCOMPARE(first.fileName, QString("p1.zip"));
        // Hong Kong has no entry of its own and takes the Taiwan text, not the mainland one.
        QCOMPARE(first.localizedChangeLog(AppLocale{"zh", "HK"}), QString("T"));
        QCOMPARE(first.localizedChangeLog(AppLocale{"zh", "CN"}), QString("C"));
        QCOMPARE(first.localizedChangeLog(AppLocale{"de", "DE"}), QString("E")); // empty exact entry
        QCOMPARE(list[1].localizedChangeLog(AppLocale{"de", "DE"}), QString("only english"));
        // With neither French nor English present the result is empty; the Chinese text is not
        // offered instead.
        QCOMPARE(list[2].localizedChangeLog(AppLocale{"fr", "FR"}), QString());
        QCOMPARE(list[3].fileName, QString("update_0.9.zip"));
    }

    void detailFaultsLeaveOnlyThatPackageWithoutLog() {
        OtaCloudRig rig;
        rig.setList({entry("p1", 3), entry("p2", 2), entry("p3", 1, "", "1.0", {{"en_US", "kept"}})});
        const QByteArray good = R"({"code":0,"data":{"ota_pkg":{"otapkg_id":"p3","change_log":{"en_US":"kept","zh_CN":null}}}})";
        rig.cloud.addHandler("GET", kInfo, [good](const SimRequest& r) {
            // The detail requests overlap, so their order of arrival is not fixed. Answering by id
            // keeps each fault with its package, which replies scripted in sequence would not.
            const QString id = r.queryValue("otapkg_id").value_or(QString());
            if (id == "p1") return SimReply::json(R"({"code":500,"msg":"no"})");
            if (id == "p2") return SimReply::json(R"({"code":0,"data":{}})");
            return SimReply::json(good);
        });
        const auto list = await(otaDownloadService().checkLatestList());
        QCOMPARE(list.size(), 3);
        QVERIFY(list[0].changeLog.isEmpty());
        QVERIFY(list[1].changeLog.isEmpty());
        // A null text is kept as an entry with an empty string. It neither drops the language nor
        // spoils the rest of the log.
        QCOMPARE(list[2].changeLog, (QList<QPair<QString, QString>>{{"en_US", "kept"}, {"zh_CN", ""}}));
    }

    void fileNamesComeFromTheUrlPath_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("relative") << "/files/a/b.zip" << "b.zip";
        // The query goes before the last slash is looked for; otherwise this name would come out
        // as "b&x=1".
        QTest::newRow("query dropped") << "https://cdn.test/p/pkg.zip?sig=a/b&x=1" << "pkg.zip";
        // The path is split before it is decoded, so the result can hold slashes and is not fit to
        // be used as a file name as it stands.
        QTest::newRow("encoded slash stays in the name") << "/files/a%2F..%2Fb.zip" << "a/../b.zip";
        // Without a slash, or with nothing after the last one, the name is built from the version
        // that is passed in.
        QTest::newRow("no slash") << "pkg.zip" << "update_1.8.2.zip";
        QTest::newRow("empty") << "" << "update_1.8.2.zip";
        QTest::newRow("trailing slash") << "/files/" << "update_1.8.2.zip";
    }
    void fileNamesComeFromTheUrlPath() {
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        QCOMPARE(OtaRemotePackage::fileNameOf(url, "1.8.2"), fileName);
    }

    void updateDecision_data() {
        QTest::addColumn<QList<QByteArray>>("cloud");
        QTest::addColumn<QByteArray>("meta"); // the store's pkg_meta.json; its keys are the files
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("message");
        const QString md5Latest = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        // The latest package is the first in the list, here p200, although p250 carries a later
        // time. Stored files get their time by matching id or MD5 against this list.
        const QList<QByteArray> cloud{entry("p200", 200, md5Latest), entry("p150", 150, "bbb"), entry("p100", 100),
                                      entry("p250", 250, "ccc")};
        const QString isNew = "__new_version__|V1.3.0|1.0 MB";
        QTest::newRow("empty store") << cloud << QByteArray() << false << isNew;
        QTest::newRow("latest id stored") << cloud << QByteArray(R"({"a.zip":{"otapkg_id":"p200"}})") << false
                                          << "__no_new_version__";
        QTest::newRow("latest md5 stored, any case")
            << cloud << QByteArray(R"({"a.zip":{"file_md5":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})") << false
            << "__no_new_version__";
        // The first file matches p100 by id and the second p150 by MD5, whatever its case. The
        // newest stored time is 150, which is below 200, so there is an update.
        QTest::newRow("100 and 150 against 200")
            << cloud << QByteArray(R"({"a.zip":{"otapkg_id":"p100"},"b.zip":{"file_md5":"BBB"}})") << false << isNew;
        // The file matching "ccc" has time 250, later than 200, so the first package is not
        // offered although it is not stored. The file without metadata adds no time.
        QTest::newRow("250 against 200") << cloud << QByteArray(R"({"a.zip":{"file_md5":"ccc"},"b.zip":{}})") << false
                                         << "__no_new_version__";
        QTest::newRow("latest without time")
            << QList<QByteArray>{R"({"ota_pkg":{"otapkg_id":"p0","pkg_version":"v2.0","pkg_url":"/files/x.zip"}})"}
            << QByteArray(R"({"other.zip":{}})") << false << "__no_new_version__";
        // With nothing stored, a package without a time still counts as new. Its "v2.0" gets no
        // second V, and the size part stays empty because the cloud gave none.
        QTest::newRow("latest without time, empty store")
            << QList<QByteArray>{R"({"ota_pkg":{"otapkg_id":"p0","pkg_version":"v2.0","pkg_url":"/files/x.zip"}})"}
            << QByteArray() << false << "__new_version__|v2.0|";
        // A store that cannot be read is treated like an empty one: the update is offered, and the
        // cause goes to the log.
        QTest::newRow("unreadable store") << cloud << QByteArray() << true << isNew;
    }
    void updateDecision() {
        QFETCH(QList<QByteArray>, cloud);
        QFETCH(QByteArray, meta);
        QFETCH(bool, unreadable);
        QFETCH(QString, message);
        OtaCloudRig rig;
        rig.setList(cloud);
        if (!meta.isEmpty()) {
            const Json stored = json::parse(meta);
            // Each key gets a real file, since metadata alone is no stored package. This also
            // creates the store folder, which writeFile below needs and does not make.
            for (const auto& [name, value] : stored.items()) rig.put(QString::fromStdString(name));
            writeFile(rig.meta(), meta);
        }
        // This row has empty metadata, so the branch above has not created the folder and the path
        // is free for a file.
        if (unreadable) {
            QDir().mkpath(QFileInfo(rig.store()).absolutePath());
            writeFile(rig.store(), "a file where the folder should be");
        }
        OtaManager manager;
        QList<OtaDownloadStatus> seen;
        // The listener holds a reference to seen. The subscription is declared after it and
        // therefore ends before it.
        Subscription sub = manager.listen([&](const auto&, const OtaManagerState& s) { seen << s.status; });
        await(manager.checkForUpdates());
        QCOMPARE(seen.value(0), OtaDownloadStatus::checking);
        const OtaManagerState& s = manager.state();
        QCOMPARE(s.status, OtaDownloadStatus::idle);
        QCOMPARE(s.message, message);
        QCOMPARE(s.remotePackages.size(), cloud.size());
        QVERIFY(s.latestPackage == s.remotePackages.first());
        QCOMPARE(rig.capture.has("[OtaManager] 智能版本对比失败: "), unreadable);
        QVERIFY(rig.capture.has(QString("[OtaManager] 检查更新完成: hasNewerRelease=%1, 原始版本号=")
                                    .arg(message.startsWith("__new_version__") ? "true" : "false")));
    }

    void emptyListKeepsTheEarlierLatestPackage() {
        OtaCloudRig rig;
        rig.setList({entry("p1", 1)});
        OtaManager manager;
        await(manager.checkForUpdates());
        const OtaRemotePackagePtr latest = manager.state().latestPackage;
        QVERIFY(latest);
        rig.setList({});
        await(manager.checkForUpdates());
        QCOMPARE(manager.state().message, QString("__no_updates__"));
        QVERIFY(manager.state().remotePackages.isEmpty());
        // The same object as before, so a page that still shows the package is not left with a
        // replaced one.
        QVERIFY(manager.state().latestPackage == latest);
    }

    // A check asked before a download starts and answered while it runs leaves
    // the download alone: its progress, its cancel and its own end. A second
    // download meanwhile is refused.
    void checkAnsweredDuringADownloadLeavesItAlone_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("runs to its end") << false;
        QTest::newRow("cancelled") << true;
    }
    void checkAnsweredDuringADownloadLeavesItAlone() {
        QFETCH(bool, cancel);
        OtaCloudRig rig;
        OtaManager manager;
        const OtaRemotePackagePtr package = slowPackage(rig, manager, 3 * 1024 * 1024);
        QVERIFY(package);

        rig.cloud.holdNext("GET", kList, 1);
        QCoro::Task<void> check = manager.checkForUpdates();
        QTRY_COMPARE(rig.cloud.heldCount(), 1);
        QCOMPARE(manager.state().status, OtaDownloadStatus::checking);
        startGuarded("download", manager.download(package));
        // Progress above zero proves that bytes are flowing before the check is answered, so the
        // two really overlap.
        QTRY_VERIFY(manager.state().progress > 0);
        rig.cloud.releaseHeld();
        await(std::move(check));
        // A finished check otherwise ends in idle, which would hide the running download and its
        // cancel button.
        QCOMPARE(manager.state().status, OtaDownloadStatus::downloading);
        QVERIFY(manager.state().message.value_or("").startsWith("__progress__|"));
        QVERIFY(manager.state().downloadingPackage == package);
        QVERIFY(manager.downloadRunning());

        startGuarded("second download", manager.download(package));
        // Read without waiting, because the refusal happens before the second call first suspends.
        QVERIFY(rig.capture.has("[WARN] [OtaManager] 已有下载进行中，忽略新的下载请求: 1.0"));
        QCOMPARE(rig.cloud.requestsTo("/files/ota/slow.zip").size(), 1);
        QVERIFY(manager.state().downloadingPackage == package);

        if (cancel) {
            manager.cancelDownload();
            QTRY_VERIFY(rig.capture.has("结果: CANCELLED"));
            // Leaves time for a late progress or completion report, which would replace the
            // cancelled message if it were still let through.
            QTest::qWait(200);
            QCOMPARE(manager.state().status, OtaDownloadStatus::idle);
            QCOMPARE(manager.state().message, QString("__cancelled__"));
            QVERIFY(rig.storeFiles().filter(".zip").isEmpty());
        } else {
            // The transfer alone takes about 1.5 s, so this wait is longer than the default of
            // QTRY_VERIFY to allow for a loaded machine.
            QTRY_VERIFY_WITH_TIMEOUT(manager.state().status == OtaDownloadStatus::done, 10000);
            QCOMPARE(manager.state().message, QString("__done__|V1.0"));
            QCOMPARE(rig.storeFiles().filter(".zip").size(), 1);
        }
        QVERIFY(!manager.downloadRunning());
    }

    void checkDuringADownloadChangesOnlyTheList() {
        OtaCloudRig rig;
        OtaManager manager;
        // The argument is evaluated first, so the helper's own check is over before the download
        // starts.
        startGuarded("download", manager.download(slowPackage(rig, manager, 4 * 1024 * 1024)));
        QTRY_VERIFY(manager.state().progress > 0);
        rig.setList({entry("newer", 9), entry("older", 1)});
        // A copy, because the manager's state changes during the check below.
        const OtaManagerState before = manager.state();
        await(manager.checkForUpdates());
        const OtaManagerState& after = manager.state();
        QCOMPARE(after.status, OtaDownloadStatus::downloading);
        QVERIFY(after.downloadingPackage == before.downloadingPackage);
        QVERIFY(after.message.value_or("").startsWith("__progress__|"));
        QCOMPARE(after.remotePackages.size(), 2);
        QCOMPARE(after.latestPackage->otapkgId, QString("newer"));
        manager.cancelDownload();
        // Cancelling clears the download but does not bring back the list from before it.
        QCOMPARE(manager.state().latestPackage->otapkgId, QString("newer"));
        // Waits for the download to end while the manager and the rig it uses still exist.
        QTRY_VERIFY(rig.capture.has("[OtaDownload] ■ 流程结束"));
    }
};

QTEST_GUILESS_MAIN(TestOtaCloud)
#include "tst_OtaCloud.moc"
