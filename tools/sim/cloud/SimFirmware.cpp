/*
 * Serves firmware packages from two origins: the simulated cloud, which wants a valid bearer
 * token, and a second server on its own port, which wants none and journals its requests. serve()
 * looks the name up in a map and answers with an error page, a redirect or a Streamer, which
 * writes the body as fast as the socket drains. Content comes from a file on disk, a generated
 * pattern or bytes in memory, tried in that order for size, MD5 sum and body alike. The demo setup
 * fills the map with zip packages and gives the cloud a list that describes them.
 */
#include "SimFirmware.h"

#include "SimCloud.h"
#include "core/Crypto.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <zip.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

constexpr qint64 kChunk = 512 * 1024;
constexpr qint64 kHighWater = 2 * 1024 * 1024; // queued in the socket at most
// Length after which the generated pattern repeats, and the step in which md5Of() hashes it.
constexpr qint64 kBlock = 1024 * 1024;

// Built once on first use and then shared. The fixed start value gives the same bytes in every
// run, so sizes and MD5 sums of pattern files are repeatable.
const QByteArray& patternBlock() {
    static const QByteArray block = [] {
        QByteArray b(kBlock, Qt::Uninitialized);
        // Must not be 0: the shifts and XORs below would then yield 0 for ever.
        quint32 x = 0x2545F491u;
        for (qint64 i = 0; i < kBlock; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = char(x & 0xff);
        }
        return b;
    }();
    return block;
}

QByteArray htmlPage(int status) {
    return "<!DOCTYPE html><html><head><title>" + QByteArray::number(status) + "</title></head><body><h1>" +
           QByteArray::number(status) + "</h1></body></html>\n";
}

