// The tool's temporary folder: private to the user, and nothing planted in its
// place is taken for it.
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {
// Uses lstat, so a link reports its own mode and not that of its target. The mask keeps the
// permission and the set-id and sticky bits; a missing path gives -1, which equals no real mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void privateFolder_data() {
        QTest::addColumn<QString>("planted"); // what stands at the place before: "", "open folder", "link", "file"
        QTest::addColumn<bool>("accepted");
        // The null string matches none of the branches in the test, so nothing is put at the
        // place.
        QTest::newRow("missing: made") << QString() << true;
        QTest::newRow("an open folder of the user: closed") << QStringLiteral("open folder") << true;
        QTest::newRow("a link to a folder: refused") << QStringLiteral("link") << false;
        QTest::newRow("a file: refused") << QStringLiteral("file") << false;
    }
    void privateFolder() {
        QFETCH(QString, planted);
        QFETCH(bool, accepted);
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        const QString place = root.filePath(QStringLiteral("a/b/tmp"));
        // Only the parents are made; the last part is left for each row to plant or leave missing.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("a/b"))));
        if (planted == QLatin1String("open folder")) {
            QVERIFY(QDir().mkpath(place));
            // An explicit chmod, because the umask would already have narrowed the mode mkpath
            // gives.
            QVERIFY(::chmod(QFile::encodeName(place).constData(), 0777) == 0);
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), place));
        } else if (planted == QLatin1String("file")) {
            QFile f(place);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Taken before the call, to compare with afterwards.
        const int targetMode = modeOf(elsewhere.path());
        try {
            // The slash matters: lstat on a path ending in one follows a link to its folder. The
            // returned path has none.
            QCOMPARE(Paths::privateFolder(place + QStringLiteral("/")), place);
            // Reached only when nothing was thrown, so a row that should be refused fails here.
            QVERIFY(accepted);
            QCOMPARE(modeOf(place), 0700);
        } catch (const std::runtime_error& e) {
            QVERIFY2(!accepted, e.what());
            QVERIFY(QString::fromUtf8(e.what()).contains(place));
            QCOMPARE(modeOf(elsewhere.path()), targetMode); // the link's target untouched
        }
        // Rooted test paths keep the same rule.
        QCOMPARE(modeOf(RootedPaths(root.path()).tempDir()), 0700);
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_Paths.moc"
