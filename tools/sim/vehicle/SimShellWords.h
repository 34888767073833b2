#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// How the simulated vehicle's shell reads a command line, as sh would for the
// parts the tool can send: single quotes (literal; a quote is written '\''),
// double quotes (with \" \\ \$ \` escapes), a backslash outside quotes, and
// command substitution ($(...) and `...`) outside single quotes. The line is
// cut at unquoted ";", "&&", "||" and "|". Nothing here runs a real shell.
namespace simshell {

struct Command {
    QString text;      // the command's source text, trimmed, redirections included
    QStringList words; // after quote removal, without the redirections
    bool quiet = false; // "2>/dev/null": its errors are dropped
};

// Commands joined by "|"; text is the whole pipeline's source, trimmed.
struct Pipeline {
    QString text;
    QList<Command> commands;
    QString before; // the operator before it: "", ";", "&&" or "||"
};

// Runs the line of a command substitution and gives its standard output.
using Substitute = std::function<QString(const QString& line)>;

// The pipelines of a line, in order. Empty commands (";;", a trailing ";")
// are left out. A substitution runs while its word is read.
QList<Pipeline> parse(const QString& line, const Substitute& substitute = {});

// One word quoted for sh: single quotes, each ' written '\''.
QString quote(const QString& word);

} // namespace simshell
