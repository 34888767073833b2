/*
 * Checks how firmware packages in the local store are named, labelled, compared, listed and
 * deleted, and how the notifier turns listings into page states. A package's version comes from
 * the metadata kept beside the files or, without it, from the file name; that one value then feeds
 * the label, the downgrade check and the version a flash reports. Most tests put files and a
 * metadata file into the folder of a rig, call the store and read back the list, the bytes on disk
 * and the captured log. The rig has to exist before the store is used. The notifier tests mostly
 * replace the store by timed listings, so that overlap and failure can be arranged.
 */
#include "OtaRig.h"
#include "core/Clock.h"
#include "core/Translator.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaPageState.h"
#include "ota/OtaRemotePackage.h"
#include "ota/OtaStorage.h"

#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

namespace {
// Only the file name is set, so whatever version or model comes out was read from the name.
OtaLocalPackage named(const QString& fileName) {
    OtaLocalPackage p;
    p.fileName = fileName;
    return p;
}

// The list is taken by value because the coroutine still needs it after the delay, when the
// caller's temporary is gone.
QCoro::Task<QList<OtaLocalPackage>> listAfter(std::chrono::milliseconds delay, QList<OtaLocalPackage> list) {
    co_await QCoro::sleepFor(delay);
    co_return list;
}

// Suspends before it throws, so the error arrives through the awaited task after the notifier has
// been built, as a failure during real file work would.
QCoro::Task<QList<OtaLocalPackage>> failingList() {
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("folder gone");
}
} // namespace

