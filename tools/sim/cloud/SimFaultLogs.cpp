/*
 * Checks and answers the stage reports and archive uploads that a client sends through the dealer
 * proxy. Both handlers start with checkHeaders(), then compare the query and the body piece by
 * piece, and leave through reject() at the first mismatch. Only a request that passes every check
 * is journaled and may use up a queued stage fault or upload answer. Stalled reads differ: they
 * are taken from their queue when the head of an upload arrives, before these checks run.
 */
#include "SimFaultLogs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

const SimCloudExtension faultLogRoutes([](SimCloud& cloud) { SimFaultLogs::of(cloud); });

// Keeps order and repeats, so comparing the result with a fixed list catches missing, extra,
// doubled and reordered keys at once.
QStringList keysOf(const QList<QPair<QString, QString>>& query) {
    QStringList keys;
    for (const auto& [k, v] : query) keys << k;
    return keys;
}

// The first match wins; an absent key gives an empty string, just like a key without a value.
QString value(const QList<QPair<QString, QString>>& query, const QString& key) {
    for (const auto& [k, v] : query) {
        if (k == key) return v;
    }
    return {};
}

struct FormPart {
    QByteArray headers;
    QByteArray body;
};

// The parts of a multipart/form-data body; nullopt when it is not one.
std::optional<QList<FormPart>> multipartParts(const QByteArray& contentType, const QByteArray& body) {
    // The position is taken in the original header, not the lower-cased copy, because the boundary
    // itself is case-sensitive.
    const qsizetype at = contentType.indexOf("boundary=");
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data") || at < 0) return std::nullopt;
    // Cuts off later parameters and then the optional quotes: boundary="abc"; x=1 gives abc, and
    // the delimiter becomes --abc.
    QByteArray boundary = contentType.mid(at + 9).split(';').first().trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter)) return std::nullopt;
    QList<FormPart> parts;
    qsizetype pos = delimiter.size();
    // At the top of each round pos is just past a delimiter, where "--" ends the body and a line
    // break starts another part. With boundary b, the body "--b\r\nH: 1\r\n\r\nxyz\r\n--b--"
    // starts at pos 3, moves to 5, finds headEnd at 9 and next at 16, and so yields the 3 bytes
    // xyz from 13. Then pos becomes 21, where the closing "--" stands.
    for (;;) {
        if (body.mid(pos, 2) == "--") return parts; // the closing delimiter
        if (body.mid(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, not to the content.
        // Including it in the search keeps the part's length equal to the archive's, which
        // upload() compares with cfs_size.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0) return std::nullopt;
        parts.append({body.mid(pos, headEnd - pos), body.mid(headEnd + 4, next - headEnd - 4)});
        pos = next + 2 + delimiter.size();
    }
}

// Splitting at the line feed leaves a carriage return on each line, which trimming the value
// removes. Names match in any case, and an absent header gives an empty array.
QByteArray partHeader(const FormPart& part, const QByteArray& name) {
    for (const QByteArray& line : part.headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray dispositionParam(const QByteArray& disposition, const QByteArray& name) {
    // The parameter must follow the start or a semicolon; otherwise a search for name would also
    // match inside filename="...".
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QString::fromLatin1(name)));
    const auto m = re.match(QString::fromUtf8(disposition));
    return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}

} // namespace

SimFaultLogs::SimFaultLogs(SimCloud& cloud) : QObject(&cloud), _cloud(cloud) {
    setObjectName(QStringLiteral("simFaultLogs"));
    cloud.addHandler("POST", QString::fromLatin1(progressPath), [this](const SimRequest& r) { return progress(r); });
    cloud.addHandler("POST", QString::fromLatin1(uploadPath), [this](const SimRequest& r) { return upload(r); });
    // The stall has to be set on the server itself, since the route handlers run only once the
    // body has been read.
    if (auto* server = cloud.findChild<SimHttpServer*>(QString(), Qt::FindDirectChildrenOnly)) {
        server->setReadStall([this](const SimRequest& head) {
            // Requests other than an upload get 0 and leave the queue alone. An upload takes one
            // entry even if upload() later rejects it.
            if (head.method != "POST" || head.path != QLatin1String(uploadPath) || _stalledReads.isEmpty()) return 0;
            return _stalledReads.takeFirst();
        });
    }
}