// Writes one file's reply as the socket drains; lives as long as its socket.
class Streamer : public QObject {
public:
    // Works out how many bytes may go out, writes the head and starts pumping. The limit is the
    // smallest of the size, stallAfter and cutAfter, where a negative value means unset: size 1000
    // with stallAfter 400 gives 400.
    Streamer(QTcpSocket* socket, SimFirmwareFile file) : QObject(socket), _socket(socket), _file(std::move(file)) {
        _total = SimFirmware::sizeOf(_file);
        _limit = _total;
        if (_file.stallAfter >= 0) _limit = std::min(_limit, _file.stallAfter);
        if (_file.cutAfter >= 0) _limit = std::min(_limit, _file.cutAfter);
        if (!_file.sourcePath.isEmpty()) {
            _source = std::make_unique<QFile>(_file.sourcePath);
            if (!_source->open(QIODevice::ReadOnly)) _limit = 0;
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        // Announces the full size even if the body will stall or be cut, so the client can tell
        // that bytes are missing. Without the header, only the closing connection marks the end.
        if (_file.sendLength) head += "Content-Length: " + QByteArray::number(_total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        _socket->write(head);
        connect(_socket, &QTcpSocket::bytesWritten, this, &Streamer::pump);
        // With a rate set, pump() may return with nothing queued, and then no bytesWritten signal
        // would come to call it again. The 10 ms timer keeps it going.
        if (_file.bytesPerSecond > 0) {
            _clock.start();
            _tick.setTimerType(Qt::PreciseTimer);
            connect(&_tick, &QTimer::timeout, this, &Streamer::pump);
            _tick.start(10);
        }
        // The first call is made by hand; for an empty body it goes straight to end().
        pump();
    }

private:
    void pump() {
        // Signals for the last queued bytes still arrive after the end, and without this test they
        // would run end() again.
        if (_ended) return;
        // The queue is tested before the write, so a chunk of up to 512 KiB can still be added
        // when it is just under the mark. A full queue ends the loop, and the next bytesWritten
        // resumes it.
        while (_sent < _limit && _socket->bytesToWrite() < kHighWater) {
            qint64 n = std::min(kChunk, _limit - _sent);
            if (_file.bytesPerSecond > 0) {
                // The budget counts from the start of the transfer: at 100000 bytes per second,
                // 250 ms allow 25000 bytes in total, so with 20000 sent another 5000 may go. Time
                // lost to a slow client is therefore caught up later.
                const qint64 allowed = _file.bytesPerSecond * _clock.elapsed() / 1000 - _sent;
                if (allowed <= 0) return;
                n = std::min(n, allowed);
            }
            const QByteArray chunk = read(n);
            if (chunk.isEmpty()) break;
            _socket->write(chunk);
            _sent += chunk.size();
        }
        if (_sent >= _limit) end();
    }

    // The file is read from its own position, the other two from _sent. Both agree because each
    // chunk read is written and counted in full.
    QByteArray read(qint64 n) {
        if (_source) return _source->read(n);
        if (_file.patternSize >= 0) return SimFirmware::pattern(_sent, n);
        return _file.data.mid(_sent, n);
    }

    // Picks one of three endings. The cut is tested first, so with both limits below the size the
    // connection is dropped, not left silent. A limit at or above the size has no effect, since
    // _sent then equals _total.
    void end() {
        _ended = true;
        _tick.stop();
        if (_file.cutAfter >= 0 && _sent < _total) {
            // Let the partial body go out before the connection drops.
            _socket->flush();
            // The abort has to wait because it discards what is still queued; the guarded pointer
            // covers a socket that is gone by then.
            QTimer::singleShot(50, _socket, [s = QPointer<QTcpSocket>(_socket)] {
                if (s) s->abort();
            });
        } else if (_file.stallAfter >= 0 && _sent < _total) {
            // Stays open and silent until the client gives up.
        } else {
            // Closes only after the queued bytes are written.
            _socket->disconnectFromHost();
        }
    }

    QTcpSocket* _socket;
    SimFirmwareFile _file;
    std::unique_ptr<QFile> _source;
    // _sent never passes _limit, and _limit never passes _total.
    qint64 _total = 0, _limit = 0, _sent = 0;
    bool _ended = false;
    QElapsedTimer _clock;
    QTimer _tick;
};

// Returns the path on success and an empty array on failure, which is what the caller tests.
QByteArray buildDemoZip(const QString& path, const QString& version, bool withMcu) {
    // Both arrays must live until zip_close(): the sources only point at their bytes, and libzip
    // reads them when the archive is closed.
    QByteArray image = "SIMFW " + version.toUtf8() + "\n" + SimFirmware::pattern(0, 2 * 1024 * 1024);
    QByteArray mcu = "SIMMCU v2\n" + SimFirmware::pattern(7, 16 * 1024);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return {};
    const auto add = [za](const char* name, const QByteArray& bytes) {
        zip_source_t* src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // A successful add hands the source to the archive, so it is freed here only if the add
        // failed.
        if (src && zip_file_add(za, name, src, ZIP_FL_OVERWRITE) < 0) zip_source_free(src);
    };
    add("update.img", image);
    if (withMcu) add("zuv_mcu_v2.img", mcu);
    if (zip_close(za) != 0) {
        // A failed zip_close() leaves the archive open, so it must be discarded to release it.
        zip_discard(za);
        return {};
    }
    return path.toUtf8();
}

} // namespace

SimFirmware::SimFirmware(SimCloud& cloud)
    : QObject(&cloud), _cloud(cloud), _other([this](const SimRequest& r) { return serve(r, false); }) {
    // Port 0 lets the system choose a free port, so otherOrigin() is meaningful only after this
    // call.
    _other.listen(0);
    cloud.addHandler("GET", QStringLiteral("/files/*"), [this](const SimRequest& r) { return serve(r, true); });
}

// Defined where QTemporaryDir is a complete type, which deleting the directory held in _demoDir
// requires.
SimFirmware::~SimFirmware() = default;

// Needs an existing instance, which firmwareDomain creates for a cloud; unlike
// SimFaultReports::of() it makes none itself.
SimFirmware& SimFirmware::of(SimCloud& cloud) { return *cloud.findChild<SimFirmware*>(QString(), Qt::FindDirectChildrenOnly); }

// A second file under the same name replaces the first. Transfers already running keep their own
// copy of the entry.
void SimFirmware::addFile(const QString& name, SimFirmwareFile file) { _files.insert(name, std::move(file)); }

QString SimFirmware::otherOrigin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_other.port()); }

