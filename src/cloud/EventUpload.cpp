/*
 * Sorts queued records into batches that can be posted and wraps a batch's text for sending.
 * partitionQueue parses each stored text just far enough to find its address, puts aside the keys
 * of records that cannot be sent, and cuts the rest into batches per address. encryptPayload then
 * compresses, encrypts and encodes the finished body. Neither touches the queue: removing the
 * reported keys is up to the caller.
 */
#include "cloud/EventUpload.h"

#include "cloud/EventRecord.h"
#include "core/Crypto.h"

#include <algorithm>
#include <stdexcept>

namespace eventupload {

namespace {

// The stored text parsed as a whole (malformed text gives none), keeping of a
// top-level object only "type" and "trevim": the partition needs no more, and
// building the rest of every record shows in a flush's cost.
std::optional<Json> readRouting(const QByteArray& text) {
    bool keepMember = true;
    const Json::parser_callback_t keepRouting = [&keepMember](int depth, Json::parse_event_t event, Json& parsed) {
        // Refusing a key drops its value. In a record with type, props and trevim, the props key
        // sets keepMember to false, and the check below then refuses the object that follows it as
        // well.
        if (event == Json::parse_event_t::key && depth == 1) {
            const std::string& key = parsed.get_ref<const std::string&>();
            keepMember = key == "type" || key == "trevim";
            return keepMember;
        }
        if (depth == 1 && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            return keepMember;
        return true;
    };
    Json v = Json::parse(text.begin(), text.end(), keepRouting, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

} // namespace

QString Partition::regionCountsText() const {
    Json m = Json::object();
    for (const auto& [label, n] : regionCounts) m[label.toStdString()] = n;
    return QString::fromUtf8(json::dump(m));
}

// Each entry ends in exactly one place: the invalid keys, the unsupported keys or a group for its
// address. Groups keep the order of their first record and records keep queue order. maxBatch must
// be above zero, or the cutting loop would not advance.
Partition partitionQueue(const QList<EventQueueBox::Entry>& entries, const EndpointOf& endpointOf, int maxBatch) {
    struct Group {
        QString url;
        QList<QByteArray> records;
        QStringList types;
        QList<qint64> keys;
    };
    QList<Group> groups;
    Partition p;
    for (const auto& e : entries) {
        std::optional<Json> value = readRouting(e.value);
        if (!value || !value->is_object()) {
            p.invalidKeys.push_back(e.key);
            continue;
        }
        const std::optional<QString> url = endpointOf(*value);
        if (!url) {
            p.unsupportedKeys.push_back(e.key);
            const auto t = value->find("trevim");
            const QString label = eventrecord::regionLabel(t != value->end() ? &*t : nullptr);
            auto it = std::find_if(p.regionCounts.begin(), p.regionCounts.end(),
                                   [&](const auto& c) { return c.first == label; });
            if (it == p.regionCounts.end()) p.regionCounts.push_back({label, 1});
            else ++it->second;
            continue;
        }
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.url == *url; });
        if (g == groups.end()) {
            groups.push_back(Group{*url, {}, {}, {}});
            // push_back may move the list's storage, so the iterator is taken anew.
            g = groups.end() - 1;
        }
        const auto type = value->find("type");
        g->types.push_back(type == value->end() ? QString()
                           : type->is_string() ? QString::fromStdString(type->get<std::string>())
                                               : QString::fromUtf8(json::dump(*type)));
        // Takes the stored text and not the parsed value, which has lost all members but type and
        // trevim.
        g->records.push_back(e.value);
        g->keys.push_back(e.key);
    }
    for (const auto& g : groups) {
        // records, types and keys grew together, so equal cuts stay matched. With a maxBatch of
        // 50, 120 records give batches of 50, 50 and 20.
        for (qsizetype from = 0; from < g.records.size(); from += maxBatch) {
            Batch b;
            b.url = g.url;
            b.records = g.records.mid(from, maxBatch);
            b.types = g.types.mid(from, maxBatch);
            b.keys = g.keys.mid(from, maxBatch);
            p.batches.push_back(std::move(b));
        }
    }
    return p;
}

QString encryptPayload(const QByteArray& utf8, const QByteArray& key) {
    const QByteArray gz = crypto::gzip(utf8);
    // Even empty input gives a gzip header and trailer, so an empty result means that compression
    // failed.
    if (gz.isEmpty()) throw std::runtime_error("Gzip 压缩失败");
    // A fresh IV makes equal batches encrypt differently. It is sent in front of the cipher text,
    // because the receiver needs those first 16 bytes to decrypt.
    const QByteArray iv = crypto::secureRandomBytes(16);
    const QByteArray cipher = crypto::aes256CbcEncrypt(key, iv, gz);
    return QString::fromLatin1(crypto::base64Encode(iv + cipher));
}

} // namespace eventupload