SimFaultLogs& SimFaultLogs::of(SimCloud& cloud) {
    // The object name set in the constructor is what this search relies on; without it each call
    // would create another instance and register the routes again.
    if (auto* found = cloud.findChild<SimFaultLogs*>(QStringLiteral("simFaultLogs"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new SimFaultLogs(cloud);
}

void SimFaultLogs::failStage(const QString& type, int progress, SimReply reply, int times) {
    // The key joins type and progress, such as pack/100, and progress() builds the same text from
    // the report. Repeated calls for one stage add to its queue.
    auto& queue = _stageFaults[type + QLatin1Char('/') + QString::number(progress)];
    for (int i = 0; i < times; ++i) queue.append(reply);
}

void SimFaultLogs::scriptUpload(UploadAnswer answer, int delayMs, int times) {
    for (int i = 0; i < times; ++i) _uploadScript.append({answer, delayMs});
}

void SimFaultLogs::scriptStalledRead(int stallMs, int times) {
    for (int i = 0; i < times; ++i) _stalledReads.append(stallMs);
}

void SimFaultLogs::keepArchivesIn(const QString& folder) { _folder = folder; }

// The archive folder and the file serial stay as they are, so file ids are not reused after a
// clear.
void SimFaultLogs::clear() {
    _stages.clear();
    _taskOrder.clear();
    _stageFaults.clear();
    _uploadScript.clear();
    _stalledReads.clear();
    _uploads.clear();
    _rejections.clear();
}

SimReply SimFaultLogs::reject(const QString& check) {
    _rejections << check;
    Json body = Json::object();
    body["code"] = 400;
    body["msg"] = check.toStdString();
    return SimReply::json(json::dump(body), 400);
}

// The session's headers in their order, with or without the JSON content
// type, and no signature; "" when they pass.
QString SimFaultLogs::checkHeaders(const SimRequest& r, bool json) const {
    if (r.header("X-Signature") || r.header("X-Timestamp")) return QStringLiteral("signature headers present");
    const QByteArray auth = r.header("Authorization").value_or(QByteArray());
    if (!auth.startsWith("Bearer ") || !_cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
        return QStringLiteral("Authorization missing or not a valid bearer token");
    // A missing header compares unequal to the expected value, so absence fails here too.
    if (r.header("Accept-Encoding") != QByteArray("identity")) return QStringLiteral("Accept-Encoding is not identity");
    QList<QByteArray> expected{"authorization"};
    if (json) {
        if (r.header("Content-Type") != QByteArray("application/json"))
            return QStringLiteral("Content-Type is not application/json");
        expected << "content-type";
    } else if (!r.header("Content-Type").value_or(QByteArray()).startsWith("multipart/form-data")) {
        return QStringLiteral("Content-Type is not multipart/form-data");
    }
    expected << "accept-encoding";
    // The region header is optional, but when sent it must come last.
    if (r.header("X-Vehicle-Region")) expected << "x-vehicle-region";
    QList<QByteArray> seen;
    // Only the headers under test are collected, so others may stand anywhere between them. For an
    // upload the position of Content-Type is not checked, only its value.
    for (const QByteArray& name : r.headerNames()) {
        const QByteArray lower = name.toLower();
        if (lower == "authorization" || lower == "accept-encoding" || lower == "x-vehicle-region" ||
            (json && lower == "content-type"))
            seen << lower;
    }
    if (seen != expected) return QStringLiteral("headers out of order: ") + QString::fromLatin1(seen.join(", "));
    return {};
}

SimReply SimFaultLogs::progress(const SimRequest& r) {
    if (const QString bad = checkHeaders(r, true); !bad.isEmpty()) return reject(bad);
    if (keysOf(r.query) != QStringList{"pf", "uid", "ptn"} || value(r.query, "pf") != QLatin1String("dpcs"))
        return reject(QStringLiteral("query is not pf, uid, ptn: ") + QString::fromLatin1(r.rawQuery));
    const std::optional<Json> body = json::tryParse(r.body);
    if (!body || !body->is_object()) return reject(QStringLiteral("body is not a JSON object"));
    QStringList keys;
    for (const auto& item : body->items()) keys << QString::fromStdString(item.key());
    // Besides the order, this ensures that each member exists, which the const lookups below
    // depend on because they cannot add a missing key.
    if (keys != QStringList{"task_id", "stage_type", "stage_progress", "stage_status", "total_status", "log_files"})
        return reject(QStringLiteral("body members out of order: ") + keys.join(QStringLiteral(", ")));
    const Json& b = *body;
    // The progress must be a JSON integer; 50.0 or "50" is rejected.
    if (!b["task_id"].is_string() || !b["stage_type"].is_string() || !b["stage_progress"].is_number_integer() ||
        !b["stage_status"].is_string() || !b["total_status"].is_string() || !b["log_files"].is_array())
        return reject(QStringLiteral("body member of the wrong type"));
    for (const Json& f : b["log_files"]) {
        if (!f.is_object() || f.size() != 1 || !f.contains("file_id") || !f["file_id"].is_string())
            return reject(QStringLiteral("log_files entry is not {\"file_id\": text}"));
    }
    Stage stage{QString::fromStdString(b["stage_type"].get<std::string>()), b["stage_progress"].get<qint64>(),
                QString::fromStdString(b["stage_status"].get<std::string>()),
                QString::fromStdString(b["total_status"].get<std::string>()), b["log_files"]};
    const QString task = QString::fromStdString(b["task_id"].get<std::string>());
    // Must come before the append, because _stages[task] creates the entry and the task would then
    // no longer look new.
    if (!_stages.contains(task)) _taskOrder << task;
    _stages[task].append(stage);
    // The stage is already journaled here, so a report answered with a queued fault still shows in
    // stages(), and a retry adds a second entry.
    auto fault = _stageFaults.find(stage.type + QLatin1Char('/') + QString::number(stage.progress));
    if (fault != _stageFaults.end() && !fault->isEmpty()) return fault->takeFirst();
    return SimReply::json(QByteArrayLiteral(R"({"code":0})"));
}

// The checks run from the headers over the query to the multipart body, and the size and range are
// compared last because they need the parsed part.
SimReply SimFaultLogs::upload(const SimRequest& r) {
    if (const QString bad = checkHeaders(r, false); !bad.isEmpty()) return reject(bad);
    const QStringList expectedKeys{"pf",      "uid",     "ptn",
                                   "cfs_type", "cfs_size", "cfs_sid",
                                   "cfs_range_start", "cfs_range_end"};
    if (keysOf(r.query) != expectedKeys)
        return reject(QStringLiteral("query keys out of order: ") + keysOf(r.query).join(QStringLiteral(", ")));
    if (value(r.query, "pf") != QLatin1String("dpcs")) return reject(QStringLiteral("pf is not dpcs"));
    if (value(r.query, "cfs_type") != QLatin1String("dapp_log")) return reject(QStringLiteral("cfs_type is not dapp_log"));
    static const QRegularExpression sidForm(QStringLiteral("^[0-9a-f]{32}$"));
    if (!sidForm.match(value(r.query, "cfs_sid")).hasMatch())
        return reject(QStringLiteral("cfs_sid is not 32 lower-case hex digits"));
    const auto parts = multipartParts(r.header("Content-Type").value_or(QByteArray()), r.body);
    if (!parts) return reject(QStringLiteral("body is not multipart/form-data"));
    if (parts->size() != 1) return reject(QStringLiteral("not exactly one part"));
    const FormPart& part = parts->first();
    const QByteArray disposition = partHeader(part, "Content-Disposition");
    if (!disposition.startsWith("form-data") || dispositionParam(disposition, "name") != "cfs_content")
        return reject(QStringLiteral("part is not the field cfs_content"));
    const QString fileName = QString::fromUtf8(dispositionParam(disposition, "filename"));
    // The pattern allows no path separator, which matters because the name is joined to _folder
    // below.
    static const QRegularExpression nameForm(QStringLiteral("^dealer_logs_[0-9]+\\.zip$"));
    if (!nameForm.match(fileName).hasMatch()) return reject(QStringLiteral("file name is not dealer_logs_<digits>.zip"));
    const qint64 size = part.body.size();
    if (value(r.query, "cfs_size") != QString::number(size))
        return reject(QStringLiteral("cfs_size is not the part's length"));
    if (value(r.query, "cfs_range_start") != QLatin1String("0")) return reject(QStringLiteral("cfs_range_start is not 0"));
    // The range end is inclusive: a part of 1000 bytes needs cfs_size 1000, start 0 and end 999.
    if (value(r.query, "cfs_range_end") != QString::number(size - 1))
        return reject(QStringLiteral("cfs_range_end is not cfs_size - 1"));

    // Taken only after all checks, so a rejected upload leaves the scripted answer for the next
    // one. An empty queue means a normal answer without delay.
    const Scripted script = _uploadScript.isEmpty() ? Scripted{UploadAnswer::fileId, 0} : _uploadScript.takeFirst();
    Upload kept{fileName, part.body, QString(), r.query, QString()};
    // The serial advances for each accepted upload, even if the answer carries no id: after
    // fid_000001 and a noData answer, the next id is fid_000003.
    const QString fileId = QStringLiteral("fid_%1").arg(++_fileSerial, 6, 10, QLatin1Char('0'));
    Json answer = Json::object();
    answer["code"] = 0;
    SimReply reply;
    switch (script.answer) {
    case UploadAnswer::fileId:
    case UploadAnswer::jsonAsText:
        answer["data"]["file_id"] = fileId.toStdString();
        // Set only where the generated id is really sent; for the other answers the journal keeps
        // an empty id.
        kept.fileId = fileId;
        reply = script.answer == UploadAnswer::fileId ? SimReply::json(json::dump(answer))
                                                      : SimReply::text(json::dump(answer));
        break;
    case UploadAnswer::noData:
        answer["msg"] = "ok";
        reply = SimReply::json(json::dump(answer));
        break;
    case UploadAnswer::numericFileId:
        answer["data"]["file_id"] = 12345;
        reply = SimReply::json(json::dump(answer));
        break;
    case UploadAnswer::nonObject: reply = SimReply::json(QByteArrayLiteral("[1,2,3]")); break;
    case UploadAnswer::status500:
        reply = SimReply::json(QByteArrayLiteral(R"({"code":500,"msg":"internal error"})"), 500);
        break;
    case UploadAnswer::codeOneOnly: reply = SimReply::json(QByteArrayLiteral(R"({"code":1})")); break;
    case UploadAnswer::refuse: reply.refuse = true; break;
    }
    // Set after the switch, since each case but refuse assigns a whole new reply and would discard
    // an earlier delay.
    reply.delayMs = script.delayMs;
    // The archive is written whatever answer was scripted, even a refused connection. A second
    // upload with the same file name overwrites the first file.
    if (!_folder.isEmpty()) {
        QDir().mkpath(_folder); // made with the first archive, not at every start
        kept.storedAt = _folder + QLatin1Char('/') + fileName;
        QFile out(kept.storedAt);
        if (out.open(QIODevice::WriteOnly) && out.write(part.body) == size) {
            QTextStream(stdout) << "PC log archive " << kept.storedAt << " (" << size << " bytes), file_id "
                                << (kept.fileId.isEmpty() ? QStringLiteral("none") : kept.fileId) << "\n";
        }
    }
    // Comes last because the move empties kept, whose path and id are still needed for the printed
    // line.
    _uploads.append(std::move(kept));
    return reply;
}
