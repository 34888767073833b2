/*
 * Simulates the transfer and installation of a firmware image on a vehicle. startPush() reads a
 * real local file in timed steps and keeps only its size, digest and first line; handleShell()
 * then answers sync, ls and updateEngine from these records. The engine run sends its prepared
 * lines one by one and, on success, takes the new version from the image's first line. Pushes and
 * engine runs copy their settings when they start, so control() affects only later ones. All of it
 * runs on Qt's event loop, and each call ends through its Sink, unless it is set to hang or the
 * caller is gone.
 */
#include "SimFlash.h"

#include "SimVehicle.h"
#include "SimWire.h"
#include "ota/OtaDigest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
// Unlimited rate: this much per turn of the event loop, so the simulator
// (and a test's event loop it shares) stays responsive.
constexpr qint64 kUnlimitedStep = 8 * kReadChunk;
// A limited push takes 20 steps a second.
constexpr int kRateStepMs = 50;

// The engine reads this path whatever arguments it gets, so an image pushed elsewhere is not
// found.
const QString kImage = QStringLiteral("/userdata/update.img");

// An unknown or empty name keeps the fallback, which lets control() pass the current value for a
// missing key.
SimPushBehaviour::Stream streamFrom(const std::string& s, SimPushBehaviour::Stream fallback) {
    if (s == "out") return SimPushBehaviour::Stream::out;
    if (s == "err") return SimPushBehaviour::Stream::err;
    if (s == "both") return SimPushBehaviour::Stream::both;
    if (s == "none") return SimPushBehaviour::Stream::none;
    return fallback;
}

std::optional<SimEngineBehaviour::Mode> modeFrom(const std::string& s) {
    using M = SimEngineBehaviour::Mode;
    static const std::pair<const char*, M> names[] = {
        {"normal", M::normal},   {"status2", M::status2},     {"partition_failed", M::partitionFailed},
        {"hang", M::hang},       {"vanish", M::vanish},       {"not_found", M::notFound},
        {"exit1", M::exit1},     {"big_output", M::bigOutput}, {"pipe_output", M::pipeOutput}};
    for (const auto& [name, mode] : names)
        if (s == name) return mode;
    return std::nullopt;
}

QByteArray lsLine(const QString& path, qint64 size) {
    return QStringLiteral("-rw-rw-rw- 1 root root %1 2026-12-16 20:00 %2\n").arg(size).arg(path).toUtf8();
}

} // namespace

// State of one running push. _pushes owns it from the moment it is appended; endPush() or the
// destructor deletes it, while timers hold only the bare pointer.
struct SimFlash::Push {
    QString serial;
    QString local;
    QString remote;
    Sink sink;
    QFile file;
    OtaDigest digest;
    qint64 size = 0;
    qint64 done = 0;
    int lastPercent = -1;
    QByteArray firstLine;
    bool firstLineDone = false;
    QElapsedTimer clock;
    SimPushBehaviour behaviour;
};

SimFlash::SimFlash(SimVehicle& sim, QObject* parent) : QObject(parent), _sim(sim) {}

SimFlash::~SimFlash() { qDeleteAll(std::exchange(_pushes, {})); }

// Serial and key are looked up when the event happens, not when the journal is read.
void SimFlash::note(const QString& vehicle, const QString& what, const QString& detail) {
    _journal.append(SimFlashEvent{_sim.nowMs(), _sim.serialOf(vehicle), what, detail, _sim.keyOf(vehicle)});
}

// Returns a copy, so the caller's record stays valid when the file is removed or pushed again.
std::optional<SimStoredFile> SimFlash::file(const QString& serial, const QString& remote) const {
    const auto v = _files.find(_sim.keyOf(serial));
    if (v == _files.end()) return std::nullopt;
    const auto f = v->find(remote);
    if (f == v->end()) return std::nullopt;
    return *f;
}

void SimFlash::removeFile(const QString& serial, const QString& remote) { _files[_sim.keyOf(serial)].remove(remote); }

// ------------------------------------------------------------------ push

