#pragma once

#include "SimEcu.h"
#include "SimFlash.h"
#include "SimSettingsStore.h"
#include "core/Json.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTcpServer;
class QTcpSocket;
class QTimer;

// One simulated vehicle as the PC sees it: its adb transport and its dealer service.
struct SimVehicleSpec {
    QString serial = QStringLiteral("ZUV-SIM0001");
    QString adbState = QStringLiteral("device"); // "device", "unauthorized", "offline"
    bool unauthorizedUntilRestart = false;        // an adb server restart makes it "device"
    QString usb = QStringLiteral("usb:1-1");
    QString product = QStringLiteral("zuv_s1");
    QString model = QStringLiteral("ZUV_S1_Pro"); // adb prints blanks as "_"
    QString device = QStringLiteral("zuv");

    // The vehicle's "auth" program.
    bool requiresAuth = false;   // shell commands other than "auth" refused until authenticated
    bool hasAuthProgram = true;  // false: "auth" is not found (old firmware)
    QString authCode = QStringLiteral("246810");
    int maxAuthFailures = 5;

    bool ptyEcho = false;        // the persistent shell echoes input and ends lines with "\r\n"
    int rebootMs = 1500;         // how long "reboot" (and the erase script) keeps it away; < 0: never back
    // Reboot variants: listed "offline" this long before it leaves the list;
    // back under another adb serial ("?" too); back with the dealer service;
    // what "shell reboot" does: "reboot", "hang" (never answers, stays up) or
    // "ignore" (answers, stays up).
    int rebootOfflineMs = 0;
    std::optional<QString> rebootReturnSerial;
    bool rebootGainsDealerService = false;
    QString rebootCommand = QStringLiteral("reboot");
    // The version a flashed image brought ("SIMFW <version>" as its first
    // line); the next reboot installs it.
    std::optional<QString> pendingFirmwareVersion;

    // Dealer service.
    bool dealerService = true;   // false: the forward accepts and closes at once
    quint16 dealerPort = 0;      // 0: a free port chosen at start
    int notifyIntervalMs = 0;    // "notify_status" period; 0: only pushStatus()
    Json deviceInfo;             // data of "get_device_info"; null: made from serial
    Json publicInfo;             // data of "get_public_device_info"; null: made from serial
    Json status;                 // data of "notify_status"; null: a realistic default
    bool pushesStatus = true;    // false: never pushes "notify_status"
    Json activeFaults = Json::array(); // "fault_list" of "get_fault_data"
    Json faultHistory = Json::array(); // the records of "get_fault_history", one per index

    // Shell commands (exact text) and their standard output; defaults cover
    // the commands the tool sends.
    QHash<QString, QByteArray> shellOutputs;
};

// An answer that replaces the vehicle's own for one adb invocation.
struct SimAdbAnswer {
    QList<QByteArray> out;   // standard output, written piece by piece
    QByteArray err;
    int exitCode = 0;
    int delayMs = 0;         // before the first byte
    int chunkGapMs = 0;      // between pieces of out
    bool hang = false;       // never ends by itself (until killed or released)
    bool closeInput = false; // then stops reading its standard input (the pipe breaks), still running
    int times = -1;          // uses left; -1: every time

    static SimAdbAnswer text(const QByteArray& out, int code = 0) { SimAdbAnswer a; a.out = {out}; a.exitCode = code; return a; }
    static SimAdbAnswer error(const QByteArray& err, int code = 1) { SimAdbAnswer a; a.err = err; a.exitCode = code; return a; }
    static SimAdbAnswer hanging() { SimAdbAnswer a; a.hang = true; return a; }
};

// One adb invocation as the vehicle saw it. Times are milliseconds of SimVehicle::nowMs().
struct SimAdbCall {
    int id = 0;
    qint64 pid = 0;
    QStringList args;          // exactly as passed to adb
    qint64 startedMs = 0;
    QByteArray stdinData;
    QList<std::pair<qint64, QByteArray>> stdinChunks;
    std::optional<qint64> stdinClosedMs;
    std::optional<qint64> endedMs;
    std::optional<int> exitCode; // none: the stand-in went away first (killed)
    QString vehicle;             // serial of the plugged vehicle it reached; empty: none (server commands, refused)
    QString vehicleKey;          // which vehicle that was (SimVehicle::vehicleAt), for twins under one serial
    std::optional<qint64> transportId; // the connection it reached, as "devices -l" listed it then
    QString key() const;         // the arguments without the device option, joined by blanks
};

// One line a persistent shell read, and when its answer was complete (none
// while it is still being answered, or never was).
struct SimShellLine {
    int callId = 0;
    QString line;
    qint64 takenMs = 0; // when the shell took it up, once the lines before it were answered
    std::optional<qint64> answeredMs;
};

