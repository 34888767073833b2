#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SimVehicle;

// What the vehicle keeps of a pushed file: never the bytes.
struct SimStoredFile {
    qint64 size = 0;
    QString md5;          // lower-case hex
    QByteArray firstLine; // without the line end, at most 256 bytes
};

// How "adb push" behaves.
struct SimPushBehaviour {
    enum class Stream { out, err, both, none };
    Stream progressStream = Stream::out; // where the "[ NN%] REMOTE" pieces go
    qint64 bytesPerSecond = 0;           // 0: as fast as the file reads
    int failAtPercent = -1;              // adb's error, exit 1, nothing stored
    int vanishAtPercent = -1;            // the vehicle leaves the bus, exit 1
    int vanishMs = -1;                   // back after this long; -1: stays away
    bool exitZeroWithoutStoring = false; // looks done, stores nothing
    int hangAtPercent = -1;              // stops there and never ends (until killed)
};

// How "updateEngine" behaves.
struct SimEngineBehaviour {
    enum class Mode { normal, status2, partitionFailed, hang, vanish, notFound, exit1, bigOutput, pipeOutput };
    Mode mode = Mode::normal;
    int runMs = 200;   // the lines are spread over this time
    int vanishMs = -1; // vanish: back after this long; -1: stays away
    qint64 floodBytes = 0; // this many bytes of block lines before the mode's last lines
};

// One thing the flash side did, for the journal.
struct SimFlashEvent {
    qint64 timeMs = 0;
    QString serial;
    QString what;   // "push", "push_failed", "push_vanished", "push_hung", "ls", "sync", "engine", "engine_done", ...
    QString detail; // the remote path, the mode, the exit code
    QString vehicle; // its key (SimVehicle::vehicleAt): which of twins under one serial
};

// The firmware side of the simulated vehicles: "push LOCAL REMOTE", one-shot
// "shell ls -l PATH", "shell sync" and "shell updateEngine ...". The push reads
// the local file (the stand-in runs on the same machine) at a set rate and
// keeps its size, MD5 and first line under REMOTE; a finished updateEngine run
// takes "SIMFW <version>" from the first line of the image it was given as
// the version the next reboot installs.
class SimFlash : public QObject {
    Q_OBJECT
public:
    // How the flash side answers one adb invocation.
    struct Sink {
        std::function<void(char type, const QByteArray& bytes)> write; // simwire::kStdout or kStderr
        std::function<void(int exitCode)> finish;
        std::function<bool()> alive; // the stand-in is still connected
    };

    explicit SimFlash(SimVehicle& sim, QObject* parent = nullptr);
    ~SimFlash() override;

    SimPushBehaviour push;
    SimEngineBehaviour engine;
    SimPushBehaviour::Stream lsErrorStream = SimPushBehaviour::Stream::err;

    // vehicle: its key from the vehicles' side (a serial names the vehicle SimVehicle finds under it).
    void startPush(const QString& vehicle, const QString& local, const QString& remote, Sink sink);
    // true when the command is one of the flash side's; the sink is then answered.
    bool handleShell(const QString& vehicle, const QString& command, Sink sink);

    std::optional<SimStoredFile> file(const QString& serial, const QString& remote) const;
    void removeFile(const QString& serial, const QString& remote);
    const QList<SimFlashEvent>& journal() const { return _journal; }
    void clearJournal() { _journal.clear(); }

    // The control ops "flash_push", "flash_engine", "flash_ls", "flash_files"
    // and "flash_journal"; none for any other op.
    std::optional<Json> control(const std::string& op, const QString& serial, const Json& request);

private:
    struct Push;
    void step(Push* push);
    void endPush(Push* push);
    void runEngine(const QString& serial, Sink sink);
    void note(const QString& serial, const QString& what, const QString& detail = {});

    SimVehicle& _sim;
    QHash<QString, QHash<QString, SimStoredFile>> _files; // vehicle key -> remote path -> file
    QList<Push*> _pushes;
    QList<SimFlashEvent> _journal;
};
