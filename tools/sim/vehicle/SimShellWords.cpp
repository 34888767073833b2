/*
 * Splits a shell line into pipelines, their commands and their words in one pass from left to
 * right. The parser walks the characters and feeds a Reader, which collects the current word,
 * command and pipeline and closes them from the inside out. Substitutions are run through the
 * callback during that walk, before the result is returned, so they run even in a part that "&&"
 * or "||" would later skip. Nothing is reported as a syntax error: an unclosed quote or
 * substitution takes the rest of the line.
 */
#include "SimShellWords.h"

namespace simshell {
namespace {

// The text between "$(" at from and its ")" (nesting and quotes respected);
// end is set to the index after the ")". No ")": the rest of the line.
QString substitutionBody(const QString& line, qsizetype from, qsizetype& end) {
    // The opening "$(" is already behind from, so the depth starts at 1. For "$(a (b))" from is 2,
    // the depth goes to 2 at index 4, back to 1 at 6 and to 0 at 7: the body is "a (b)" and end is
    // 8.
    int depth = 1;
    QChar quote;
    qsizetype i = from;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else if (c == QLatin1Char('\\') && quote == QLatin1Char('"')) ++i;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) quote = c;
        else if (c == QLatin1Char('\\')) ++i;
        else if (c == QLatin1Char('(')) ++depth;
        else if (c == QLatin1Char(')') && --depth == 0) break;
    }
    // Without a ")" the index may have run past the line, by a trailing backslash even one
    // further, so end is capped; mid() clips the length by itself.
    end = std::min(i + 1, line.size());
    return line.mid(from, i - from);
}

bool isRedirection(const QString& word) {
    // Matched against whole words. "2>&1" arrives in one piece because the parser treats only a
    // double "&" as an operator.
    static const QStringList known{QStringLiteral("2>/dev/null"), QStringLiteral(">/dev/null"),
                                   QStringLiteral("1>/dev/null"), QStringLiteral("2>&1")};
    return known.contains(word);
}

// The parts under construction. It refers to the caller's line and callback and must not outlive
// them. The two start indexes are moved on by the parser after each operator, not by the methods
// here.
struct Reader {
    const QString& line;
    const Substitute& substitute;
    QList<Pipeline> pipelines;
    Pipeline pipeline;
    Command command;
    QString word;
    bool inWord = false;
    bool wordQuoted = false;
    qsizetype commandStart = 0;
    qsizetype pipelineStart = 0;

    void endWord() {
        // inWord tells an empty word from no word: '' adds an empty argument, two spaces in a row
        // add nothing. A quoted "2>&1" is an ordinary argument, and of the dropped redirections
        // only "2>/dev/null" sets quiet.
        if (inWord) {
            if (!wordQuoted && isRedirection(word)) {
                if (word.startsWith(QLatin1String("2>/dev"))) command.quiet = true;
            } else {
                command.words.append(word);
            }
        }
        word.clear();
        inWord = false;
        wordQuoted = false;
    }
    void endCommand(qsizetype at) {
        endWord();
        // The text is cut from the raw line, so it still has the quotes and redirections that
        // words lacks.
        command.text = line.mid(commandStart, at - commandStart).trimmed();
        if (!command.words.isEmpty()) pipeline.commands.append(command);
        command = Command{};
    }
    void endPipeline(qsizetype at, const QString& nextOperator) {
        endCommand(at);
        pipeline.text = line.mid(pipelineStart, at - pipelineStart).trimmed();
        // Saved before the pipeline is reset. For "a && b" the reset after a leaves "&&" in
        // before, where b finds it.
        const QString before = pipeline.before;
        if (!pipeline.commands.isEmpty()) pipelines.append(pipeline);
        pipeline = Pipeline{};
        // An operator after an empty part still decides for the next one.
        pipeline.before = nextOperator.isEmpty() ? before : nextOperator;
    }
    void runSubstitution(const QString& body) {
        // Even empty output makes a word. The output joins the current word whole, so spaces
        // inside it do not split it.
        inWord = true;
        if (substitute) word += substitute(body).trimmed();
    }
};

} // namespace

