// Package extraction: which image a package gives, hostile archives, and
// which temporary folders a flash leaves behind.
#include "FlashRig.h"
#include "ota/OtaFlashSteps.h"

#include "ota/OtaExtractWorker.h"

namespace {
QByteArray bytes(int n, char c) { return QByteArray(n, c); }
}

// Checks extraction at three depths: extractArchive alone for what gets written, extractPackage
// for which image is chosen, and a whole run for the state, events and folders a flash ends with.
// The outer archive is unpacked into a zuv_ota_zip_ folder and an archive inside it into a
// zuv_ota_nested_ folder, both in the rig's temporary folder. The prefixes matter: the tests find
// leftovers by them, and the sweep before an extraction must touch nothing else.
class TestOtaFlashExtract : public QObject {
    Q_OBJECT
private slots:
    void hostileArchivesFailWithNothingOutside_data() {
        QTest::addColumn<QByteArray>("archive");
        // A good image stands in front of the bad entry. If the bad entry were merely skipped, the
        // flash would still find an image and go on, and the test would notice.
        const RawEntry ok{"ok.img", bytes(100, 'o')};
        QTest::newRow("parent steps") << rawZip({ok, {"../x.img", "evil"}});
        QTest::newRow("absolute") << rawZip({ok, {"/x.img", "evil"}});
        QTest::newRow("drive letter") << rawZip({ok, {"C:\\x.img", "evil"}});
        QTest::newRow("backslash steps") << rawZip({ok, {"a\\..\\..\\x.img", "evil"}});
        QTest::newRow("deep climb") << rawZip({ok, {"a/b/../../../x.img", "evil"}});
        // The third field marks a symbolic link and the fourth a wrong checksum, so this is an
        // ordinary file whose data does not match its CRC.
        QTest::newRow("bad crc") << rawZip({{"update.img", bytes(5000, 'u'), false, true}});
        const QByteArray whole = rawZip({ok, {"update.img", bytes(5000, 'u')}});
        // A zip keeps its directory at the end. Losing the last 30 bytes damages that while the
        // data of both entries stays whole.
        QTest::newRow("truncated directory") << whole.left(whole.size() - 30);
        // The entries hold 100 and 5000 bytes, so a cut at 3000 falls inside update.img and leaves
        // no directory at all.
        QTest::newRow("cut in the data") << whole.left(3000);
        // Begins with the signature of a local file header, so a look at the first four bytes
        // alone would take it for a zip.
        QTest::newRow("not an archive") << QByteArray("PK\x03\x04 this is not a zip at all");
    }
    void hostileArchivesFailWithNothingOutside() {
        QFETCH(QByteArray, archive);
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        const QString path = rig.package(QStringLiteral("hostile.zip"));
        writeBytes(path, archive);
        // Listed after the archive is written, so the archive itself does not count as something
        // the flash left outside.
        const QStringList before = rig.treeOutside(rig.tempDir());
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, path);
        QCOMPARE(n.state().status, OTAStatus::failed);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_zip_corrupted__"));
        QCOMPARE(n.state().message, QStringLiteral("__ota_extracting__"));
        QVERIFY(rig.hasLog(n, QStringLiteral("__ota_log_zip_corrupted__"), OtaLogLevel::error));
        QVERIFY(rig.logged(QStringLiteral("[ERROR] [OTA] 解压失败 (") + path + QLatin1Char(')')));
        QStringList after = rig.treeOutside(rig.tempDir());
        after.removeAll(rig.root.path() + QStringLiteral("/documents")); // the event box
        for (const QString& p : after) QVERIFY2(before.contains(p) || p.startsWith(rig.root.path() + "/documents"), qPrintable(p));
        QVERIFY(!QFileInfo::exists(rig.tempDir() + QStringLiteral("/../x.img")));
        QVERIFY(!QFileInfo::exists(rig.root.path() + QStringLiteral("/x.img")));
        // "../x.img" from the extraction folder lands in the temporary folder
        // itself: it holds nothing but that folder, kept for a look until the
        // next extraction or a reset.
        const QStringList inTemp =
            QDir(rig.tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QCOMPARE(inTemp.size(), 1);
        QVERIFY2(inTemp.first().startsWith(QLatin1String("zuv_ota_zip_")), qPrintable(inTemp.first()));
        QVERIFY(rig.sim->flash().journal().isEmpty()); // nothing reached the vehicle
        // A package that cannot be read still counts as a failed flash and is reported, although
        // the vehicle was never touched.
        QCOMPARE(rig.queued(QStringLiteral("ota_flash_failed")).size(), 1);
        n.reset();
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
    }

