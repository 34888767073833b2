#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The message to the extraction worker: the archive and the folder to fill.
struct OtaExtractRequest {
    QString zipPath;
    QString outputDir;
};

// Extracts a zip archive on a worker thread, streaming each entry in chunks.
// Every entry name is checked before the first byte is written: "/" and "\"
// both separate, and absolute names, drive letters and ".." steps that climb
// out of outputDir fail the whole extraction, as do CRC errors, a truncated
// archive and write errors. Symbolic-link entries become plain files.
namespace otaextract {
// Runs on the calling thread; throws std::runtime_error with the reason.
void extractArchive(const OtaExtractRequest& request);
// extractArchive on a worker; resolves true, or throws its error.
QCoro::Task<bool> runWorker(OtaExtractRequest request);
} // namespace otaextract