// One command the vehicle's shell ran (a line may hold several).
struct SimShellCommand {
    QString serial;
    QString text;      // its source text
    QStringList words; // after quote removal
    qint64 timeMs = 0;
    qint64 transportId = 0; // the connection it came through
};

// One frame the dealer service received.
struct SimDealerFrame {
    QString serial;
    qint64 transportId = 0; // the connection of the vehicle that received it
    qint64 timeMs = 0;
    QByteArray payload;
    Json message;              // null when the payload is not JSON
};

// A replacement for the dealer service's own reply to one command.
struct SimDealerAnswer {
    enum class DropLink { none, before, after };

    qint64 code = 0;
    QString msg = QStringLiteral("success");
    Json data = Json::object();
    bool codeAsText = false;   // "code" sent as a JSON string
    bool noReply = false;      // never answers
    int delayMs = 0;
    int times = -1;
    // The settings store answers (and applies the command) as it would without
    // an answer; code, msg and data above are not used, delayMs is.
    bool fromStore = false;
    // With fromStore: raw values merged into its data (1000.5, "1000", null)
    // and keys dropped from it.
    Json mergeData = Json::object();
    QStringList dropKeys;
    // The vehicle's dealer connections close instead of a reply: before the
    // command takes effect (nothing applied) or after it (applied).
    DropLink dropLink = DropLink::none;

    // Firmware that does not know the command.
    static SimDealerAnswer unknownCommand() {
        SimDealerAnswer a;
        a.code = -1;
        a.msg = QStringLiteral("unknown command");
        return a;
    }
};

// The simulated vehicles and the local end of their adb transport. Tests make
// one in-process (it serves on their event loop); the standalone sim_vehicle
// runs one too. Children started after construction find it through the
// environment variable DRAVENLY_SIM_VEHICLE, which the constructor sets.
class SimVehicle : public QObject {
    Q_OBJECT
public:
    // socketPath empty: a fresh path in a temporary folder (tests).
    explicit SimVehicle(QString socketPath = {}, QObject* parent = nullptr);
    ~SimVehicle() override;

    // The adb stand-in built beside this library.
    static QString adbPath();
    // The per-user default socket the stand-in uses without the environment variable.
    static QString defaultSocketPath();
    QString socketPath() const { return _socketPath; }
    qint64 nowMs() const { return _clock.elapsed(); }

    // --- vehicles -------------------------------------------------------
    // Vehicles are named by their serial or by their key. A serial names the
    // first plugged vehicle listed under it, else the one plugged last; the
    // key (vehicleAt) names one vehicle, also when a twin shares its serial.
    //
    // Plugs a vehicle in (a new transport id) and starts its dealer service;
    // returns the dealer port. A vehicle known under that serial comes back
    // (or, plugged, takes the description at once).
    quint16 plug(SimVehicleSpec vehicleSpec = {});
    // Plugs a further vehicle under the description's serial beside any plugged under
    // it (two vehicles with one adb serial); a known unplugged one with that
    // serial and SN ("sn" of its device info) comes back. Returns its transport id.
    qint64 plugTwin(SimVehicleSpec vehicleSpec);
    void unplug(const QString& serial);        // every adb call of it ends at once with adb's own error
    void vanish(const QString& serial, int ms); // unplug, then plug back after ms (still authenticated)
    // As vanish, but the code is needed again; ms < 0: the vehicle's rebootMs.
    void reboot(const QString& serial, int ms = -1);
    bool isPlugged(const QString& serial) const;
    quint16 dealerPort(const QString& serial) const;
    // A dealer port listened on from now on, for the descriptions that name it:
    // a port probed and let go can be taken by any connection on the machine
    // before the vehicle on it is plugged.
    quint16 reservePort() { return listenOn(0); }
    std::optional<qint64> transportId(const QString& serial) const;
    // The transport ids of the vehicles plugged under serial, in plug order.
    QList<qint64> transportIds(const QString& serial) const;
    // The key of the vehicle plugged with that transport id; empty: none.
    QString vehicleAt(qint64 transportId) const;
    // The key of the vehicle a name (serial or key) names; the name itself when none.
    QString keyOf(const QString& name) const;
    // The serial of the vehicle a name names; the name itself when none.
    QString serialOf(const QString& name) const;
    SimVehicleSpec* vehicleSpec(const QString& serial); // live; changes apply at once
    bool isAuthenticated(const QString& serial) const;
    void setAuthenticated(const QString& serial, bool authenticated);

