#pragma once

#include "cloud/EventQueueBox.h"
#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Cutting the queue into regional batches and sealing a batch for the wire.
namespace eventupload {

inline constexpr const char* eventPath = "/tapi/v1/dapp/event";
inline constexpr int batchSize = 100;

// A batch keeps its records as stored text and their types; the records are
// parsed again one batch at a time, so a flush of a full queue never holds
// 10,000 parsed records at once.
struct Batch {
    QList<QByteArray> records;
    QStringList types;
    QList<qint64> keys;
    QString url; // regional base URL
};

struct Partition {
    QList<Batch> batches;          // group by group, groups in the order of their first record
    QList<qint64> invalidKeys;     // values that are no JSON object
    QList<qint64> unsupportedKeys; // records without a known region
    QList<QPair<QString, int>> regionCounts; // label of unsupported records -> count, first seen first

    // {"label":count,...} for the log line.
    QString regionCountsText() const;
};

// Sees a record's "type" and "trevim" members only.
using EndpointOf = std::function<std::optional<QString>(const Json& record)>;

Partition partitionQueue(const QList<EventQueueBox::Entry>& entries, const EndpointOf& endpointOf,
                         int maxBatch = batchSize);

// Base64(iv || AES-256-CBC(key, iv, gzip(utf8))), with a fresh random IV.
// Throws std::runtime_error "Gzip 压缩失败" when the compressor gives nothing.
QString encryptPayload(const QByteArray& utf8, const QByteArray& key);

} // namespace eventupload