void SimFlash::startPush(const QString& serial, const QString& local, const QString& remote, Sink sink) {
    auto* p = new Push;
    p->serial = serial;
    p->local = local;
    p->remote = remote;
    p->sink = std::move(sink);
    // A copy, so a control op in the middle of a transfer does not change its course.
    p->behaviour = push;
    p->file.setFileName(local);
    if (!p->file.open(QIODevice::ReadOnly)) {
        p->sink.write(simwire::kStderr,
                      ("adb: error: cannot stat '" + local + "': No such file or directory\n").toUtf8());
        p->sink.finish(1);
        note(serial, QStringLiteral("push_failed"), QStringLiteral("missing local file"));
        // Not in _pushes yet, so it is deleted here rather than by endPush().
        delete p;
        return;
    }
    p->size = p->file.size();
    p->clock.start();
    _pushes.append(p);
    note(serial, QStringLiteral("push"), remote);
    // The first step runs at once; a small file without a rate limit can be finished before
    // startPush() returns.
    step(p);
}

void SimFlash::endPush(Push* p) {
    _pushes.removeAll(p);
    delete p;
}

// Moves one budget of data, reports progress, then ends the push or schedules the next step. After
// endPush() p is gone, so each such branch must return without using it again.
void SimFlash::step(Push* p) {
    // A timer may fire for a push that has ended; contains() compares the address only and does
    // not read through it.
    if (!_pushes.contains(p)) return;
    // The caller was killed, so nothing is written and finish() is not called.
    if (!p->sink.alive()) {
        note(p->serial, QStringLiteral("push_killed"), p->remote);
        endPush(p);
        return;
    }
    const SimPushBehaviour& b = p->behaviour;
    // Rounds down, so 999 of 1000 bytes are 99 percent and 100 means all of it. An empty file
    // counts as 100, which also avoids a division by zero.
    const auto percentNow = [p] { return p->size > 0 ? int(p->done * 100 / p->size) : 100; };
    // A negative threshold switches its event off; 0 triggers before the first byte is read.
    const auto at = [](int threshold, int percent) { return threshold >= 0 && percent >= threshold; };

    // At 1000000 bytes a second, a step may take 50000. The lower bound of 1 keeps a very small
    // rate, whose share would round to 0, from standing still.
    const qint64 budget = b.bytesPerSecond > 0 ? std::max<qint64>(1, b.bytesPerSecond * kRateStepMs / 1000) : kUnlimitedStep;
    qint64 taken = 0;
    QByteArray buffer;
    while (taken < budget && p->done < p->size) {
        const int percent = percentNow();
        // Checked before each read, so an event comes at the first chunk border at or past its
        // threshold: an unlimited push of 4 MiB set to fail at 30 goes from 25 to 50 and reports
        // 50.
        if (at(b.failAtPercent, percent) || at(b.vanishAtPercent, percent) || at(b.hangAtPercent, percent)) break;
        buffer.resize(std::min(kReadChunk, budget - taken));
        const qint64 n = p->file.read(buffer.data(), buffer.size());
        if (n <= 0) {
            // Taking the bytes read so far as the full size ends the loop and makes the percentage
            // 100; otherwise the push would be scheduled forever. A read error takes the same way.
            p->size = p->done; // the file shrank under the push
            break;
        }
        p->digest.add(buffer.constData(), n);
        // Gathers the first line across chunks, up to a newline or 256 bytes, because a small
        // budget may cut it anywhere. A file with neither keeps what was gathered.
        if (!p->firstLineDone) {
            const QByteArray piece = buffer.left(n);
            const qsizetype nl = piece.indexOf('\n');
            p->firstLine += nl < 0 ? piece : piece.left(nl);
            if (nl >= 0 || p->firstLine.size() >= 256) {
                p->firstLine = p->firstLine.left(256);
                if (p->firstLine.endsWith('\r')) p->firstLine.chop(1);
                p->firstLineDone = true;
            }
        }
        p->done += n;
        taken += n;
    }

    const int percent = percentNow();
    if (percent != p->lastPercent && !(at(b.hangAtPercent, percent) && p->lastPercent >= 0 && percent == p->lastPercent)) {
        p->lastPercent = percent;
        // Ends in a carriage return, not a newline, so a terminal overwrites the line. It goes out
        // before the events below, so the caller sees the percentage at which they strike.
        const QByteArray piece = QStringLiteral("[%1%] %2\r").arg(percent, 3).arg(p->remote).toUtf8();
        if (b.progressStream == SimPushBehaviour::Stream::out || b.progressStream == SimPushBehaviour::Stream::both)
            p->sink.write(simwire::kStdout, piece);
        if (b.progressStream == SimPushBehaviour::Stream::err || b.progressStream == SimPushBehaviour::Stream::both)
            p->sink.write(simwire::kStderr, piece);
    }

    // When several thresholds are reached together, failing wins over vanishing and vanishing over
    // hanging.
    if (at(b.failAtPercent, percent)) {
        p->sink.write(simwire::kStderr, ("adb: error: failed to copy '" + p->local + "' to '" + p->remote +
                                         "': remote No space left on device\n").toUtf8());
        p->sink.finish(1);
        note(p->serial, QStringLiteral("push_failed"), QString::number(percent));
        endPush(p);
        return;
    }
    if (at(b.vanishAtPercent, percent)) {
        // Copied because endPush() deletes p before the vehicle is taken away.
        const QString serial = p->serial;
        p->sink.write(simwire::kStderr, "adb: error: failed to read copy response\n");
        p->sink.finish(1);
        note(serial, QStringLiteral("push_vanished"), QString::number(percent));
        endPush(p);
        if (b.vanishMs >= 0) _sim.vanish(serial, b.vanishMs);
        else _sim.unplug(serial);
        return;
    }
    if (at(b.hangAtPercent, percent)) {
        note(p->serial, QStringLiteral("push_hung"), QString::number(percent));
        // Looks again now and then only to notice the kill.
        QTimer::singleShot(200, this, [this, p] { step(p); });
        return;
    }
    if (p->done < p->size) {
        // Even without a rate limit the next step goes through a timer of 0 ms, which lets other
        // events run in between.
        QTimer::singleShot(b.bytesPerSecond > 0 ? kRateStepMs : 0, Qt::PreciseTimer, this, [this, p] { step(p); });
        return;
    }

    // Counts at least one millisecond, so a push that ends at once does not divide by zero.
    const double secs = std::max<qint64>(1, p->clock.elapsed()) / 1000.0;
    const QByteArray summary = QStringLiteral("%1: 1 file pushed, 0 skipped. %2 MB/s (%3 bytes in %4s)\n")
                                   .arg(p->local)
                                   .arg(double(p->size) / 1048576.0 / secs, 0, 'f', 1)
                                   .arg(p->size)
                                   .arg(secs, 0, 'f', 3)
                                   .toUtf8();
    p->sink.write(simwire::kStdout, summary);
    // The caller sees the same summary and exit code 0 either way; only the stored file tells the
    // difference. Nothing is stored before this point, so a push that fails or is killed leaves an
    // earlier record as it was.
    if (!b.exitZeroWithoutStoring) {
        _files[p->serial].insert(p->remote, SimStoredFile{p->size, p->digest.finishHex(), p->firstLine});
        note(p->serial, QStringLiteral("push_done"), p->remote);
    } else {
        note(p->serial, QStringLiteral("push_not_stored"), p->remote);
    }
    p->sink.finish(0);
    endPush(p);
}

