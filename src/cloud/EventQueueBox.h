#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

// The persistent box of queued usage events: one SQLite file in the documents
// folder, WAL with synchronous=FULL so that an add that returned survives a
// crash or a power loss. Keys are the store's increasing integers, so key order
// is arrival order; values are the records' JSON text, kept byte for byte so the
// key order of a record survives. Not thread-safe: used on the event loop only.
class EventQueueBox {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& what, bool notADatabase = false)
            : std::runtime_error(what), _notADatabase(notADatabase) {}
        // SQLite found a file there that is no database (or a damaged one):
        // the folder itself may well be writable.
        bool notADatabase() const { return _notADatabase; }

    private:
        bool _notADatabase;
    };

    struct Entry {
        qint64 key = 0;
        QByteArray value;
    };

    struct AddResult {
        qint64 key = 0;
        qint64 evicted = 0; // oldest records removed to stay within the limit
        qint64 length = 0;  // records in the box afterwards
    };

    static constexpr const char* defaultName = "event_tracking_queue";

    // Opens (creating when missing) <folder>/<name>.sqlite. Throws Error.
    static std::unique_ptr<EventQueueBox> open(const QString& folder, const QString& name = defaultName);
    // The same box held in memory only, for a run whose folder cannot be
    // written: it behaves alike but is gone when the run ends. Throws Error.
    static std::unique_ptr<EventQueueBox> openInMemory(const QString& name = defaultName);
    bool inMemory() const { return _filePath.isEmpty(); }
    ~EventQueueBox();
    EventQueueBox(const EventQueueBox&) = delete;
    EventQueueBox& operator=(const EventQueueBox&) = delete;

    // Adds value and, when the box then holds more than limit records, removes
    // the oldest ones, all in one transaction. limit <= 0: no limit.
    AddResult add(const QByteArray& value, qint64 limit = 0);
    // Every entry in key order.
    QList<Entry> entries() const;
    // Removes these keys in one transaction; unknown keys are ignored.
    void remove(const QList<qint64>& keys);
    qint64 length() const { return _length; }
    bool isEmpty() const { return _length == 0; }

    // Renames the box file of folder, with its write-ahead log and index, to
    // <file>.unreadable-<stamp> so that a new box can be made there and the
    // old one is kept for a look. The kept file's path; throws Error.
    static QString setAside(const QString& folder, const QString& stamp, const QString& name = defaultName);

    const QString& filePath() const { return _filePath; }
    static QString fileNameFor(const QString& name) { return name + QStringLiteral(".sqlite"); }

private:
    EventQueueBox(QString connectionName, QString filePath);
    // databaseName: the file, or SQLite's ":memory:".
    static std::unique_ptr<EventQueueBox> openAt(const QString& databaseName, const QString& filePath,
                                                 const QString& name);
    void exec(const QString& sql) const;
    qint64 countRows() const;

    struct Statements;
    std::unique_ptr<Statements> _sql; // prepared once: parsing SQL on every add shows in the bench
    QString _connection;
    QString _filePath;
    mutable qint64 _length = 0; // as of the last statement
};