QList<Pipeline> parse(const QString& line, const Substitute& substitute) {
    Reader r{line, substitute, {}, {}, {}, {}, false, false, 0, 0};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\'')) {
            // Nothing is special up to the next single quote, not even a backslash. The word stays
            // open afterwards, so a'b c'd gives the one word "ab cd".
            const qsizetype close = line.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype end = close < 0 ? line.size() : close;
            r.word += line.mid(i + 1, end - i - 1);
            r.inWord = r.wordQuoted = true;
            i = end;
        } else if (c == QLatin1Char('"')) {
            r.inWord = r.wordQuoted = true;
            for (++i; i < line.size() && line[i] != QLatin1Char('"'); ++i) {
                const QChar d = line[i];
                // Inside double quotes a backslash escapes only these four characters; before any
                // other, as in "\n", it stays in the word.
                if (d == QLatin1Char('\\') && i + 1 < line.size() &&
                    QStringLiteral("\"\\$`").contains(line[i + 1])) {
                    r.word += line[++i];
                } else if (d == QLatin1Char('$') && line.mid(i, 2) == QLatin1String("$(")) {
                    qsizetype end = 0;
                    const QString body = substitutionBody(line, i + 2, end);
                    r.runSubstitution(body);
                    // Leaves the index on the ")", and the loop's own increment steps past it.
                    i = end - 1;
                } else if (d == QLatin1Char('`')) {
                    const qsizetype close = line.indexOf(QLatin1Char('`'), i + 1);
                    const qsizetype end = close < 0 ? line.size() : close;
                    r.runSubstitution(line.mid(i + 1, end - i - 1));
                    i = end;
                } else {
                    r.word += d;
                }
            }
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < line.size()) r.word += line[++i];
            r.inWord = r.wordQuoted = true;
        } else if (c == QLatin1Char('$') && line.mid(i, 2) == QLatin1String("$(")) {
            qsizetype end = 0;
            const QString body = substitutionBody(line, i + 2, end);
            r.runSubstitution(body);
            i = end - 1;
        } else if (c == QLatin1Char('`')) {
            const qsizetype close = line.indexOf(QLatin1Char('`'), i + 1);
            const qsizetype end = close < 0 ? line.size() : close;
            r.runSubstitution(line.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char(';')) {
            r.endPipeline(i, QStringLiteral(";"));
            r.commandStart = r.pipelineStart = i + 1;
        } else if (c == QLatin1Char('&') && line.mid(i, 2) == QLatin1String("&&")) {
            // Closes the pipeline in front of the operator. In "a && b" that is at index 2; the
            // next part starts at 4, and the extra increment skips the second "&".
            r.endPipeline(i, QStringLiteral("&&"));
            r.commandStart = r.pipelineStart = i + 2;
            // A single "&" does not get here and becomes part of a word.
            ++i;
        } else if (c == QLatin1Char('|') && line.mid(i, 2) == QLatin1String("||")) {
            // Has to be tested before the single "|", which would otherwise take "||" for two
            // pipes.
            r.endPipeline(i, QStringLiteral("||"));
            r.commandStart = r.pipelineStart = i + 2;
            ++i;
        } else if (c == QLatin1Char('|')) {
            // Only the command ends here. pipelineStart stays, so the pipeline's text covers all
            // of "ls | grep x".
            r.endCommand(i);
            r.commandStart = i + 1;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            r.endWord();
        } else {
            r.word += c;
            r.inWord = true;
        }
    }
    // The end of the line closes whatever is still open, as an operator would.
    r.endPipeline(line.size(), QString());
    return r.pipelines;
}

// Wraps a word so that parse() reads it back as one word. A single quote inside closes the
// quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes
// '' and so is not lost.
QString quote(const QString& word) {
    QString out = word;
    out.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace simshell