// ------------------------------------------------------------------ shell

bool SimFlash::handleShell(const QString& serial, const QString& command, Sink sink) {
    const QString c = command.trimmed();
    if (c == QLatin1String("sync")) {
        note(serial, QStringLiteral("sync"));
        sink.finish(0);
        return true;
    }
    if (c.startsWith(QLatin1String("ls -l "))) {
        const QString path = c.mid(6).trimmed();
        note(serial, QStringLiteral("ls"), path);
        if (const std::optional<SimStoredFile> f = file(serial, path)) {
            sink.write(simwire::kStdout, lsLine(path, f->size));
            sink.finish(0);
        } else {
            const QByteArray err = ("ls: " + path + ": No such file or directory\n").toUtf8();
            if (lsErrorStream == SimPushBehaviour::Stream::out || lsErrorStream == SimPushBehaviour::Stream::both)
                sink.write(simwire::kStdout, err);
            if (lsErrorStream == SimPushBehaviour::Stream::err || lsErrorStream == SimPushBehaviour::Stream::both)
                sink.write(simwire::kStderr, err);
            sink.finish(1);
        }
        return true;
    }
    // The space in the prefix keeps longer names that merely begin with updateEngine from
    // matching.
    if (c == QLatin1String("updateEngine") || c.startsWith(QLatin1String("updateEngine "))) {
        runEngine(serial, std::move(sink));
        return true;
    }
    return false;
}

