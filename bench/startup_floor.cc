// What any program pays that starts the way the tool must before its first
// frame, without any of the tool's own work: the libraries the tool loads at
// start (network, SQL, keychain, SVG, OpenSSL, zlib, coroutines), an SQLite
// file opened through Qt's driver, and one line of text in the window. The
// tool's ratio cannot go below this one's.
#include "startup_first_frame.h"

#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/startup_floor.sqlite"));
        if (!db.open()) return 1;
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (k INTEGER PRIMARY KEY, v TEXT)"));
    }
    FirstFrameWindow w;
    w.setWindowTitle(QStringLiteral("floor"));
    w.resize(1280, 800);
    auto* col = new QVBoxLayout(&w);
    col->addWidget(new QLabel(QStringLiteral("Dravenly"), &w));
    w.show();
    const int code = app.exec();
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    return code;
}
