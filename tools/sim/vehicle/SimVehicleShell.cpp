// The vehicle's shell, one-shot and kept open: a command line's pipelines
// (SimShellWords.cpp reads them), the commands the vehicle knows, and the
// answer of each line in its turn.
#include "SimVehicle.h"

#include "SimShellWords.h"
#include "SimVehicleParts.h"
#include "SimWire.h"

using simvehicle::kEraseScript;
using simvehicle::toCrlf;

namespace {

// Handles backslash escapes and nothing else: \n, \r and \t become control characters, and any
// other escaped character stands for itself, so a\\b gives a\b. A backslash at the very end has no
// partner and is kept. Percent signs pass through unchanged.
QByteArray unescapePrintf(const QString& fmt) {
    QByteArray out;
    const QByteArray in = fmt.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            const char n = in[++i];
            out.append(n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n);
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

// Strips one outer pair of equal quotes after trimming. Quotes further in stay, so "a" "b" becomes
// a" "b. The size check keeps a lone quote character from counting as both ends of a pair.
QString unquote(QString s) {
    s = s.trimmed();
    if (s.size() >= 2 && (s.front() == QLatin1Char('\'') || s.front() == QLatin1Char('"')) && s.back() == s.front())
        return s.mid(1, s.size() - 2);
    return s;
}

} // namespace

// Runs the line's pipelines in order, appending to out and err, and leaves the status of the last
// one that ran in code. False means the shell is to end. Delays and hangs are not waited for here;
// they gather in _shellTiming for answerShell.
bool SimVehicle::runShellCommand(Vehicle& v, const QString& commandLine, QByteArray& out, QByteArray& err, int& code) {
    code = 0;
    bool goOn = true;
    // "$(...)" and "`...`" outside single quotes run, as sh would run them.
    const simshell::Substitute substitute = [&](const QString& inner) {
        QByteArray subOut, subErr;
        // The inner status stays apart, so a failing substitution does not change the outer line's
        // code, while its error text does join the outer err.
        int subCode = 0;
        // The call stands left of && so that it runs even when goOn is already false.
        goOn = runShellCommand(v, inner, subOut, subErr, subCode) && goOn;
        err += subErr;
        return QString::fromUtf8(subOut);
    };
    for (const simshell::Pipeline& pipeline : simshell::parse(commandLine, substitute)) {
        // A skipped pipeline leaves code as it was, which carries the status along the chain: in
        // "false && echo a || echo b" the first echo is skipped with code still 1, so the second
        // one runs.
        if (pipeline.before == QLatin1String("&&") && code != 0) continue;
        if (pipeline.before == QLatin1String("||") && code == 0) continue;
        const simshell::Command& first = pipeline.commands.first();
        // Matches a bare exit that is the pipeline's sole command. It returns before the command
        // is recorded and before the auth check, with out and code as the earlier pipelines left
        // them: "false || exit" ends with code 1.
        if (pipeline.commands.size() == 1 && first.words == QStringList{QStringLiteral("exit")}) return false;
        // Recorded ahead of the auth check, so refused commands show up in _shellCommands too.
        for (const simshell::Command& c : pipeline.commands)
            _shellCommands.append(SimShellCommand{v.serial(), c.text, c.words, nowMs(), v.transportId});
        if (v.vehicleSpec.requiresAuth && !v.authenticated) {
            err += "auth required\n";
            code = 1;
            // Goes on rather than returning, so the rest of the chain is still judged by code 1: a
            // following && is skipped, a following || is refused in its turn.
            continue;
        }
        // A pipeline the vehicle knows as a whole ("top -n 1 -b | head -n 5").
        if (pipeline.commands.size() > 1 && v.vehicleSpec.shellOutputs.contains(pipeline.text)) {
            out += v.vehicleSpec.shellOutputs.value(pipeline.text);
            code = 0;
            continue;
        }
        // Each command overwrites code, so the last one decides the pipeline's status: "false |
        // true" gives 0.
        for (qsizetype i = 0; i < pipeline.commands.size(); ++i) {
            const simshell::Command& c = pipeline.commands[i];
            QByteArray cOut, cErr;
            // first() needs a non-empty list, so each parsed command must hold at least one word.
            if (c.words.first() == QLatin1String("zuv_hardware_client")) {
                const SimEcuReply r = v.ecu.run(c.words.mid(1));
                cOut = r.out;
                code = r.exitCode;
                // Delays add up over the whole line, and one hanging command makes the whole line
                // hang.
                _shellTiming.delayMs += r.delayMs;
                _shellTiming.hang = _shellTiming.hang || r.hang;
            } else {
                // Exact texts first (they may hold quotes), else the plain words.
                QString text = c.text;
                // 11 is the length of "2>/dev/null". Without the cut, a command with that ending
                // would miss the shellOutputs entry written without it.
                if (c.quiet && text.endsWith(QLatin1String("2>/dev/null"))) text = text.chopped(11).trimmed();
                if (!v.vehicleSpec.shellOutputs.contains(text)) text = c.words.join(QLatin1Char(' '));
                runSimpleCommand(v, text, cOut, cErr, code);
            }
            // A quiet command loses its error text but keeps its exit code.
            if (!c.quiet) err += cErr;
            // What the commands before the last wrote went into the pipe.
            if (i + 1 == pipeline.commands.size()) out += cOut;
        }
    }
    return goOn;
}

// Sends a finished line's result, at once or through runAnswer when there is a delay or a hang.
// Taking _shellTiming with exchange also resets it, so the next line does not inherit this one's
// delay.
void SimVehicle::answerShell(Call* call, QByteArray out, QByteArray err, int code) {
    const ShellTiming timing = std::exchange(_shellTiming, {});
    if (call->interactive) call->readLines += timing.readLines;
    if (timing.delayMs > 0 || timing.hang) {
        SimAdbAnswer a;
        a.out = {out};
        a.err = err;
        a.exitCode = code;
        a.delayMs = timing.delayMs;
        a.hang = timing.hang;
        // Keeps processShellInput from starting the next line while this answer is outstanding.
        if (call->interactive) call->busy = true;
        runAnswer(call, a);
        return;
    }
    const Vehicle* v = call->target;
    const bool crlf = call->interactive && v && v->vehicleSpec.ptyEcho;
    writeToCall(call, simwire::kStdout, crlf ? toCrlf(out) : out);
    writeToCall(call, simwire::kStderr, err);
    // An interactive call stays open for more lines and does not report code; a one-shot call ends
    // with it.
    if (call->interactive) lineAnswered(call);
    else finishCall(call, code);
}

// The vehicle's shellOutputs come first, so an entry there replaces even a built-in such as
// reboot, which then restarts nothing. Text is appended to out and err, while code is set in each
// branch.
void SimVehicle::runSimpleCommand(Vehicle& v, const QString& command, QByteArray& out, QByteArray& err, int& code) {
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    const QString args = command.section(QLatin1Char(' '), 1);
    if (v.vehicleSpec.shellOutputs.contains(command)) {
        out += v.vehicleSpec.shellOutputs.value(command);
        code = 0;
    } else if (word == QLatin1String("echo")) {
        out += unquote(args).toUtf8() + "\n";
        code = 0;
    } else if (word == QLatin1String("printf")) {
        out += unescapePrintf(unquote(args));
        code = 0;
    } else if (word == QLatin1String("sleep")) {
        // The answer of the whole line comes that much later, as the shell
        // would end the line only after the sleep.
        bool ok = false;
        const double seconds = args.trimmed().toDouble(&ok);
        if (ok && seconds >= 0) {
            // Nothing blocks here. Fractions count down to the millisecond: "sleep 1 && sleep
            // 0.25" adds up to 1250.
            _shellTiming.delayMs += int(seconds * 1000);
            code = 0;
        } else {
            err += ("sleep: invalid number '" + args.trimmed() + "'\n").toUtf8();
            code = 1;
        }
    } else if (word == QLatin1String("read")) {
        // Takes the shell's next input line as its data.
        ++_shellTiming.readLines;
        code = 0;
    } else if (word == QLatin1String("true") || word == QLatin1String("sync") || word == QLatin1String(":")) {
        code = 0;
    } else if (word == QLatin1String("false")) {
        code = 1;
    } else if (word == QLatin1String("reboot")) {
        code = 0;
        // The 50 ms let the answer go out first. The timer holds a plain pointer, so the Vehicle
        // must still exist when it fires. "hang" keeps the answer from ending and "ignore" answers
        // 0; neither restarts.
        Vehicle* self = &v;
        if (v.vehicleSpec.rebootCommand == QLatin1String("hang")) _shellTiming.hang = true;
        else if (v.vehicleSpec.rebootCommand != QLatin1String("ignore"))
            QTimer::singleShot(50, this, [this, self] { rebootVehicle(self, -1); });
    } else {
        err += ("/bin/sh: " + word + ": not found\n").toUtf8();
        code = 127;
    }
    // The erase script ends by restarting the vehicle, after its answer is out.
    if (word == kEraseScript && code == 0) {
        // An erase script without a shellOutputs entry ended above with 127 and does not get here.
        Vehicle* self = &v;
        QTimer::singleShot(50, this, [this, self] { rebootVehicle(self, -1); });
    }
}

// Takes complete lines from the buffer; a part without its newline waits for more input. The flags
// are tested again on each pass because handling a line can make the call busy or finish it, and
// the remaining lines then wait for a later call.
void SimVehicle::processShellInput(Call* call) {
    while (!call->finished && !call->busy && !call->hanging) {
        const qsizetype nl = call->shellBuffer.indexOf('\n');
        if (nl < 0) break;
        QByteArray raw = call->shellBuffer.left(nl);
        call->shellBuffer.remove(0, nl + 1);
        if (raw.endsWith('\r')) raw.chop(1);
        // Read as data by the command before it, never run.
        if (call->readLines > 0) {
            --call->readLines;
            continue;
        }
        handleShellLine(call, QString::fromUtf8(raw));
    }
    // Closed input ends the shell with 0, but not before a delayed or hanging answer is done.
    if (call->stdinClosed && !call->busy && !call->hanging && !call->finished) finishCall(call, 0);
}

void SimVehicle::handleShellLine(Call* call, const QString& line) {
    Vehicle* v = call->target;
    if (!v) return;
    _shellLines.append(SimShellLine{call->id, line, nowMs(), std::nullopt});
    // The index lets lineAnswered stamp this entry later, even when the answer is delayed.
    call->answeringLine = _shellLines.size() - 1;
    if (v->vehicleSpec.ptyEcho) writeToCall(call, simwire::kStdout, (line + "\r\n").toUtf8());
    // A scripted answer for the line takes the place of running it, so runShellCommand is not
    // reached.
    std::optional<SimAdbAnswer> answer = answerFor("shell " + line.trimmed());
    if (answer) {
        call->busy = true;
        runAnswer(call, *answer);
        return;
    }
    QByteArray out, err;
    int code = 0;
    _shellTiming = {};
    const bool goOn = runShellCommand(*v, line, out, err, code);
    if (!goOn) {
        // Leaving the shell drops gathered delays: "sleep 5 && exit" ends at once.
        _shellTiming = {};
        writeToCall(call, simwire::kStdout, v->vehicleSpec.ptyEcho ? toCrlf(out) : out);
        writeToCall(call, simwire::kStderr, err);
        lineAnswered(call);
        finishCall(call, code);
        return;
    }
    answerShell(call, out, err, code);
}

// The stored index may no longer fit the log, so both its range and the entry's call id are
// checked before stamping. Setting it to -1 makes a second call do nothing.
void SimVehicle::lineAnswered(Call* call) {
    if (call->answeringLine >= 0 && call->answeringLine < _shellLines.size() &&
        _shellLines[call->answeringLine].callId == call->id)
        _shellLines[call->answeringLine].answeredMs = nowMs();
    call->answeringLine = -1;
}

void SimVehicle::stopReadingInput(Call* call) {
    call->inputClosed = true;
    call->shellBuffer.clear();
    writeToCall(call, simwire::kCloseStdin, "1");
}