// Builds the whole output and the outcome first, then plays them back over time. The image is
// looked up once here, so replacing or removing it during the run changes nothing.
void SimFlash::runEngine(const QString& serial, Sink sink) {
    using M = SimEngineBehaviour::Mode;
    const SimEngineBehaviour b = engine;
    const std::optional<SimStoredFile> image = file(serial, kImage);
    QList<QByteArray> lines{"[updateEngine] image_url=/userdata/update.img misc=update\n",
                            "[updateEngine] RK_ota_start\n"};
    int exitCode = 0;
    bool hang = false;
    bool vanish = false;
    bool installs = false;
    switch (b.mode) {
    case M::normal:
        if (image) {
            lines += QList<QByteArray>{"[updateEngine] writing boot\n", "[updateEngine] writing rootfs\n", "[updateEngine] writing oem\n",
                      "m_status = 0\n", "[updateEngine] update success, reboot to apply\n"};
            installs = true;
        } else {
            lines += QList<QByteArray>{"[updateEngine] open /userdata/update.img failed\n", "m_status = 2\n"};
            exitCode = 1;
        }
        break;
    case M::status2:
        lines += QList<QByteArray>{"[updateEngine] check image: model mismatch\n", "m_status = 2\n"};
        exitCode = 1;
        break;
    case M::partitionFailed:
        lines += QList<QByteArray>{"[updateEngine] writing boot\n", "RK_ota_set_partition failed\n"};
        exitCode = 1;
        break;
    case M::hang:
        lines += QList<QByteArray>{"[updateEngine] writing boot\n"};
        hang = true;
        break;
    case M::vanish:
        lines += QList<QByteArray>{"[updateEngine] writing boot\n"};
        vanish = true;
        break;
    case M::notFound:
        // Without lines there is no flood and no gap, so the call ends with 127 at once.
        lines = {};
        sink.write(simwire::kStderr, "/bin/sh: updateEngine: not found\n");
        exitCode = 127;
        break;
    case M::exit1:
        lines += QList<QByteArray>{"[updateEngine] writing boot\n", "[updateEngine] unexpected end\n"};
        exitCode = 1;
        break;
    // One piece of at least 1 MiB goes out in a single write. It reports success even without an
    // image, but installs only when there is one.
    case M::bigOutput: {
        const QByteArray line = "[updateEngine] writing block ................................................\n";
        QByteArray big;
        while (big.size() < 1024 * 1024) big += line;
        lines += QList<QByteArray>{big, "[updateEngine] update success, reboot to apply\n"};
        installs = image.has_value();
        break;
    }
    case M::pipeOutput:
        lines += QList<QByteArray>{"[updateEngine] stage|boot|rootfs\n", "m_status = 2\n"};
        exitCode = 1;
        break;
    }
    if (b.floodBytes > 0 && !lines.isEmpty()) {
        // In 1 MiB pieces, after the start lines, so the mode's verdict comes last.
        const QByteArray line = "[updateEngine] writing block 0x0000 ......................................\n";
        const qint64 perPiece = (1024 * 1024) / line.size();
        QList<QByteArray> flood;
        // The byte count is rounded up to whole lines, so a flood of 1 byte still gives one line;
        // the last piece takes what is left.
        for (qint64 left = (b.floodBytes + line.size() - 1) / line.size(); left > 0; left -= perPiece)
            flood.append(line.repeated(qsizetype(std::min(left, perPiece)))); // whole lines only
        const qsizetype at = std::min<qsizetype>(2, lines.size());
        lines = lines.mid(0, at) + flood + lines.mid(at);
    }
    note(serial, QStringLiteral("engine"), QString::number(int(b.mode)));

    // Counted after the flood was inserted, so runMs stays the length of the whole run. A normal
    // run with an image has 7 lines: 7000 ms give a gap of 1000 after each, the last included.
    const int gap = lines.isEmpty() ? 0 : b.runMs / int(lines.size());
    auto shared = std::make_shared<Sink>(std::move(sink));
    auto remaining = std::make_shared<QList<QByteArray>>(lines);
    QPointer<SimFlash> self(this);
    // Held only by the pending timer: it goes once no line is left to write.
    auto next = std::make_shared<std::function<void()>>();
    // The function holds only a weak pointer to itself; a shared one would form a cycle and never
    // be freed. The pending timer's strong copy keeps it alive between lines.
    std::weak_ptr<std::function<void()>> weak = next;
    *next = [this, self, shared, remaining, weak, gap, exitCode, hang, vanish, installs, serial, b, image] {
        if (!self || !shared->alive()) return;
        if (!remaining->isEmpty()) {
            shared->write(simwire::kStdout, remaining->takeFirst());
            if (auto strong = weak.lock()) QTimer::singleShot(gap, Qt::PreciseTimer, this, [strong] { (*strong)(); });
            return;
        }
        if (hang) {
            note(serial, QStringLiteral("engine_hung"));
            return; // never ends by itself; the stand-in's kill ends the call
        }
        // The call gets no finish() here: the vehicle goes away in the middle of it.
        if (vanish) {
            note(serial, QStringLiteral("engine_vanished"));
            if (b.vanishMs >= 0) _sim.vanish(serial, b.vanishMs);
            else _sim.unplug(serial);
            return;
        }
        // Only a first line starting with "SIMFW " names a version: "SIMFW 1.2.3" gives "1.2.3",
        // as the prefix is 6 characters long. Other images end with the same output and leave the
        // version alone. It is set before finish(), so a caller reacting to the exit already finds
        // it.
        if (installs && image && image->firstLine.startsWith("SIMFW ")) {
            if (SimVehicleSpec* car = _sim.vehicleSpec(serial))
                car->pendingFirmwareVersion = QString::fromUtf8(image->firstLine.mid(6)).trimmed();
        }
        note(serial, QStringLiteral("engine_done"), QString::number(exitCode));
        shared->finish(exitCode);
    };
    (*next)();
}

