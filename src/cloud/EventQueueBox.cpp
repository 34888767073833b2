#include "cloud/EventQueueBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace {

// Part of every connection name, because Qt replaces a connection when another is added under the
// same name; two boxes of one name must stay apart.
std::atomic<quint64> g_boxSerial{0};

QSqlDatabase db(const QString& connection) {
    // false: looking a connection up must not open it as a side effect.
    return QSqlDatabase::database(connection, false);
}

[[noreturn]] void fail(const QString& what, const QSqlError& e) {
    // SQLITE_NOTADB and SQLITE_CORRUPT, whatever their extended code.
    bool ok = false;
    // The low byte is the primary code: extended code 267 gives 267 & 0xff = 11. A native code
    // that is no number leaves ok false and counts as an ordinary error.
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    const bool notADatabase = ok && (code == 26 || code == 11);
    throw EventQueueBox::Error((what + QStringLiteral(": ") + e.text()).toStdString(), notADatabase);
}

// Rolls back unless committed, so an exception never leaves a transaction open.
class Transaction {
public:
    explicit Transaction(QSqlDatabase d) : _db(std::move(d)) {
        if (!_db.transaction()) fail(QStringLiteral("begin"), _db.lastError());
    }
    ~Transaction() {
        // A failed commit throws before _done is set, so it is rolled back here as well.
        if (!_done) _db.rollback();
    }
    void commit() {
        if (!_db.commit()) fail(QStringLiteral("commit"), _db.lastError());
        _done = true;
    }

private:
    QSqlDatabase _db;
    bool _done = false;
};

// A file that does not start as a database is refused before SQLite opens
// it: SQLite would take a log file beside it for its own and remove it, while
// both belong to the file kept aside.
void refuseWhatIsNoDatabase(const QString& filePath) {
    if (filePath.isEmpty()) return;
    QFile f(filePath);
    // A missing or empty file passes, since SQLite makes a new database of it. One that cannot be
    // read passes too and is left for SQLite to report.
    if (!f.exists() || f.size() == 0 || !f.open(QIODevice::ReadOnly)) return;
    static const QByteArray header("SQLite format 3", 16); // with its closing NUL
    if (f.read(header.size()) != header)
        throw EventQueueBox::Error(("open " + filePath + ": file is not a database").toStdString(), true);
}

} // namespace

struct EventQueueBox::Statements {
    QSqlQuery insert;
    QSqlQuery evict;
    QSqlQuery remove;
};

EventQueueBox::EventQueueBox(QString connectionName, QString filePath)
    : _connection(std::move(connectionName)), _filePath(std::move(filePath)) {}

std::unique_ptr<EventQueueBox> EventQueueBox::open(const QString& folder, const QString& name) {
    if (!QDir().mkpath(folder)) throw Error(("cannot create folder " + folder).toStdString());
    const QString path = QDir(folder).filePath(fileNameFor(name));
    return openAt(path, path, name);
}

QString EventQueueBox::setAside(const QString& folder, const QString& stamp, const QString& name) {
    const QString path = QDir(folder).filePath(fileNameFor(name));
    QString kept = path + QStringLiteral(".unreadable-") + stamp;
    // A taken name gets -2, then -3 and so on. isSymLink catches a link whose target is gone, for
    // which exists is false.
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
        kept = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, kept)) throw Error(("cannot rename " + path + " to " + kept).toStdString());
    // A log or index left beside it belongs to the kept file, never to the new box.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (!QFileInfo::exists(side) && !QFileInfo(side).isSymLink()) continue;
        // Deleting is the second choice when the rename fails; only when both fail is it an error,
        // and by then the main file already has its new name.
        if (!QFile::rename(side, kept + QLatin1String(suffix)) && !QFile::remove(side))
            throw Error(("cannot move " + side + " aside").toStdString());
    }
    return kept;
}

std::unique_ptr<EventQueueBox> EventQueueBox::openInMemory(const QString& name) {
    return openAt(QStringLiteral(":memory:"), QString(), name);
}