// Requests without the header add nothing, so an empty list means that no token reached the second
// server.
QList<QByteArray> SimFirmware::otherAuthorizations() const {
    QList<QByteArray> seen;
    for (const SimRequest& r : _otherJournal) {
        if (auto a = r.header("Authorization")) seen << *a;
    }
    return seen;
}

SimReply SimFirmware::serve(const SimRequest& request, bool dealerHost) {
    // Recorded before any check, so requests that end in 404 are in the journal too.
    if (!dealerHost) _otherJournal.append(request);
    if (!request.path.startsWith(QLatin1String("/files/"))) return SimReply::text(htmlPage(404), 404, "text/html");
    if (dealerHost) {
        const QByteArray auth = request.header("Authorization").value_or(QByteArray());
        if (!auth.startsWith("Bearer ") || !_cloud.isValidAccessToken(QString::fromUtf8(auth.mid(7))))
            return SimReply::json(R"({"detail":"unauthorized"})", 401);
    }
    // "/files/" has 7 characters, so "/files/ota/update_1.2.0.zip" is looked up as
    // "ota/update_1.2.0.zip".
    const auto found = _files.constFind(request.path.mid(7));
    if (found == _files.constEnd()) return SimReply::text(htmlPage(404), 404, "text/html");
    const SimFirmwareFile file = *found;
    if (file.status != 200) return SimReply::text(htmlPage(file.status), file.status, "text/html");
    // Only the cloud's side redirects; the second server delivers the same entry itself, so there
    // is no loop.
    if (dealerHost && file.redirectToOther) {
        SimReply moved = SimReply::text("", 302);
        // The path was decoded when the request was parsed and has to be encoded again, with
        // slashes kept: "a b.zip" becomes "a%20b.zip". The query is still raw and is passed on
        // untouched.
        QByteArray location = otherOrigin().toUtf8() + QUrl::toPercentEncoding(request.path, "/");
        if (!request.rawQuery.isEmpty()) location += "?" + request.rawQuery;
        moved.headers.append({"Location", location});
        return moved;
    }
    SimReply reply;
    // The Streamer writes its own head and closes the connection itself. It is not leaked, because
    // the socket is its parent.
    reply.stream = [file](QTcpSocket* socket) { new Streamer(socket, file); };
    return reply;
}

qint64 SimFirmware::sizeOf(const SimFirmwareFile& file) {
    if (!file.sourcePath.isEmpty()) return QFileInfo(file.sourcePath).size();
    // A patternSize of 0 is a valid empty pattern; only a negative one falls through to the bytes
    // in memory.
    if (file.patternSize >= 0) return file.patternSize;
    return file.data.size();
}

QString SimFirmware::md5Of(const SimFirmwareFile& file) {
    if (!file.sourcePath.isEmpty()) return crypto::md5FileHex(file.sourcePath).value_or(QString());
    if (file.patternSize < 0) return crypto::md5Hex(file.data);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Hashes one block at a time so that a huge pattern never sits in memory: 2.5 MiB take three
    // steps, the last of 512 KiB.
    for (qint64 at = 0; at < file.patternSize; at += kBlock) hash.addData(pattern(at, std::min(kBlock, file.patternSize - at)));
    return QString::fromLatin1(hash.result().toHex());
}

// Each byte depends only on its offset modulo the block length, so pieces cut at any boundary join
// into the same stream that md5Of() hashes. Offset 1048570 with size 10 takes the last 6 bytes of
// the block and then its first 4.
QByteArray SimFirmware::pattern(qint64 offset, qint64 size) {
    const QByteArray& block = patternBlock();
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        const qint64 at = (offset + out.size()) % kBlock;
        out.append(block.constData() + at, std::min(kBlock - at, size - out.size()));
    }
    return out;
}