    // --- adb faults -----------------------------------------------------
    // key: the arguments after the device option, joined by blanks, e.g.
    // "devices -l", "shell echo __probe__", "shell auth", "forward tcp:55556 tcp:55556".
    // In a persistent shell a line L is looked up as "shell " + L.
    void setAnswer(const QString& key, SimAdbAnswer answer);
    void clearAnswers();
    // Ends every hanging invocation with key (all when empty) with exitCode.
    void release(const QString& key = {}, int exitCode = 0);
    // The dealer port reaches a vehicle only while an adb forward to it
    // exists (a forward goes with the vehicle and with the adb server; a
    // forward of the same local port to another vehicle takes it over), as
    // through a real adb. A test that talks to the port directly without the
    // tool's forward turns it off and says why.
    bool dealerNeedsForward = true;
    // Called for every invocation before the vehicle's own logic; an answer replaces it.
    std::function<std::optional<SimAdbAnswer>(const SimAdbCall&)> answerHook;

    const QList<SimAdbCall>& calls() const { return _calls; }
    const QList<SimShellLine>& shellLines() const { return _shellLines; }
    // Every command the vehicle's shells ran, one-shot and persistent, in order.
    const QList<SimShellCommand>& shellCommands() const { return _shellCommands; }
    QList<SimShellCommand> shellCommandsNamed(const QString& program) const;
    QList<SimAdbCall> callsWithKey(const QString& key) const;
    // What one vehicle received: the invocations that reached it, in order
    // (by serial: every vehicle under it; by key: that one).
    QList<SimAdbCall> callsTo(const QString& serial) const;
    // What one connection received.
    QList<SimAdbCall> callsToTransport(qint64 transportId) const;
    int runningCalls() const; // stand-ins still connected
    void clearJournal();

    // --- dealer service faults -----------------------------------------
    void setDealerAnswer(const QString& cmd, SimDealerAnswer answer);
    // Sees each dealer command with its data before the vehicle's own logic
    // (and before setDealerAnswer); an answer it returns replaces the reply.
    std::function<std::optional<SimDealerAnswer>(const QString& cmd, const Json& data)> dealerHook;
    void clearDealerAnswers();
    // Replies are kept back until releaseHeld: in reverse order, all joined in
    // one write, or split into chunkSize-byte writes gapMs apart.
    void holdReplies(const QString& serial, bool hold);
    void releaseHeld(const QString& serial, bool reverse = false, int chunkSize = 0, int gapMs = 0);
    int heldCount(const QString& serial) const;
    // The vehicle's settings (per domain); presets of raw values. A reboot
    // (control, adb, shell, erase script) runs each domain's reboot effect.
    SimSettingsStore* settings(const QString& serial);
    // The vehicle's controller client (scripts and journal).
    SimEcu* ecu(const QString& serial);
    // Merges keys into the pushed status and pushes it at once.
    void setStatus(const QString& serial, const Json& fields);
    // Raw bytes to every dealer connection of the vehicle, optionally in pieces.
    void dealerSendRaw(const QString& serial, const QByteArray& bytes, int chunkSize = 0, int gapMs = 0);
    void pushStatus(const QString& serial, std::optional<Json> data = std::nullopt);
    // Writes a header announcing more bytes than follow, then closes.
    void dealerCloseMidFrame(const QString& serial);
    void dealerCloseConnections(const QString& serial);
    int dealerConnectionCount(const QString& serial) const;
    const QList<SimDealerFrame>& dealerFrames() const { return _frames; }
    QList<SimDealerFrame> dealerFramesWithCmd(const QString& cmd) const;

    static QByteArray frame(const QByteArray& payload);
    static QByteArray lengthHeader(quint32 n);
    static Json defaultStatus();

    // JSON control for a standalone vehicle (see sim_vehicle): one request
    // object in, one reply object out.
    Json control(const Json& request);

    static bool processAlive(qint64 pid);

    // The firmware side: pushed files, push and updateEngine faults, its journal.
    SimFlash& flash();

signals:
    void callStarted(int id);
    void callEnded(int id);
    void dealerFrameReceived(const QString& serial, const QByteArray& payload);
    void dealerConnected(const QString& serial);

private:
    struct Vehicle;
    struct Call;
    struct DealerConn;

