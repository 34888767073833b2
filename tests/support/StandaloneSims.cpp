#include "StandaloneSims.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace {

QString simProgram(const QString& relative) {
    return qEnvironmentVariable("DRAVENLY_BUILD_DIR") + QStringLiteral("/tools/sim/") + relative;
}

// A child that has ended has the process id 0, and kill(0, …) would reach
// the whole process group: the test, CTest and every test running beside it.
void signalChild(const QProcess& p, int signal) {
    const qint64 pid = p.processId();
    if (pid > 0 && p.state() != QProcess::NotRunning) ::kill(pid_t(pid), signal);
}

void endChild(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    signalChild(p, SIGCONT);
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

} // namespace

SimCloudProcess::SimCloudProcess() {
    QObject::connect(&_p, &QProcess::readyReadStandardOutput, this, [this] { readOutput(); });
}

SimCloudProcess::~SimCloudProcess() { stop(); }

bool SimCloudProcess::start(const QStringList& extraArgs) {
    _p.setProgram(simProgram(QStringLiteral("cloud/sim_cloud")));
    _p.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArgs);
    _p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    _p.start();
    if (!_p.waitForStarted(5000)) return false;
    static const QRegularExpression url(QStringLiteral("^Simulated cloud on (http://127\\.0\\.0\\.1:\\d+)"));
    static const QRegularExpression account(QStringLiteral("^Log in with e-mail (\\S+) and password (\\S+)$"));
    const bool ready = QTest::qWaitFor(
        [&] {
            for (const QString& l : std::as_const(_lines)) {
                if (const auto m = url.match(l); m.hasMatch()) baseUrl = m.captured(1);
                if (const auto m = account.match(l); m.hasMatch()) {
                    email = m.captured(1);
                    password = m.captured(2);
                }
            }
            return !baseUrl.isEmpty() && !email.isEmpty();
        },
        30000);
    return ready && _p.state() == QProcess::Running;
}

void SimCloudProcess::stop() { endChild(_p); }
void SimCloudProcess::pause() { signalChild(_p, SIGSTOP); }
void SimCloudProcess::resume() { signalChild(_p, SIGCONT); }

QStringList SimCloudProcess::linesMatching(const QRegularExpression& pattern) const {
    QStringList out;
    for (const QString& l : _lines)
        if (pattern.match(l).hasMatch()) out << l;
    return out;
}

void SimCloudProcess::readOutput() {
    _partial += _p.readAllStandardOutput();
    qsizetype end;
    while ((end = _partial.indexOf('\n')) >= 0) {
        _lines << QString::fromUtf8(_partial.left(end));
        _partial.remove(0, end + 1);
    }
}

SimVehicleProcess::SimVehicleProcess() {
    _hadPreviousSocket = qEnvironmentVariableIsSet("DRAVENLY_SIM_VEHICLE");
    _previousSocket = qgetenv("DRAVENLY_SIM_VEHICLE");
}

SimVehicleProcess::~SimVehicleProcess() {
    stop();
    if (_hadPreviousSocket)
        qputenv("DRAVENLY_SIM_VEHICLE", _previousSocket);
    else
        qunsetenv("DRAVENLY_SIM_VEHICLE");
}

QString SimVehicleProcess::socketPath() const { return _dir.filePath(QStringLiteral("vehicle.sock")); }

bool SimVehicleProcess::start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE"), socketPath());
    env.insert(QStringLiteral("DRAVENLY_SIM_VEHICLE_DEALER_PORT"), QStringLiteral("0"));
    _p.setProcessEnvironment(env);
    _p.setProgram(simProgram(QStringLiteral("vehicle/sim_vehicle")));
    _p.setProcessChannelMode(QProcess::ForwardedChannels);
    _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    _p.start();
    if (!_p.waitForStarted(5000)) return false;
    // The adb children of the tool find the vehicle through this.
    qputenv("DRAVENLY_SIM_VEHICLE", socketPath().toLocal8Bit());
    Json status;
    const bool answering = QTest::qWaitFor(
        [&] {
            if (!QFileInfo::exists(socketPath())) return false;
            status = send(Json{{"op", "status"}});
            return status.value("ok", false);
        },
        30000);
    if (!answering || !status.contains("vehicles") || status["vehicles"].empty()) return false;
    _dealerPort = quint16(status["vehicles"][0].value("dealer_port", 0));
    return _dealerPort != 0;
}

void SimVehicleProcess::stop() { endChild(_p); }

Json SimVehicleProcess::send(Json request, const QString& serial) const {
    if (!serial.isEmpty()) request["serial"] = serial.toStdString();
    return SimVehicleControl(socketPath()).send(request);
}

QStringList SimVehicleProcess::codesSent() const {
    QStringList codes;
    const Json journal = send(Json{{"op", "journal"}});
    if (!journal.contains("calls") || !journal["calls"].is_array()) return codes;
    for (const Json& c : journal["calls"]) {
        const Json& args = c["args"];
        // After the device selection ("-s SERIAL"), if any.
        if (args.is_array() && args.size() >= 2 && args[args.size() - 2] == "shell" && args[args.size() - 1] == "auth")
            codes << QString::fromStdString(c.value("stdin", std::string())).trimmed();
    }
    return codes;
}