QByteArray SimFirmware::listEntry(const QString& id, const QString& model, const QString& version, const QString& url,
                                  qint64 size, const QString& md5, qint64 updateTime,
                                  const QList<QPair<QString, QString>>& changeLog) {
    // The ordered type keeps members in the order they are assigned, so the order of these lines
    // is the order in the text.
    nlohmann::ordered_json pkg;
    pkg["otapkg_id"] = id.toStdString();
    pkg["otamodel_id"] = model.toStdString();
    pkg["pkg_version"] = version.toStdString();
    pkg["pkg_url"] = url.toStdString();
    pkg["pkg_size"] = size;
    pkg["pkg_md5"] = md5.toStdString();
    pkg["update_time"] = updateTime;
    // Without entries the member is left out entirely instead of being sent as an empty object.
    if (!changeLog.isEmpty()) {
        nlohmann::ordered_json log = nlohmann::ordered_json::object();
        for (const auto& [k, v] : changeLog) log[k.toStdString()] = v.toStdString();
        pkg["change_log"] = log;
    }
    nlohmann::ordered_json entry;
    entry["ota_pkg"] = pkg;
    return QByteArray::fromStdString(entry.dump());
}

QString SimFirmware::setupDemo(const QString& otaFile) {
    // Kept as a member because the zips are opened by path at each download and the directory is
    // deleted with this object. A second call replaces it and removes the earlier files.
    _demoDir = std::make_unique<QTemporaryDir>();
    struct Demo {
        QString id, version, file;
        qint64 time;
    };
    // Newest first. Index 0 is special below: a file given by the caller takes its place, and
    // otherwise it alone gets the MCU image.
    const QList<Demo> demos{{QStringLiteral("pkg-130"), QStringLiteral("V1.3.0.SIM"), QStringLiteral("update_1.3.0.zip"), 1767225600},
                            {QStringLiteral("pkg-120"), QStringLiteral("V1.2.0.SIM"), QStringLiteral("update_1.2.0.zip"), 1764547200},
                            {QStringLiteral("pkg-115"), QStringLiteral("V1.1.5.SIM"), QStringLiteral("update_1.1.5.zip"), 1761955200}};
    QList<QByteArray> entries;
    QString guide = QStringLiteral("Firmware packages (\"/files/ota/...\" with the bearer token; the same without one on %1):\n")
                        .arg(otherOrigin());
    for (qsizetype i = 0; i < demos.size(); ++i) {
        const Demo& d = demos[i];
        SimFirmwareFile file;
        QString name = QStringLiteral("ota/") + d.file;
        if (i == 0 && !otaFile.isEmpty()) {
            file.sourcePath = QFileInfo(otaFile).absoluteFilePath();
            // The given file is served under its own name but is still listed with the id and
            // version of the first demo entry.
            name = QStringLiteral("ota/") + QFileInfo(otaFile).fileName();
        } else {
            const QString path = _demoDir->filePath(d.file);
            // The image names the version as the cloud lists it: a flashed vehicle reports that.
            if (buildDemoZip(path, d.version, i == 0).isEmpty())
                guide += QStringLiteral("  (could not build %1)\n").arg(d.file);
            file.sourcePath = path;
        }
        // Measured on the very entry that is served, so the listed size and sum match the
        // download.
        const qint64 size = sizeOf(file);
        const QString md5 = md5Of(file);
        addFile(name, file);
        entries << listEntry(d.id, QStringLiteral("KT_V_Q07E"), d.version, QStringLiteral("/files/") + name, size, md5,
                             d.time,
                             {{QStringLiteral("zh_CN"), QStringLiteral("模拟固件 ") + d.version},
                              {QStringLiteral("en_US"), QStringLiteral("Simulated firmware ") + d.version},
                              {QStringLiteral("de_DE"), QStringLiteral("Simulierte Firmware ") + d.version}});
        guide += QStringLiteral("  %1  /files/%2  %3 bytes  md5 %4\n").arg(d.version, name).arg(size).arg(md5);
    }
    _cloud.setOtaPackages("[" + entries.join(',') + "]");
    return guide;
}

QString simFirmwareDemo(SimCloud& cloud, const QString& otaFile) {
    // A missing file or a directory ends here with a message, and the cloud's package list stays
    // untouched.
    if (!otaFile.isEmpty() && !QFileInfo(otaFile).isFile()) return QStringLiteral("--ota-file: no such file: ") + otaFile + QLatin1Char('\n');
    return SimFirmware::of(cloud).setupDemo(otaFile);
}

// Every simulated cloud serves firmware files.
static SimCloudExtension firmwareDomain([](SimCloud& cloud) { new SimFirmware(cloud); });
