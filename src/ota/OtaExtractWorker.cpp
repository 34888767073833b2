#include "ota/OtaExtractWorker.h"

#include "core/ErrorText.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <openssl/crypto.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace otaextract {

namespace {

constexpr qint64 kChunk = 1 << 20;

[[noreturn]] void failWith(const QString& reason) { throw std::runtime_error(reason.toStdString()); }

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The entry's path below the output folder ("" for the folder itself), or
// none when the name leaves it. Archives made on Windows separate with "\",
// so both separators count.
std::optional<QString> safeRelativePath(QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/'))) return std::nullopt;
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter()) return std::nullopt;
    if (name.contains(QChar(0))) return std::nullopt;
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty()) return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

struct Entry {
    zip_uint64_t index = 0;
    QString relative;
    bool directory = false;
};

QString zipError(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

void writeEntry(zip_t* archive, const Entry& entry, const QDir& out, std::vector<char>& buffer) {
    const QString target = out.filePath(entry.relative);
    if (entry.directory) {
        if (!QDir().mkpath(target)) failWith(QStringLiteral("cannot create folder ") + target);
        return;
    }
    if (!QDir().mkpath(QFileInfo(target).path())) failWith(QStringLiteral("cannot create folder for ") + target);
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in) failWith(QStringLiteral("cannot read entry ") + entry.relative + QStringLiteral(": ") + zipError(archive));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failWith(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    for (;;) {
        // libzip checks the CRC when the entry's last byte is read and then fails the read.
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            failWith(QStringLiteral("entry ") + entry.relative + QStringLiteral(": ") +
                     QString::fromUtf8(zip_file_strerror(in.get())));
        if (n == 0) break;
        if (file.write(buffer.data(), n) != n)
            failWith(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    }
    if (!file.flush()) failWith(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        failWith(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString());
}

} // namespace

void extractArchive(const OtaExtractRequest& request) {
    int error = 0;
    // ZIP_CHECKCONS: a central directory that disagrees with the local headers
    // (a truncated or spliced archive) fails here rather than half-way.
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(request.zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        failWith(QStringLiteral("cannot open archive: ") + reason);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) failWith(QStringLiteral("cannot list archive: ") + zipError(archive.get()));

    // Every name is checked before the first byte is written.
    std::vector<Entry> entries;
    entries.reserve(std::size_t(count));
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (!raw) failWith(QStringLiteral("unreadable entry name: ") + zipError(archive.get()));
        const QString name = QString::fromUtf8(raw);
        const std::optional<QString> relative = safeRelativePath(name);
        if (!relative) failWith(QStringLiteral("entry leaves the output folder: ") + name);
        const bool directory = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        if (relative->isEmpty() && !directory) failWith(QStringLiteral("entry without a name: ") + name);
        if (relative->isEmpty()) continue;
        entries.push_back(Entry{i, *relative, directory});
    }

    const QDir out(request.outputDir);
    if (!QDir().mkpath(out.path())) failWith(QStringLiteral("cannot create folder ") + out.path());
    std::vector<char> buffer(kChunk);
    // Symbolic-link entries are written as the plain files they are stored as.
    for (const Entry& entry : entries) writeEntry(archive.get(), entry, out, buffer);
}

QCoro::Task<bool> runWorker(OtaExtractRequest request) {
    // Exceptions do not cross QtConcurrent::run unless they are QExceptions: carried back as text.
    const auto work = [request]() -> std::optional<QString> {
        std::optional<QString> failure;
        try {
            extractArchive(request);
        } catch (const std::exception& e) { failure = errortext::what(e); } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // libzip may draw on OpenSSL, whose state for this pool thread would otherwise outlive the task.
        OPENSSL_thread_stop();
        return failure;
    };
    QFuture<std::optional<QString>> running = QtConcurrent::run(work);
    const std::optional<QString> failure = co_await running;
    if (failure) throw std::runtime_error(failure->toStdString());
    co_return true;
}

} // namespace otaextract
