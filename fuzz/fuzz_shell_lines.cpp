// Feeds arbitrary bytes, in arbitrary pieces, through what reads a child's
// output: the cap of the adb output collectors, the line cutter of the shell
// session (decoded as the session decodes) and what the session makes of a
// command's lines up to its sentinel. The first three bytes pick the piece
// size, the line cap and the byte cap, small so that the caps are reached.
// The cap keeps exactly the stream's beginning and says once that it cut; the
// cutter hands out the lines of the whole text, each up to its cap, whatever
// the pieces; a command's output holds neither its sentinel nor its echo.
#include "FuzzSupport.h"
#include "vehicle/LineSplitter.h"
#include "vehicle/OutputCap.h"
#include "vehicle/ShellSession.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using fuzzsupport::check;

const QString kSentinel = QStringLiteral("__CMD_END_1700000000000_1__");

// The lines of the whole text, as plainly as they can be had.
QStringList reference(QString text, bool* hasRest) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    const QString rest = lines.takeLast();
    *hasRest = !rest.isEmpty();
    if (*hasRest) lines.append(rest);
    return lines;
}

// A line up to the cap; a surrogate pair is kept whole or not at all.
QString capped(const QString& line, qsizetype cap, bool* cut) {
    qsizetype kept = 0;
    while (kept < line.size() && kept < cap && !(line[kept].isHighSurrogate() && kept + 1 == cap)) ++kept;
    *cut = kept < line.size();
    return line.left(kept);
}

void readCommand(const QStringList& lines, qsizetype inputSize) {
    if (lines.isEmpty()) return;
    // The first line is the command, the rest what the shell answered.
    const QString command = lines.first();
    QStringList answered;
    bool matched = false;
    for (qsizetype i = 1; i < lines.size() && !matched; ++i) {
        answered.append(lines[i]);
        matched = ShellSession::isSentinelLine(lines[i], kSentinel);
    }
    if (!matched) return;
    check(answered.last().contains(kSentinel), "a sentinel line without the sentinel");
    const QString output = ShellSession::commandOutput(answered, command, kSentinel);
    check(output.size() <= inputSize, "an output longer than the input");
    check(!output.contains(kSentinel), "the sentinel in the output");
    check(output == output.trimmed(), "an output not trimmed");
    const QString echo = command.section(QLatin1Char(';'), 0, 0).trimmed();
    if (!echo.isEmpty())
        for (const QString& line : output.split(QLatin1Char('\n')))
            check(!line.trimmed().startsWith(echo), "the command's echo in the output");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const qsizetype lineCap = 1 + data[1] % 80;
    const qsizetype byteCap = data[2] % 128 == 127 ? size : data[2] % 128;
    const QByteArray stream(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    OutputCap cap(byteCap);
    QByteArray kept;
    int firstCuts = 0;
    QStringDecoder decoder(QStringDecoder::Utf8);
    LineSplitter splitter(lineCap);
    QString decoded;
    QStringList lines;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QByteArray bytes = stream.mid(at, piece);
        if (cap.admit(kept, bytes)) ++firstCuts;
        const QString text = decoder.decode(bytes);
        decoded += text;
        lines += splitter.feed(text);
    }
    if (const std::optional<QString> rest = splitter.finish()) lines.append(*rest);

    const bool over = stream.size() > byteCap;
    check(kept == stream.left(byteCap), "the cap kept other than the stream's beginning");
    check(cap.hit() == over && firstCuts == (over ? 1 : 0), "the cap said it cut other than once, when it did");
    check(cap.dropped() == (over ? stream.size() - byteCap : 0), "the cap counted other than what it dropped");

    bool hasRest = false;
    const QStringList whole = reference(decoded, &hasRest);
    check(lines.size() == whole.size(), "another number of lines than the text holds");
    qsizetype cutLines = 0;
    for (qsizetype i = 0; i < whole.size() && i < lines.size(); ++i) {
        bool cut = false;
        check(lines[i] == capped(whole[i], lineCap, &cut), "a line other than the text's");
        cutLines += cut ? 1 : 0;
    }
    check(splitter.cutLines() == cutLines, "another number of cut lines than were cut");

    // What the session reads at the cutter's default cap.
    LineSplitter session;
    QStringList sessionLines = session.feed(decoded);
    if (const std::optional<QString> rest = session.finish()) sessionLines.append(*rest);
    readCommand(sessionLines, qsizetype(size));
    return 0;
}
