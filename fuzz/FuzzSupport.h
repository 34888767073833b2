#pragma once

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsupport {

// A finding: the target's name and what did not hold, then the abort libFuzzer
// keeps the input of.
[[noreturn]] inline void fault(const QString& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(what));
    std::abort();
}
[[noreturn]] inline void fault(const char* what) { fault(QString::fromUtf8(what)); }
inline void check(bool ok, const char* what) {
    if (!ok) fault(what);
}

// A folder below the current one, made with mode 0700 under a name nobody can
// predict and checked to be ours; the run ends when it cannot be had.
inline QString makePrivateFolder(const QString& prefix) {
    QByteArray name = QDir::current().absoluteFilePath(prefix + QStringLiteral("XXXXXX")).toLocal8Bit();
    struct stat st {};
    if (!mkdtemp(name.data()) || lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "no private work folder %s\n", name.constData());
        std::abort();
    }
    return QString::fromLocal8Bit(name);
}

} // namespace fuzzsupport