std::unique_ptr<EventQueueBox> EventQueueBox::openAt(const QString& databaseName, const QString& filePath,
                                                     const QString& name) {
    refuseWhatIsNoDatabase(filePath);
    const QString connection = QStringLiteral("%1#%2").arg(name).arg(++g_boxSerial);
    std::unique_ptr<EventQueueBox> box(new EventQueueBox(connection, filePath));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        d.setDatabaseName(databaseName);
        if (!d.open()) {
            const QSqlError e = d.lastError();
            // The handle must be let go before removeDatabase, which expects no user of the
            // connection. The emptied name then tells the box's destructor that nothing is left to
            // close.
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            box->_connection.clear();
            fail(QStringLiteral("open ") + databaseName, e);
        }
    }
    // SQLite reads the file lazily, so damage may first show here rather than in open(). A throw
    // from here on destroys box, which closes and removes the connection.
    box->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // FULL under WAL syncs the log on every commit: a returned add is on disk.
    box->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // Waits up to five seconds for another holder's lock before a statement fails as busy.
    box->exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    // AUTOINCREMENT never hands out a deleted row's key again, so a stale key passed to remove
    // cannot hit a newer record.
    box->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                             "key INTEGER PRIMARY KEY AUTOINCREMENT, value TEXT NOT NULL)"));
    // The one full count; afterwards add and remove keep the number up to date themselves.
    box->_length = box->countRows();
    QSqlDatabase d = db(box->_connection);
    box->_sql = std::make_unique<Statements>(Statements{QSqlQuery(d), QSqlQuery(d), QSqlQuery(d)});
    if (!box->_sql->insert.prepare(QStringLiteral("INSERT INTO records (value) VALUES (?)")) ||
        !box->_sql->evict.prepare(
            QStringLiteral("DELETE FROM records WHERE key IN (SELECT key FROM records ORDER BY key LIMIT ?)")) ||
        !box->_sql->remove.prepare(QStringLiteral("DELETE FROM records WHERE key = ?")))
        fail(QStringLiteral("prepare"), d.lastError());
    return box;
}

EventQueueBox::~EventQueueBox() {
    if (_connection.isEmpty()) return;
    _sql.reset(); // statements before their connection
    {
        // The inner scope ends this handle's life before removeDatabase runs.
        QSqlDatabase d = db(_connection);
        if (d.isOpen()) d.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

void EventQueueBox::exec(const QString& sql) const {
    QSqlQuery q(db(_connection));
    if (!q.exec(sql)) fail(sql, q.lastError());
}

qint64 EventQueueBox::countRows() const {
    QSqlQuery q(db(_connection));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) || !q.next()) fail(QStringLiteral("count"), q.lastError());
    return q.value(0).toLongLong();
}

EventQueueBox::AddResult EventQueueBox::add(const QByteArray& value, qint64 limit) {
    QSqlDatabase d = db(_connection);
    Transaction t(d);
    AddResult r;
    {
        QSqlQuery& q = _sql->insert;
        // Bound as text: the value is a record's JSON in UTF-8.
        q.bindValue(0, QString::fromUtf8(value));
        if (!q.exec()) fail(QStringLiteral("insert"), q.lastError());
        r.key = q.lastInsertId().toLongLong();
        // Resets the statement so that it is no longer active when the transaction commits.
        q.finish();
    }
    // Tracked, not counted: COUNT(*) walks every record, and this box is the
    // file's only writer.
    qint64 length = _length + 1;
    if (limit > 0 && length > limit) {
        QSqlQuery& q = _sql->evict;
        // Evicts the whole excess, not just one row: 5 records and limit 3 make length 6, so the 3
        // lowest keys go. The new row has the highest key and therefore stays.
        q.bindValue(0, length - limit);
        if (!q.exec()) fail(QStringLiteral("evict"), q.lastError());
        r.evicted = q.numRowsAffected();
        q.finish();
        length -= r.evicted;
    }
    t.commit();
    // Set after the commit, so an add that throws leaves the tracked length matching the
    // rolled-back table.
    _length = length;
    r.length = length;
    return r;
}

QList<EventQueueBox::Entry> EventQueueBox::entries() const {
    QSqlQuery q(db(_connection));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT key, value FROM records ORDER BY key"))) fail(QStringLiteral("read"), q.lastError());
    QList<Entry> out;
    out.reserve(_length);
    while (q.next()) out.push_back(Entry{q.value(0).toLongLong(), q.value(1).toString().toUtf8()});
    // A full read knows the exact count, so the tracked one is set to it.
    _length = out.size();
    return out;
}

void EventQueueBox::remove(const QList<qint64>& keys) {
    if (keys.isEmpty()) return;
    QSqlDatabase d = db(_connection);
    Transaction t(d);
    qint64 removed = 0;
    {
        QSqlQuery& q = _sql->remove;
        for (qint64 k : keys) {
            q.bindValue(0, k);
            if (!q.exec()) fail(QStringLiteral("delete"), q.lastError());
            // An unknown or repeated key affects 0 rows, so the length drops only by rows really
            // deleted.
            removed += q.numRowsAffected();
        }
        q.finish();
    }
    t.commit();
    _length -= removed;
}