    void onNewCall();
    void onCallData(Call* call);
    // A call's way: a scripted answer, a server command, else the addressed device's command.
    void startCall(Call* call);
    bool runServerCommand(Call* call, const QStringList& rest);
    // The device a call names (-s, -t or the only one); none, with adb's refusal sent, when it cannot be reached.
    Vehicle* addressDevice(Call* call, const std::optional<QString>& serial, const std::optional<qint64>& transportId);
    void runDeviceCommand(Call* call, Vehicle& v, const QStringList& rest);
    // adb's error on standard error, then the exit code.
    void refuse(Call* call, const QByteArray& error, int exitCode = 1);
    // A stopped server starts again with its daemon notice and new transport ids.
    void startServerIfDown(Call* call);
    // Shells and pushes reach a vehicle that asks for "auth" only once it has its code.
    static bool shellAllowed(const Vehicle& v);
    void finishCall(Call* call, int exitCode);
    // Journals the vehicle the call reached.
    void reached(Call* call, Vehicle* v);
    void writeToCall(Call* call, char type, const QByteArray& bytes);
    void runAnswer(Call* call, SimAdbAnswer answer);
    void deliverPiece(int id, std::shared_ptr<const SimAdbAnswer> answer, int piece);
    void handleShellLine(Call* call, const QString& line);
    void handleAuth(Call* call);
    void processShellInput(Call* call);
    void lineAnswered(Call* call);
    void stopReadingInput(Call* call);
    void endCallsOf(Vehicle* v);
    // The plugged vehicle a call's device option (or the single device) names; none when none or several.
    Vehicle* addressedVehicle(const QStringList& args) const;
    Vehicle* newVehicle(const QString& serial);
    void plugVehicle(Vehicle* v, SimVehicleSpec vehicleSpec);
    void unplugVehicle(Vehicle* v);
    void rebootVehicle(Vehicle* v, int ms);
    void vanishVehicle(Vehicle* v, int ms);
    // The port's listener, made on first use; returns the port.
    quint16 listenOn(quint16 port);
    // The vehicle a new connection to port reaches: the one the forward names
    // (or, without the forward rule, the one plugged last); none: refused.
    Vehicle* dealerTarget(quint16 port) const;
    void pushStatusOf(Vehicle* v, std::optional<Json> data = std::nullopt);
    void closeDealerOf(Vehicle* v);
    std::optional<SimAdbAnswer> answerFor(const QString& key);
    bool runShellCommand(Vehicle& v, const QString& command, QByteArray& out, QByteArray& err, int& code);
    // A command line's answer, after the delays and hangs its commands asked for.
    void answerShell(Call* call, QByteArray out, QByteArray err, int code);
    void comeBackAfterReboot(Vehicle* v);
    bool hasPushed(const Vehicle* v, const QString& path) const;
    void runSimpleCommand(Vehicle& v, const QString& command, QByteArray& out, QByteArray& err, int& code);
    Vehicle* findVehicle(const QString& name) const;
    QByteArray devicesOutput(bool longForm) const;
    QByteArray daemonNotice();
    void restartServer();

    void onDealerConnection(quint16 port);
    void onDealerData(DealerConn* conn);
    void handleDealerMessage(DealerConn* conn, const QByteArray& payload);
    // The scripted answer to cmd, one of its uses taken.
    std::optional<SimDealerAnswer> takeDealerAnswer(const QString& cmd);
    void answerScripted(DealerConn* conn, Json reply, const std::string& cmd, const Json& data,
                        const SimDealerAnswer& a);
    // The settings and diagnostics domains' answer; false when no domain knows cmd.
    bool answerFromDomains(DealerConn* conn, Json& reply, const std::string& cmd, const Json& data);
    void answerBuiltIn(DealerConn* conn, Json reply, const std::string& cmd, const Json& data);
    void sendReply(DealerConn* conn, const Json& reply, int delayMs);
    // The later changes of a command the settings store answered.
    void scheduleLater(Vehicle* v, const SimSettingsReply& reply);
    // Takes the store's status keys into the pushed status; pushes when they changed.
    void syncStatus(Vehicle* v, bool push);
    void writeChunked(QPointer<QTcpSocket> socket, QByteArray bytes, int chunkSize, int gapMs);
    // How the firmware side answers the invocation id.
    SimFlash::Sink flashSink(int id);

    QString _socketPath;
    std::unique_ptr<class QTemporaryDir> _tempDir;
    QLocalServer* _server = nullptr;
    QElapsedTimer _clock;
    std::vector<std::unique_ptr<Vehicle>> _vehicles; // every vehicle known, never removed
    QList<Vehicle*> _plugOrder;                      // the plugged ones, in plug order
    std::map<quint16, QTcpServer*> _ports;           // dealer listeners, shared by the vehicles on one port
    qint64 _nextTransportId = 1;
    qint64 _nextForward = 1;
    bool _serverRunning = true;
    QList<Call*> _live;
    QList<Call*> _dead;
    QList<SimAdbCall> _calls;
    QList<SimShellLine> _shellLines;
    QList<SimShellCommand> _shellCommands;
    // What the commands of the line being run asked for (slow, hanging).
    struct ShellTiming {
        int delayMs = 0;
        bool hang = false;
        int readLines = 0;
    } _shellTiming;
    QHash<QString, SimAdbAnswer> _answers;
    QHash<QString, SimDealerAnswer> _dealerAnswers;
    QList<SimDealerFrame> _frames;
    int _nextCallId = 1;
    std::unique_ptr<SimFlash> _flash;
};