class TestOtaStorage : public QObject {
    Q_OBJECT
private slots:
    // The markers with double underscores are stored values, not texts for the user; the last two
    // columns show what each language makes of them.
    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("dotted, lower case") << "kt_v_q07e_v1.8.2.abc_pkg.zip" << "V1.8.2.ABC" << "KT-V-Q07E"
                                            << "[KT-V-Q07E] V1.8.2.ABC" << "[KT-V-Q07E] V1.8.2.ABC";
        // This name has a fixed version of its own. By the date rule of the next row it would have
        // become V20260517.
        QTest::newRow("release of 0517") << "ota1_20260517_release.zip" << "V1.8.26052700.01AUEU" << "KT-V-Q07E"
                                         << "[KT-V-Q07E] V1.8.26052700.01AUEU" << "[KT-V-Q07E] V1.8.26052700.01AUEU";
        QTest::newRow("ota1 date") << "ota1_20260601.zip" << "V20260601" << "KT-V-Q07E" << "[KT-V-Q07E] V20260601"
                                   << "[KT-V-Q07E] V20260601";
        // The date is read as for ota1, but this prefix names no model, so the generic marker
        // stands in.
        QTest::newRow("ota2 date") << "ota2_20260601.zip" << "V20260601" << "__ota_model_generic__"
                                   << "[Generic] V20260601" << "[通用] V20260601";
        // The run has ten digits, 2025010199; the first eight form the date and the final 99 is
        // dropped.
        QTest::newRow("first eight of a run") << "fw_2025010199.img" << "V20250101" << "__ota_model_generic__"
                                              << "[Generic] V20250101" << "[通用] V20250101";
        QTest::newRow("nothing known") << "firmware.img" << "__ota_version_unknown__" << "__ota_model_generic__"
                                       << "[Generic] Unknown version" << "[通用] 未知版本";
        // The first eight digits of the time stamp would give V17672256 if it were taken for a
        // date. The 1.3.0 in the name has no V before it and is not taken for a version either.
        QTest::newRow("a download's time stamp is no date")
            << "KT_V_Q07E_1.3.0_update_1767225600000.zip" << "__ota_version_unknown__" << "KT-V-Q07E"
            << "[KT-V-Q07E] Unknown version" << "[KT-V-Q07E] 未知版本";
        QTest::newRow("a date before the time stamp") << "ota2_20260601_1767225600000.zip" << "V20260601"
                                                      << "__ota_model_generic__" << "[Generic] V20260601" << "[通用] V20260601";
        // The version ends before the dash, so the rc suffix is in neither the version nor the
        // label.
        QTest::newRow("group stops at a dash") << "KT-V-Q07E_V1.8.2.ABC-rc_update_1767225600000.zip" << "V1.8.2.ABC"
                                               << "KT-V-Q07E" << "[KT-V-Q07E] V1.8.2.ABC" << "[KT-V-Q07E] V1.8.2.ABC";
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, model);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        const OtaLocalPackage p = named(name);
        QCOMPARE(OtaStorage::versionOf(p), version);
        QCOMPARE(p.modelLabel(), model);
        // The display label still carries the markers and is translated only here, so one package
        // serves both languages.
        QCOMPARE(localizeOtaLabel(p.displayLabel(), Translator("en")), en);
        QCOMPARE(localizeOtaLabel(p.displayLabel(), Translator("zh")), zh);
    }

    // The version the cloud gave comes back for its downloaded file, also from
    // a new store over the same folder (the tool started again): the card's
    // label, the downgrade warning and the version a flash reports.
    void cloudVersionsComeBack_data() {
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("downgrade");
        QTest::addColumn<bool>("present");
        // The leading V is optional on both sides: 1.3.0 is labelled V1.3.0 and, as 1 is below 2,
        // counts as a downgrade from 2.3.1.
        QTest::newRow("1.3.0 below 2.3.1") << "1.3.0" << "2.3.1" << "V1.3.0" << true << false;
        QTest::newRow("V1.8.2 above 1.8.1") << "V1.8.2" << "V1.8.1" << "V1.8.2" << false << false;
        QTest::newRow("V1.8.2 below 1.9.0") << "V1.8.2" << "1.9.0" << "V1.8.2" << true << false;
        QTest::newRow("V1.3.0.SIM above V1.2.0.SIM") << "V1.3.0.SIM" << "V1.2.0.SIM" << "V1.3.0.SIM" << false << false;
        QTest::newRow("V1.3.0.SIM running") << "V1.3.0.SIM" << "V1.3.0.SIM" << "V1.3.0.SIM" << false << true;
        QTest::newRow("2.3.1 running") << "2.3.1" << "2.3.1" << "V2.3.1" << false << true;
        // The label is trimmed and put in upper case, and a vehicle version that holds no number
        // gives neither a downgrade nor a match.
        QTest::newRow("lower case and blanks") << " v1.8.2.abc " << "?" << "V1.8.2.ABC" << false << false;
    }
    void cloudVersionsComeBack() {
        QFETCH(QString, cloud);
        QFETCH(QString, vehicle);
        QFETCH(QString, label);
        QFETCH(bool, downgrade);
        QFETCH(bool, present);
        // For a cloud version like 1.3.0 the name alone would yield the unknown marker, so the
        // expected label can only come from the saved metadata.
        OtaStoreRig rig;
        // As a download names it: model, version, the cloud's file name and the time stamp.
        const QString name = "KT_V_Q07E_" + cloud.trimmed() + "_update_1767225600123.zip";
        rig.put(name);
        await(otaStorage().savePackageMeta(name, "", "", "p1", 5, cloud));

        // A second store object shares nothing in memory with the one that saved, so the version
        // has to come from the file on disk.
        OtaStorage restarted;
        const QList<OtaLocalPackage> list = await(restarted.listPackages());
        QCOMPARE(list.size(), 1);
        const OtaLocalPackage& p = list.first();
        QCOMPARE(p.pkgVersion, cloud.trimmed());
        QCOMPARE(OtaStorage::versionOf(p), label);
        QCOMPARE(p.displayLabel(), "[KT-V-Q07E] " + label);
        QCOMPARE(otaversion::isDowngrade(vehicle, OtaStorage::versionOf(p)), downgrade);
        QCOMPARE(otaversion::isPresentVersion(vehicle, OtaStorage::versionOf(p)), present);
        // What a flash reports is the cloud's own text, only trimmed: v1.8.2.abc stays in lower
        // case although the label shows V1.8.2.ABC.
        QCOMPARE(OtaStorage::flashVersionOf(p), cloud.trimmed());
    }

    // A package stored before the version was kept (or whose entry has none)
    // still gets what its name says; a version of another type leaves the file out.
    void storedWithoutTheVersion() {
        OtaStoreRig rig;
        rig.put("KT_V_Q07E_V1.8.2.ABC_pkg_1767225600000.zip");
        rig.put("KT_V_Q07E_1.3.0_update_1767225600001.zip");
        rig.put("KT_V_Q07E_2.0_update_1767225600002.zip");
        // The first entry has no pkg_version, the 1.3.0 file has no entry at all, and the third
        // entry holds the number 2.0 where a string is expected. The first two stay listed; the
        // third costs the file its place and leaves one log line.
        writeFile(rig.meta(), R"({"KT_V_Q07E_V1.8.2.ABC_pkg_1767225600000.zip":{"otapkg_id":"a","file_md5":""},)"
                              R"("KT_V_Q07E_2.0_update_1767225600002.zip":{"otapkg_id":"c","pkg_version":2.0}})");
        const QList<OtaLocalPackage> list = await(otaStorage().listPackages());
        QCOMPARE(list.size(), 2);
        QCOMPARE(OtaStorage::versionOf(list[0]), QString("V1.8.2.ABC"));
        QCOMPARE(OtaStorage::flashVersionOf(list[0]), QString("V1.8.2.ABC"));
        // Without metadata the 1.3.0 in this name is not recognized, as it has no V before it.
        QCOMPARE(OtaStorage::versionOf(list[1]), QString("__ota_version_unknown__"));
        QCOMPARE(rig.capture.count("[OtaStorage] 读取文件信息失败: " + rig.inStore("KT_V_Q07E_2.0_update_1767225600002.zip")), 1);
    }

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("numeric, not textual") << "V1.10.0.A" << "V1.9.9.Z" << 1;
        // A part that is not purely digits counts as 0, so 01AUEU and 02AUEU are equal and the two
        // releases cannot be told apart here.
        QTest::newRow("letters count 0") << "V1.8.26052700.01AUEU" << "V1.8.26052700.02AUEU" << 0;
        // A date is one large first part: 20260601 against 1 decides before the other parts are
        // looked at.
        QTest::newRow("dates above dotted") << "V20260601" << "V1.8.2.ABC" << 1;
        // The marker holds no number and compares as 0, so it loses to 0.0.1 at the third part.
        QTest::newRow("unknown is 0") << "__ota_version_unknown__" << "V0.0.1" << -1;
        QTest::newRow("unknown equals zero") << "__ota_version_unknown__" << "V0" << 0;
        QTest::newRow("missing parts count 0") << " v1.2 " << "V1.2.0.0" << 0;
        // Only one V is taken off. The V2 that remains is no number and counts as 0, which is
        // below 1.
        QTest::newRow("one V only") << "VV2" << "V1" << -1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(OtaStorage::compareVersions(a, b), result);
        // Swapping the arguments must flip the sign, otherwise sorting with this comparison would
        // not be consistent.
        QCOMPARE(OtaStorage::compareVersions(b, a), -result);
    }

    void sizeTexts() {
        // The unit changes at exactly 1048576 bytes. One byte less is still shown in KB and rounds
        // up from 1023.999 to 1024.0.
        const QList<QPair<qint64, QString>> local{{0, "0.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
        for (const auto& [size, text] : local) {
            OtaLocalPackage p;
            p.size = size;
            QCOMPARE(p.sizeText(), text);
            OtaRemotePackage r;
            r.pkgSize = size;
            // For a remote package a size of 0 gives no text at all, where a local file shows 0.0
            // KB.
            QCOMPARE(r.sizeText(), size == 0 ? QString() : text);
        }
    }

    // Of the eight entries put into the folder three survive. The upper-case extension, the text
    // file, the partial download and the folder named like a package are passed over, and one
    // package is dropped for its metadata.
    void listingKeepsOnlyPackagesNewestFirst() {
        OtaStoreRig rig;
        rig.put("pkg.ZIP");
        rig.put("notes.txt");
        rig.put("KT-V-Q07E_V1.8.2.ABC_pkg_1767225600000.zip.part");
        QDir().mkpath(rig.inStore("old.zip"));
        rig.put("firmware.img", QByteArray(2048, 'f'));
        rig.put("KT-V-Q07E_V1.8.2.ABC_pkg_1.zip");
        rig.put("ota1_20260601.zip");
        rig.put("KT-V-Q07E_V1.9.0.A_bad_2.zip");
        // The second entry has update_time as a string instead of a number, which leaves its file
        // out even though 1.9.0 is above 1.8.2.
        writeFile(rig.meta(), R"({"KT-V-Q07E_V1.8.2.ABC_pkg_1.zip":{"otapkg_id":"p182","description":"d","update_time":5,"file_md5":"ABCDEF"},)"
                              R"("KT-V-Q07E_V1.9.0.A_bad_2.zip":{"otapkg_id":"p190","update_time":"5"}})");

        const QList<OtaLocalPackage> list = await(otaStorage().listPackages());
        QStringList names;
        for (const auto& p : list) names << p.fileName;
        // The order agrees with the version comparison: 20260601 first, then 1.8.2, then the image
        // without a version, which counts as 0.
        QCOMPARE(names, (QStringList{"ota1_20260601.zip", "KT-V-Q07E_V1.8.2.ABC_pkg_1.zip", "firmware.img"}));
        QCOMPARE(list[1].otapkgId, QString("p182"));
        // The checksum was stored in upper case and is read back in lower case, so later
        // comparisons need not care about case.
        QCOMPARE(list[1].fileMd5, QString("abcdef"));
        QCOMPARE(list[1].path, rig.inStore("KT-V-Q07E_V1.8.2.ABC_pkg_1.zip"));
        QCOMPARE(list[2].size, 2048);
        QVERIFY(list[0].otapkgId.isEmpty() && list[0].fileMd5.isEmpty());
        QCOMPARE(rig.capture.count("[OtaStorage] 读取文件信息失败: " + rig.inStore("KT-V-Q07E_V1.9.0.A_bad_2.zip") + " "), 1);
    }

    void missingFolderIsCreated() {
        OtaStoreRig rig;
        // Merely asking for the folder creates it; the listing further down finds it there and
        // must not log a second creation.
        QCOMPARE(await(otaStorage().storageDirectory()), rig.store());
        QVERIFY(QFileInfo(rig.store()).isDir());
        QVERIFY(rig.capture.has("[OtaStorage] 创建存储目录: " + rig.store()));
        QVERIFY(await(otaStorage().listPackages()).isEmpty());
        QCOMPARE(rig.capture.count("创建存储目录"), 1);
    }

    void metadataFileIsRewrittenInPlace() {
        OtaStoreRig rig;
        rig.put("a.zip");
        // The old entry has a field the store does not know and a number written as 2.0; both must
        // survive the rewriting exactly.
        writeFile(rig.meta(), R"({"old.zip":{"otapkg_id":"o","extra":[1,2.0]},"a.zip":{"otapkg_id":"x"}})");
        await(otaStorage().savePackageMeta("b.zip", "notes", "ABC", "pb", 7));
        await(otaStorage().savePackageMeta("a.zip", "", "DEF", "pa", 0));
        // Comparing bytes also pins the order: a.zip is replaced where it stood and b.zip is
        // appended. No pkg_version key is written, as neither call gave a cloud version, and the
        // checksums are stored in lower case.
        QCOMPARE(readFile(rig.meta()),
                 QByteArray(R"({"old.zip":{"otapkg_id":"o","extra":[1,2.0]},)"
                            R"("a.zip":{"otapkg_id":"pa","description":"","update_time":0,"file_md5":"def"},)"
                            R"("b.zip":{"otapkg_id":"pb","description":"notes","update_time":7,"file_md5":"abc"}})"));
        QVERIFY(rig.capture.has("[OtaStorage] 成功保存包元数据: b.zip"));

        const QByteArray before = readFile(rig.meta());
        await(otaStorage().deletePackage(rig.inStore("a.zip")));
        QVERIFY(!QFileInfo::exists(rig.inStore("a.zip")));
        QVERIFY(rig.capture.has("[OtaStorage] 已删除: " + rig.inStore("a.zip")));
        // Deleting a package touches only the package file; its metadata entry stays behind, and
        // the listing works from the files that exist.
        QCOMPARE(readFile(rig.meta()), before);
        await(otaStorage().deletePackage(rig.inStore("a.zip"))); // gone already: nothing happens
        QCOMPARE(rig.capture.count("[OtaStorage] 已删除: "), 1);
    }

    void metadataThatIsNoObject() {
        OtaStoreRig rig;
        rig.put("KT-V-Q07E_V1.8.2.ABC_a_1.zip");
        rig.put("b.img");
        // Valid JSON, but with an array at the top, so no entry can be looked up by file name. The
        // packages are still listed, just without metadata, and the problem is logged once.
        const QByteArray array = R"([{"KT-V-Q07E_V1.8.2.ABC_a_1.zip":{"otapkg_id":"p"}}])";
        writeFile(rig.meta(), array);
        const auto list = await(otaStorage().listPackages());
        QCOMPARE(list.size(), 2);
        QVERIFY(list[0].otapkgId.isEmpty() && list[1].otapkgId.isEmpty());
        QCOMPARE(rig.capture.count("[OtaStorage] 读取 pkg_meta.json 失败: "), 1);

        await(otaStorage().savePackageMeta("b.img", "", "", "pb", 1));
        // Saving gives up instead of replacing content it cannot merge into, so the file keeps its
        // bytes.
        QCOMPARE(readFile(rig.meta()), array);
        QCOMPARE(rig.capture.count("[OtaStorage] 保存包元数据失败: "), 1);

        // Text that does not parse is treated like the array: both files are listed and a second
        // line is logged.
        writeFile(rig.meta(), "{not json");
        QCOMPARE(await(otaStorage().listPackages()).size(), 2);
        QCOMPARE(rig.capture.count("[OtaStorage] 读取 pkg_meta.json 失败: "), 2);
    }

    void targetPaths() {
        OtaStoreRig rig;
        // The time stamp in a target name comes from the clock, so a fixed one makes the expected
        // paths exact: 1767225600123 milliseconds.
        auto clock = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::milliseconds(1767225600123)));
        InstanceOverride<Clock> fixedClock(clock);
        // The stamp goes between the base name and the extension, and a name without an extension
        // gets .img.
        QCOMPARE(await(otaStorage().targetPath("abc")), rig.store() + "/abc_1767225600123.img");
        QCOMPARE(await(otaStorage().targetPath("KT-V-Q07E_V1.8.2.ABC_update.zip")),
                 rig.store() + "/KT-V-Q07E_V1.8.2.ABC_update_1767225600123.zip");
        // The dots of 1.8.2 must not be taken for the start of an extension; the one passed in is
        // appended after the stamp.
        QCOMPARE(await(otaStorage().targetPath("m_1.8.2_download", ".img")),
                 rig.store() + "/m_1.8.2_download_1767225600123.img");
        await(otaStorage().cleanupOverLimit());
        QVERIFY(rig.capture.has("[OtaStorage] 已取消自动强制删除逻辑，后续走 UI 侧轻提示建议用户删除"));
    }

    void reloadShowsLoadingOnlyOverAnEmptyList() {
        OtaStoreRig rig;
        const QList<OtaLocalPackage> one{named("a.zip")};
        QList<OtaLocalPackage> next = one;
        // The listing reads the variable through a reference on each call, so changing it sets
        // what the next reload returns. The variable is declared first and so outlives the
        // notifier.
        OtaLocalPackagesNotifier n([&next] { return listAfter(5ms, next); });
        // Building the notifier already starts a listing, without a call to reload.
        QVERIFY(n.state().isLoading());
        QTRY_VERIFY(n.state().hasData());
        QCOMPARE(n.state().packages.size(), 1);

        QList<OtaLocalPackagesState::Kind> seen;
        Subscription sub = n.listen([&](const auto&, const OtaLocalPackagesState& s) { seen << s.kind; });
        next = {};
        await(n.reload());
        // One package was on show, so the reload goes straight to the new data and the page does
        // not flicker.
        QCOMPARE(seen, (QList<OtaLocalPackagesState::Kind>{OtaLocalPackagesState::Kind::data}));
        seen.clear();
        next = one;
        await(n.reload());
        // The previous reload left the list empty, so this one passes through loading first.
        QCOMPARE(seen, (QList<OtaLocalPackagesState::Kind>{OtaLocalPackagesState::Kind::loading,
                                                          OtaLocalPackagesState::Kind::data}));
    }

    void lastReloadToFinishWins() {
        OtaStoreRig rig;
        int call = 0;
        // Creation lists at once; then a slow reload and a quick one overlap.
        OtaLocalPackagesNotifier n([&call] {
            // The number is taken when the listing is called, not when it finishes, so each reload
            // is tied to its delay by the order of the calls.
            const int c = call++;
            if (c == 0) return listAfter(0ms, {named("first.zip")});
            if (c == 1) return listAfter(80ms, {named("slow.zip")});
            return listAfter(5ms, {named("quick.zip")});
        });
        QTRY_VERIFY(n.state().hasData());
        // Both tasks begin to run when they are called, so the slow one is under way before the
        // quick one starts.
        auto slow = n.reload();
        auto quick = n.reload();
        await(std::move(quick));
        QCOMPARE(n.state().packages.value(0).fileName, QString("quick.zip"));
        await(std::move(slow));
        // The earlier reload ends last, after about 80 ms against 5 ms, and replaces the newer
        // result. Results are applied in the order they arrive, not in the order they were asked
        // for.
        QCOMPARE(n.state().packages.value(0).fileName, QString("slow.zip"));
    }

    void failedListingIsAnErrorState() {
        OtaStoreRig rig;
        OtaLocalPackagesNotifier n([] { return failingList(); });
        QTRY_VERIFY(n.state().hasError());
        // The exception's text ends up in the state, so reloading code has nothing to catch.
        QCOMPARE(n.state().error, QString("folder gone"));
    }

    void deleteReloadsTheProvidersList() {
        OtaStoreRig rig;
        // Set up before the provider is first asked for, so the notifier belongs to this test and
        // lists the rig's folder.
        ProviderScope scope;
        rig.put("a.zip");
        rig.put("b.img");
        OtaLocalPackagesNotifier& n = otaLocalPackagesProvider();
        QTRY_VERIFY(n.state().hasData());
        QCOMPARE(n.state().packages.size(), 2);
        QVERIFY(await(n.deletePackage(rig.inStore("a.zip"))));
        // No polling is needed: deletePackage finishes only after the list has been read again.
        QCOMPARE(n.state().packages.size(), 1);
        QVERIFY(await(n.deletePackage(rig.inStore("a.zip")))); // already gone: reloads all the same
        QCOMPARE(n.state().packages.value(0).fileName, QString("b.img"));
    }
};

QTEST_GUILESS_MAIN(TestOtaStorage)
#include "tst_OtaStorage.moc"