    // The good entry comes first on purpose. If names were checked one by one while unpacking,
    // first.img would already be on disk when ../escape.img is refused.
    void namesAreCheckedBeforeTheFirstByte() {
        TestInstances instances;
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        writeBytes(zip, rawZip({{"first.img", bytes(10, 'f')}, {"../escape.img", "x"}}));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, otaextract::extractArchive(OtaExtractRequest{zip, out}));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/first.img")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("escape.img"))));
    }

    // A zip stores the target of a link as the data of its entry, so honouring this one would
    // point update.img at /etc/passwd. The extraction writes that text into an ordinary file
    // instead. The second entry, with a trailing slash and no data, becomes a folder.
    void symbolicLinkEntryBecomesAPlainFile() {
        TestInstances instances;
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        writeBytes(zip, rawZip({{"update.img", "/etc/passwd", true}, {"sub/", ""}}));
        const QString out = dir.filePath(QStringLiteral("out"));
        otaextract::extractArchive(OtaExtractRequest{zip, out});
        const QFileInfo written(out + QStringLiteral("/update.img"));
        QVERIFY(written.isFile());
        QVERIFY(!written.isSymLink());
        QCOMPARE(readBytes(written.filePath()), QByteArray("/etc/passwd"));
        QVERIFY(QFileInfo(out + QStringLiteral("/sub")).isDir());
    }

    void writeErrorFails() {
        TestInstances instances;
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("p.zip"));
        // A file where the next entry needs a folder.
        writeBytes(zip, rawZip({{"a", "file"}, {"a/update.img", "x"}}));
        // An entry that cannot be written has to throw. Skipping it would leave an extraction that
        // looks complete but lacks its image.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 otaextract::extractArchive(OtaExtractRequest{zip, dir.filePath(QStringLiteral("out"))}));
    }

    void picksTheImage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("image");   // file name, or empty: none
        QTest::addColumn<QString>("folder");  // "zip" or "nested": where the image comes from
        // The name decides before the size does: 3000 bytes called update.img win over 9000 called
        // system.img.
        QTest::newRow("update.img beats a larger image")
            << "p.zip" << QList<ZipEntry>{{"system.img", bytes(9000, 's')}, {"update.img", bytes(3000, 'u')}}
            << "update.img" << "zip";
        QTest::newRow("else the largest") << "p.zip" << QList<ZipEntry>{{"a.img", bytes(3000, 'a')}, {"b.img", bytes(9000, 'b')}}
                                          << "b.img" << "zip";
        // Neither the extension of the package nor the name of the image depends on case, and the
        // search goes down into folders.
        QTest::newRow("upper-case extension") << "P.ZIP" << QList<ZipEntry>{{"fw/Update.IMG", bytes(100, 'u'), true}}
                                              << "Update.IMG" << "zip";
        // Entries take bytes, so the inner zip is written to disk and read back. Its folder is
        // deleted at the end of the block, while inner keeps the content.
        QByteArray inner;
        {
            QTemporaryDir t;
            writeZip(t.filePath("u.zip"), {{"inner.img", bytes(4000, 'i')}});
            inner = readBytes(t.filePath("u.zip"));
        }
        // other.zip comes first both in the archive and by name, and is no zip at all, so simply
        // taking the first nested archive would not give inner.img.
        QTest::newRow("nested update.zip wins over other.zip")
            << "p.zip" << QList<ZipEntry>{{"a/other.zip", "not even a zip", true}, {"b/update.zip", inner, true}}
            << "inner.img" << "nested";
        // A broken nested archive is not the end of the flash as long as the outer folder has an
        // image of its own.
        QTest::newRow("failed nested falls back to the outer folder")
            << "p.zip" << QList<ZipEntry>{{"update.zip", "corrupt", true}, {"outer.img", bytes(100, 'o')}} << "outer.img"
            << "zip";
        QTest::newRow("no image") << "p.zip" << QList<ZipEntry>{{"readme.txt", "hi"}} << "" << "zip";
    }
    // Calls the extraction step directly with no vehicle plugged in, so a good package leaves the
    // status at extracting and nothing is copied.
    void picksTheImage() {
        QFETCH(QString, name);
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, image);
        QFETCH(QString, folder);
        FlashRig rig;
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        const QString path = rig.putZip(name, entries);
        // waitFor keeps the event loop turning until the coroutine is done. Having no image is an
        // empty result with the failure already set in the state, not an exception.
        const std::optional<QString> chosen = QCoro::waitFor(OtaFlashSteps::extractPackage(n, path));
        QVERIFY(n.extractRoot());
        QVERIFY(QFileInfo(*n.extractRoot()).fileName().startsWith(QLatin1String("zuv_ota_zip_")));
        if (image.isEmpty()) {
            QVERIFY(!chosen);
            QCOMPARE(n.state().status, OTAStatus::failed);
            QCOMPARE(n.state().error, QStringLiteral("__ota_err_no_img_in_zip__"));
            QVERIFY(rig.hasLog(n, QStringLiteral("__ota_err_no_img_in_zip__"), OtaLogLevel::error));
            return;
        }
        QVERIFY(chosen);
        QCOMPARE(QFileInfo(*chosen).fileName(), image);
        QCOMPARE(n.state().status, OTAStatus::extracting);
        const QString prefix = folder == QLatin1String("nested") ? QStringLiteral("zuv_ota_nested_") : QStringLiteral("zuv_ota_zip_");
        QVERIFY2(chosen->startsWith(rig.tempDir() + QLatin1Char('/') + prefix), qPrintable(*chosen));
        // tempDir is the folder holding the chosen image, while extractRoot stays the outer one.
        // For a nested package they differ, and cleanupTempDir below still has to remove both.
        QVERIFY(n.tempDir() && chosen->startsWith(*n.tempDir()));
        QVERIFY(rig.logCodes(n).last().startsWith(QStringLiteral("__ota_log_using_img__|") + image + QLatin1Char('|')));
        // A nested archive that failed must not log itself as done, so the fallback row expects
        // none.
        QCOMPARE(rig.logCodes(n).filter(QStringLiteral("__ota_log_nested_done__|")).size(), folder == QLatin1String("nested") ? 1 : 0);
        OtaFlashSteps::cleanupTempDir(n);
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
    }

    void nestedFoldersStayAfterAnExtractionFailureUntilTheReset() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        QTemporaryDir t;
        // The nested archive opens well but has no image, and neither does the outer folder. This
        // way both kinds of folder exist when the flash fails.
        writeZip(t.filePath("u.zip"), {{"readme.txt", "no image here"}});
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.zip", readBytes(t.filePath("u.zip")), true}});
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, path);
        QCOMPARE(n.state().error, QStringLiteral("__ota_err_no_img_in_zip__"));
        QCOMPARE(rig.tempFolders(QStringLiteral("zuv_ota_zip_")).size(), 1);
        QCOMPARE(rig.tempFolders(QStringLiteral("zuv_ota_nested_")).size(), 1);
        // The reset takes the outer folder too, not only the nested one it names.
        n.reset();
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
    }

    // Links planted where the sweep looks and where the extraction goes never
    // cost the folders they point at a single file.
    void plantedLinksAreNeverFollowed_data() {
        QTest::addColumn<QStringList>("links"); // names in the temporary folder; "" the temporary folder itself
        QTest::addColumn<bool>("flashes");
        QTest::newRow("at leftover names") << QStringList{QStringLiteral("zuv_ota_zip_x"), QStringLiteral("zuv_ota_nested_x")} << true;
        QTest::newRow("at the extraction folders' place") << QStringList{QString()} << false;
    }
    void plantedLinksAreNeverFollowed() {
        QFETCH(QStringList, links);
        QFETCH(bool, flashes);
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        QTemporaryDir victim;
        QDir().mkpath(victim.filePath(QStringLiteral("sub")));
        writeBytes(victim.filePath(QStringLiteral("report.docx")), "mine");
        writeBytes(victim.filePath(QStringLiteral("sub/photo.jpg")), "mine too");
        const QString temp = rig.root.path() + QStringLiteral("/tmp");
        for (const QString& name : links) {
            const QString at = name.isEmpty() ? temp : temp + QLatin1Char('/') + name;
            // A link cannot be created where something already exists, so the real temporary
            // folder has to go first.
            if (name.isEmpty()) QVERIFY(QDir(temp).removeRecursively());
            QVERIFY(QFile::link(victim.path(), at));
        }
        QTemporaryDir t;
        writeZip(t.filePath("u.zip"), {{"update.img", imageBytes(8000)}});
        // With a nested archive the flash needs both kinds of folder, so each planted name meets
        // the code that handles its prefix.
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.zip", readBytes(t.filePath("u.zip")), true}});
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, path);
        if (flashes) {
            QCOMPARE(n.state().status, OTAStatus::success);
            // The links themselves are still there as well: the sweep passes over them instead of
            // deleting them.
            for (const QString& name : links) QVERIFY(QFileInfo(temp + QLatin1Char('/') + name).isSymLink());
        } else {
            // Refused, and nothing was written through the link.
            QCOMPARE(n.state().status, OTAStatus::failed);
            QVERIFY(n.state().error->startsWith(QStringLiteral("__ota_err_extract__|")));
            QVERIFY(rig.sim->flash().journal().isEmpty());
        }
        QCOMPARE(readBytes(victim.filePath(QStringLiteral("report.docx"))), QByteArray("mine"));
        QCOMPARE(readBytes(victim.filePath(QStringLiteral("sub/photo.jpg"))), QByteArray("mine too"));
        // The two are report.docx and sub. A third would be something written through the link.
        QCOMPARE(QDir(victim.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }

    // Names from the archive and the cloud can hold line breaks; the log
    // files the issue report uploads must not get forged lines from them.
    void outsideNamesStayOneLogLine() {
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // A line break followed by text in the form of a real log line, so that an unescaped name
        // would show up as an entry of its own.
        const QString forged = QStringLiteral("\n[2026-01-01T00:00:00.000000] [ERROR] forged");
        // Three names from outside, each logged by a different step: the package, the image
        // starting with up that is flashed, and the one starting with zuv that goes to the
        // controller.
        const QString path = rig.putZip(QStringLiteral("pkg") + forged + QStringLiteral(".zip"),
                                        {{"up" + forged + ".img", imageBytes(6000)}, {"zuv" + forged + ".img", imageBytes(3000)}});
        // The controller step runs here because of the zuv image. An update of 100 ms polled every
        // 50 ms keeps it short.
        rig.sim->ecu(QStringLiteral("ZUV-AB1"))->updateMs = 100;
        ValueOverride<std::chrono::milliseconds> poll(otaTimings().ecuPollDelay, 50ms);
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        // The empty version makes the log show the package name instead, which brings the third
        // forged name into it.
        rig.run(n, path, QString());
        QCOMPARE(n.state().status, OTAStatus::success);
        // Here the break is two characters, a backslash and an n.
        const QString escaped = QStringLiteral("\\n[2026-01-01T00:00:00.000000] [ERROR] forged");
        QVERIFY(rig.logged(QStringLiteral("[OTA] __ota_log_using_img__|up") + escaped + QStringLiteral(".img|")));
        QVERIFY(rig.logged(QStringLiteral("[OTA] __ota_log_ecu_found__|zuv") + escaped + QStringLiteral(".img|")));
        QVERIFY(rig.logged(QStringLiteral("[OTA] __ota_log_firmware__|pkg") + escaped + QStringLiteral(".zip")));
        for (const QString& line : *rig.log) QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
        // The screen shows the names as they are.
        QVERIFY(rig.logCodes(n).filter(QStringLiteral("__ota_log_using_img__|up") + forged).size() == 1);
    }

    void folderRules_data() {
        QTest::addColumn<bool>("pushFails");
        QTest::newRow("after success") << false;
        QTest::newRow("after a later failure") << true;
    }
    // Once the extraction is over, a failure clears the folders just as a success does. Only a
    // flash that fails before anything reaches the vehicle keeps them until the reset.
    void folderRules() {
        QFETCH(bool, pushFails);
        FlashRig rig;
        rig.plug(QStringLiteral("ZUV-AB1"));
        // A stale folder of an earlier run goes at the next extraction.
        QDir().mkpath(rig.tempDir() + QStringLiteral("/zuv_ota_zip_stale"));
        // Lies beside the stale folder but lacks the prefix, so both the sweep and the final
        // cleanup must leave it alone.
        QDir().mkpath(rig.tempDir() + QStringLiteral("/unrelated"));
        QTemporaryDir t;
        writeZip(t.filePath("u.zip"), {{"update.img", imageBytes(8000)}});
        const QString path = rig.putZip(QStringLiteral("p.zip"), {{"update.zip", readBytes(t.filePath("u.zip")), true}});
        if (pushFails) rig.sim->flash().push.failAtPercent = 0;
        OtaFlashNotifier& n = rig.flash(QStringLiteral("ZUV-AB1"));
        rig.run(n, path);
        QCOMPARE(n.state().status, pushFails ? OTAStatus::failed : OTAStatus::success);
        // The number after the bar is the exit code of the copy.
        if (pushFails) QCOMPARE(n.state().error, QStringLiteral("__ota_err_push_failed__|1"));
        QVERIFY(rig.tempFolders(QStringLiteral("zuv_ota_")).isEmpty());
        QVERIFY(QDir(rig.tempDir() + QStringLiteral("/unrelated")).exists());
        // The notifier has to forget the folder too, or it would go on naming one that no longer
        // exists.
        QVERIFY(!n.tempDir());
        QTRY_COMPARE(rig.sim->runningCalls(), 0); // a watch tick may still be reading the list
    }
};

QTEST_GUILESS_MAIN(TestOtaFlashExtract)
#include "tst_OtaFlashExtract.moc"
