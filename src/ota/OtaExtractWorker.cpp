#include "ota/OtaExtractWorker.h"

#include <stdexcept>

namespace otaextract {
void extractArchive(const OtaExtractRequest&) { throw std::runtime_error("not built"); }
QCoro::Task<bool> runWorker(OtaExtractRequest request) {
    extractArchive(request);
    co_return true;
}
} // namespace otaextract