// ------------------------------------------------------------------ control

std::optional<Json> SimFlash::control(const std::string& op, const QString& serial, const Json& request) {
    if (op == "flash_push") {
        // Each key left out keeps its present value, so settings add up over several requests.
        push.bytesPerSecond = request.value("rate", push.bytesPerSecond);
        push.progressStream = streamFrom(request.value("stream", std::string()), push.progressStream);
        push.failAtPercent = request.value("fail_at", push.failAtPercent);
        push.vanishAtPercent = request.value("vanish_at", push.vanishAtPercent);
        push.vanishMs = request.value("vanish_ms", push.vanishMs);
        push.exitZeroWithoutStoring = request.value("exit0_without_storing", push.exitZeroWithoutStoring);
        push.hangAtPercent = request.value("hang_at", push.hangAtPercent);
        // Comes last, so a reset also discards the other keys of the same request.
        if (request.value("reset", false)) push = SimPushBehaviour{};
        return Json{{"ok", true}};
    }
    if (op == "flash_engine") {
        if (request.contains("mode")) {
            const std::optional<SimEngineBehaviour::Mode> mode = modeFrom(request.value("mode", std::string()));
            // Returns before any engine setting is touched, so an unknown mode leaves them all as
            // they were.
            if (!mode) return Json{{"ok", false}, {"error", "unknown updateEngine mode"}};
            engine.mode = *mode;
        }
        engine.runMs = request.value("run_ms", engine.runMs);
        engine.vanishMs = request.value("vanish_ms", engine.vanishMs);
        engine.floodBytes = request.value("flood_bytes", engine.floodBytes);
        return Json{{"ok", true}};
    }
    if (op == "flash_ls") {
        lsErrorStream = streamFrom(request.value("stream", std::string()), lsErrorStream);
        return Json{{"ok", true}};
    }
    if (op == "flash_files") {
        Json files = Json::object();
        const QHash<QString, SimStoredFile> stored = _files.value(_sim.keyOf(serial));
        for (auto it = stored.begin(); it != stored.end(); ++it)
            files[it.key().toStdString()] = Json{{"size", it->size}, {"md5", it->md5.toStdString()},
                                                 {"first_line", it->firstLine.toStdString()}};
        return Json{{"ok", true}, {"files", files}};
    }
    // Reading does not empty the journal; each request returns all events so far.
    if (op == "flash_journal") {
        Json events = Json::array();
        for (const SimFlashEvent& e : std::as_const(_journal))
            events.push_back(Json{{"time_ms", e.timeMs}, {"serial", e.serial.toStdString()}, {"vehicle", e.vehicle.toStdString()},
                                  {"what", e.what.toStdString()}, {"detail", e.detail.toStdString()}});
        return Json{{"ok", true}, {"events", events}};
    }
    return std::nullopt;
}
