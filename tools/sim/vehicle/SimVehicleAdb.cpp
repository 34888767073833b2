// The adb calls: a test's scripted answer first, then the server's own
// commands, then one addressing block (-s, -t or the single device, with adb's
// refusals) and a table of the commands a device answers.
#include "SimVehicle.h"

#include "SimVehicleParts.h"
#include "SimWire.h"

#include <algorithm>

using simvehicle::parseArgs;

// Ends a call the way adb reports an error: the text on stderr, then the exit code. The call is
// finished afterwards, so callers return right after it.
void SimVehicle::refuse(Call* call, const QByteArray& error, int exitCode) {
    writeToCall(call, simwire::kStderr, error);
    finishCall(call, exitCode);
}

// Commands that need the server start it on demand, as the real client does. The notice goes to
// stderr, so the command's own stdout stays parseable, and nothing happens when the server is
// already up.
void SimVehicle::startServerIfDown(Call* call) {
    if (_serverRunning) return;
    writeToCall(call, simwire::kStderr, daemonNotice());
    restartServer();
}

void SimVehicle::startCall(Call* call) {
    // The arguments come from the record in _calls with this call's id. A copy is kept, so nothing
    // below depends on that list staying unchanged while the hook runs.
    SimAdbCall probe;
    for (const SimAdbCall& r : std::as_const(_calls))
        if (r.id == call->id) probe = r;
    const simvehicle::ParsedArgs p = parseArgs(probe.args);
    const QStringList& rest = p.rest;
    const QString command = rest.value(0);

    // Only the exact form "shell auth" counts. With a third word, as in "shell auth 123", it is an
    // ordinary one-shot shell command.
    const bool isAuth = command == QLatin1String("shell") && rest.size() == 2 && rest[1] == QLatin1String("auth");
    std::optional<SimAdbAnswer> answer;
    if (answerHook) answer = answerHook(probe);
    // The code is still to come on stdin, so the hook's answer is kept for handleAuth and the call
    // goes on as a device command.
    if (answer && isAuth) call->authHookAnswer = answer;
    // Looked up only when the hook gave nothing. "shell auth" is left out because handleAuth looks
    // up its answer later, and a bare "shell" because it is a session and not a single command.
    if (!answer && !isAuth && !(command == QLatin1String("shell") && rest.size() == 1)) answer = answerFor(call->key);
    // This comes before the server start and the addressing below, so neither a stopped server nor
    // a missing device turns a scripted answer into a refusal.
    if (answer && !isAuth) {
        // A scripted answer still belongs to the vehicle it addresses, so an
        // unplug ends it as it ends the vehicle's own.
        reached(call, addressedVehicle(probe.args));
        runAnswer(call, *answer);
        return;
    }
    // Server commands are tried before a device is chosen, so "devices" still works with no
    // vehicle or with two plugged, where addressDevice would refuse.
    if (runServerCommand(call, rest)) return;
    if (command.isEmpty()) {
        refuse(call, "adb: usage: no command specified\n");
        return;
    }
    // The server is started before the device is looked up, so the notice stands ahead of any
    // refusal on stderr.
    startServerIfDown(call);
    Vehicle* v = addressDevice(call, p.serial, p.transportId);
    if (!v) return;
    // The call is tied to its vehicle before the command runs, because handleAuth and endCallsOf
    // later go by the call's target.
    reached(call, v);
    runDeviceCommand(call, *v, rest);
}

// Runs the first table row that matches. False means the call is untouched and startCall goes on
// to address a device: "forward --list" is handled here, "forward tcp:7000 tcp:7001" is not.
bool SimVehicle::runServerCommand(Call* call, const QStringList& rest) {
    // option: the command's first argument, where it names the server's own form.
    struct ServerCommand {
        const char* word;
        const char* option;
        void (*run)(SimVehicle& sim, Call* call, const QStringList& rest);
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers. The table
    // is static and shared between simulators, so each row gets its simulator as an argument.
    static const ServerCommand table[] = {
        {"devices", nullptr,
         [](SimVehicle& sim, Call* call, const QStringList& rest) {
             // Needed here because this command is answered before startCall reaches its own
             // server start.
             sim.startServerIfDown(call);
             sim.writeToCall(call, simwire::kStdout, sim.devicesOutput(rest.contains(QStringLiteral("-l"))));
             sim.finishCall(call, 0);
         }},
        {"kill-server", nullptr,
         [](SimVehicle& sim, Call* call, const QStringList&) {
             sim._serverRunning = false;
             // The server goes with every stream it carried: the calls still
             // running, the forwards and the connections through them.
             for (Vehicle* v : QList<Vehicle*>(sim._plugOrder)) {
                 // Without forwards a new connection finds no vehicle while dealerNeedsForward is
                 // set, so a client has to forward again after the server is back. The loop walks
                 // a copy of the plug order, so changes to it cannot upset the loop.
                 v->forwards.clear();
                 sim.closeDealerOf(v);
                 sim.endCallsOf(v);
             }
             sim.finishCall(call, 0);
         }},
        {"start-server", nullptr,
         [](SimVehicle& sim, Call* call, const QStringList&) {
             sim.startServerIfDown(call);
             sim.finishCall(call, 0);
         }},
        // The server's forwards, of every device: no device is selected.
        {"forward", "--list",
         [](SimVehicle& sim, Call* call, const QStringList&) {
             // A forward is stored as "LOCAL REMOTE", so a line reads like "S1 tcp:7000 tcp:7001".
             // With no forwards the output is empty and the call still succeeds.
             QByteArray out;
             for (const Vehicle* each : std::as_const(sim._plugOrder))
                 for (const QString& f : each->forwards) out += (each->serial() + " " + f + "\n").toUtf8();
             sim.writeToCall(call, simwire::kStdout, out);
             sim.finishCall(call, 0);
         }},
        {"forward", "--remove-all",
         [](SimVehicle& sim, Call* call, const QStringList&) {
             for (Vehicle* each : std::as_const(sim._plugOrder)) each->forwards.clear();
             sim.finishCall(call, 0);
         }},
        {"version", nullptr,
         [](SimVehicle& sim, Call* call, const QStringList&) {
             sim.writeToCall(call, simwire::kStdout, "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n");
             sim.finishCall(call, 0);
         }},
    };
    const QString command = rest.value(0);
    for (const ServerCommand& c : table) {
        // A null option accepts whatever arguments follow. rest.value gives an empty string for a
        // missing argument, so a bare "forward" matches neither forward row and is left to the
        // device table.
        if (command != QLatin1String(c.word) || (c.option && rest.value(1) != QLatin1String(c.option))) continue;
        c.run(*this, call, rest);
        return true;
    }
    return false;
}

// Picks the one plugged vehicle a command acts on: by serial if given, else by transport id, else
// the only one there is. On null the error is already written and the call finished, so the caller
// just returns.
SimVehicle::Vehicle* SimVehicle::addressDevice(Call* call, const std::optional<QString>& serial,
                                               const std::optional<qint64>& transportId) {
    Vehicle* v = nullptr;
    if (serial) {
        QList<Vehicle*> named;
        for (Vehicle* plugged : std::as_const(_plugOrder))
            if (plugged->serial() == *serial) named << plugged;
        if (named.isEmpty()) {
            refuse(call, ("adb: device '" + *serial + "' not found\n").toUtf8());
            return nullptr;
        }
        // Two connections under one serial: adb will not pick one.
        if (named.size() > 1) {
            refuse(call, "adb: more than one device\n");
            return nullptr;
        }
        v = named.first();
    } else if (transportId) {
        for (Vehicle* plugged : std::as_const(_plugOrder))
            if (plugged->transportId == *transportId) v = plugged;
        if (!v) {
            refuse(call, ("adb: no device with transport id '" + QString::number(*transportId) + "'\n").toUtf8());
            return nullptr;
        }
    } else if (_plugOrder.isEmpty()) {
        refuse(call, "adb: no devices/emulators found\n");
        return nullptr;
    } else if (_plugOrder.size() > 1) {
        refuse(call, "adb: more than one device/emulator\n");
        return nullptr;
    } else {
        v = _plugOrder.first();
    }
    // The state is checked after the choice. With two vehicles plugged, one of them unauthorized,
    // a command without -s or -t is still refused for having more than one device.
    if (v->state() == QLatin1String("unauthorized")) {
        refuse(
            call,
            "adb: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.\n");
        return nullptr;
    }
    if (v->state() == QLatin1String("offline")) {
        refuse(call, "adb: device offline\n");
        return nullptr;
    }
    return v;
}

// Runs the row for the command word on the chosen vehicle. rest[0] is the word itself, so two
// arguments mean a size of 3. Some rows return with the call still open, such as an interactive
// shell or "shell auth".
void SimVehicle::runDeviceCommand(Call* call, Vehicle& v, const QStringList& rest) {
    struct DeviceCommand {
        const char* word;
        void (*run)(SimVehicle& sim, Call* call, Vehicle& v, const QStringList& rest);
    };
    static const DeviceCommand table[] = {
        {"push",
         [](SimVehicle& sim, Call* call, Vehicle& v, const QStringList& rest) {
             if (rest.size() != 3) {
                 sim.refuse(call, ("adb: unknown command " + rest[0] + "\n").toUtf8());
                 return;
             }
             if (!shellAllowed(v)) {
                 // adbd refuses a sync session as it refuses a shell.
                 sim.refuse(call, "adb: error: failed to get feature set: auth required\n");
                 return;
             }
             // The call is not finished here; startPush gets a sink made for the call's id to
             // answer through.
             sim.flash().startPush(v.key, rest[1], rest[2], sim.flashSink(call->id));
         }},
        {"shell",
         [](SimVehicle& sim, Call* call, Vehicle& v, const QStringList& rest) {
             // On an open shell the flash side sees the command first, and true means it has taken
             // the call. Words are joined by one space, so "shell", "ls", "-l" becomes "ls -l".
             if (rest.size() >= 2 && shellAllowed(v) &&
                 sim.flash().handleShell(v.key, rest.mid(1).join(QLatin1Char(' ')), sim.flashSink(call->id)))
                 return;
             if (rest.size() == 1) {
                 if (!shellAllowed(v)) {
                     sim.refuse(call, "auth required\n");
                     return;
                 }
                 call->interactive = true;
                 sim.processShellInput(call);
                 return;
             }
             if (rest.size() == 2 && rest[1] == QLatin1String("auth")) {
                 // Not gated by shellAllowed, since this is the command that unlocks the shell.
                 call->auth = true;
                 return; // answered once the code line (or the end of input) arrives
             }
             QByteArray out, err;
             int code = 0;
             // Shared by the simulator's shell commands, so it is cleared first; otherwise timing
             // left by an earlier command could carry over to this answer.
             sim._shellTiming = {};
             sim.runShellCommand(v, rest.mid(1).join(QLatin1Char(' ')), out, err, code);
             sim.answerShell(call, out, err, code);
         }},
        {"forward",
         [](SimVehicle& sim, Call* call, Vehicle& v, const QStringList& rest) {
             if (rest.size() != 3) {
                 sim.refuse(call, "adb: usage: adb forward LOCAL REMOTE\n");
                 return;
             }
             // A local port forwards to one device: a new forward of it takes it over.
             const QString local = rest[1] + QLatin1Char(' ');
             // The space at the end of local keeps the match to the whole port: "tcp:80 " does not
             // match "tcp:8000 tcp:9000". The vehicle itself is searched too, so repeating a
             // forward replaces it instead of adding a second entry.
             for (Vehicle* each : std::as_const(sim._plugOrder))
                 each->forwards.erase(std::remove_if(each->forwards.begin(), each->forwards.end(),
                                                     [&local](const QString& f) { return f.startsWith(local); }),
                                      each->forwards.end());
             v.forwards.append(rest[1] + " " + rest[2]);
             // A rising number that dealerTarget compares, so the latest forward decides which
             // vehicle a shared port reaches.
             v.forwardedAt = sim._nextForward++;
             sim.finishCall(call, 0);
         }},
        {"reboot",
         [](SimVehicle& sim, Call* call, Vehicle& v, const QStringList&) {
             // Finished before the reboot, so the command itself ends with 0. endCallsOf passes
             // finished calls by and cannot turn this into a closed connection.
             sim.finishCall(call, 0);
             sim.rebootVehicle(&v, -1);
         }},
        {"get-state",
         [](SimVehicle& sim, Call* call, Vehicle& v, const QStringList&) {
             // "unauthorized" and "offline" are not printed here, because addressDevice has
             // already refused them with an error.
             sim.writeToCall(call, simwire::kStdout, (v.state() + "\n").toUtf8());
             sim.finishCall(call, 0);
         }},
    };
    const QString command = rest.value(0);
    for (const DeviceCommand& c : table) {
        if (command != QLatin1String(c.word)) continue;
        c.run(*this, call, v, rest);
        return;
    }
    refuse(call, ("adb: unknown command " + command + "\n").toUtf8());
}

// The gate for shell and push: open when the vehicle asks for no auth, or once handleAuth has
// accepted its code.
bool SimVehicle::shellAllowed(const Vehicle& v) { return !v.vehicleSpec.requiresAuth || v.authenticated; }

QByteArray SimVehicle::daemonNotice() {
    return "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";
}

// Lists the plugged vehicles in plug order whatever their state, so one that addressDevice would
// refuse still shows up.
QByteArray SimVehicle::devicesOutput(bool longForm) const {
    QByteArray out = "List of devices attached\n";
    for (const Vehicle* v : _plugOrder) {
        const QString& serial = v->serial();
        if (!longForm) {
            out += (serial + "\t" + v->state() + "\n").toUtf8();
            continue;
        }
        // The negative width pads the serial on the right to 22 columns: "ABC" gets 19 spaces plus
        // the one in the pattern. A longer serial is not cut.
        QString line = QStringLiteral("%1 %2").arg(serial, -22).arg(v->state());
        if (!v->vehicleSpec.usb.isEmpty()) line += " " + v->vehicleSpec.usb;
        // Spaces in the model become underscores because the fields of the line are separated by
        // spaces: "Model X" prints as model:Model_X.
        if (v->state() == QLatin1String("device")) {
            line += " product:" + v->vehicleSpec.product;
            line += " model:" + QString(v->vehicleSpec.model).replace(QLatin1Char(' '), QLatin1Char('_'));
            line += " device:" + v->vehicleSpec.device;
        }
        // The number that -t takes, which tells apart two connections under one serial.
        line += " transport_id:" + QString::number(v->transportId);
        out += (line + "\n").toUtf8();
    }
    out += "\n";
    return out;
}

void SimVehicle::handleAuth(Call* call) {
    if (call->authAnswered) return;
    Vehicle* v = call->target;
    if (!v) return;
    const qsizetype nl = call->authBuffer.indexOf('\n');
    // Waits for a whole line: "12" stays in the buffer, while "1234" followed by a newline, or by
    // the end of input, is judged.
    if (nl < 0 && !call->stdinClosed) return;
    // Set before anything is answered, so input that arrives later cannot bring a second answer or
    // count a second failure.
    call->authAnswered = true;
    const QString code = QString::fromUtf8(nl < 0 ? call->authBuffer : call->authBuffer.left(nl)).trimmed();
    // The hook's answer kept by startCall comes first, then a scripted one. Either replaces the
    // check below, so the failure count is not touched here.
    if (std::optional<SimAdbAnswer> answer = call->authHookAnswer ? call->authHookAnswer : answerFor(call->key)) {
        runAnswer(call, *answer);
        return;
    }
    if (!v->vehicleSpec.hasAuthProgram) {
        writeToCall(call, simwire::kStderr, "sh: auth: command not found\n");
        finishCall(call, 127);
    } else if (v->authFailures >= v->vehicleSpec.maxAuthFailures) {
        // Tested before the code is compared, so at the limit even the right code fails. With a
        // limit of 3, three wrong codes in a row are called incorrect and the fourth try ends
        // here.
        writeToCall(call, simwire::kStdout, "auth failed: too many failures, please wait 60 seconds\n");
        finishCall(call, 1);
    } else if (code == v->vehicleSpec.authCode) {
        v->authenticated = true;
        v->authFailures = 0;
        writeToCall(call, simwire::kStdout, "auth success\n");
        finishCall(call, 0);
    } else {
        ++v->authFailures;
        writeToCall(call, simwire::kStdout, "auth failed: incorrect code\n");
        finishCall(call, 1);
    }
}

// The silent counterpart of addressDevice for scripted answers: it writes nothing and ignores the
// vehicle's state. Null means a server command, no command, or no single vehicle that fits, such
// as two plugged without a selector.
SimVehicle::Vehicle* SimVehicle::addressedVehicle(const QStringList& args) const {
    const simvehicle::ParsedArgs p = parseArgs(args);
    static const QStringList serverCommands{QStringLiteral("devices"), QStringLiteral("kill-server"),
                                            QStringLiteral("start-server"), QStringLiteral("version")};
    if (p.rest.isEmpty() || serverCommands.contains(p.rest.first())) return nullptr;
    QList<Vehicle*> fitting;
    for (Vehicle* v : _plugOrder) {
        if (p.serial ? v->serial() == *p.serial : p.transportId ? v->transportId == *p.transportId : true) fitting << v;
    }
    return fitting.size() == 1 ? fitting.first() : nullptr;
}

// adb ends every call of a device whose transport went, at once and with its
// own error: a shell (one-shot or kept open) with "error: closed" and 255, a
// copy with its read error and 1.
void SimVehicle::endCallsOf(Vehicle* v) {
    // A copy, because finishing a call may change _live during the loop.
    const QList<Call*> live = _live;
    for (Call* c : live) {
        if (c->control || c->finished || c->target != v) continue;
        if (c->key.startsWith(QLatin1String("push "))) {
            writeToCall(c, simwire::kStderr, "adb: error: failed to read copy response\n");
            finishCall(c, 1);
        } else {
            writeToCall(c, simwire::kStderr, "error: closed\n");
            finishCall(c, 255);
        }
    }
}
