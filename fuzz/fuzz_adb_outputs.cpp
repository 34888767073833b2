// Feeds arbitrary text to the readers of adb's outputs: the device list, the
// memory and CPU lines, the answer to "auth", adb push's progress pieces, the
// listing of the pushed image and the controller client's status lines. The
// first byte picks the reader. None of them may throw; their values stay in
// range (a progress is a percentage of 0..100) and no list or text grows
// beyond the output it came from.
#include "FuzzSupport.h"
#include "ota/OtaFlashOutputs.h"
#include "vehicle/AdbAuthenticatorOutputs.h"
#include "vehicle/AdbClientOutputs.h"
#include "vehicle/VehicleTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

enum Reader : uint8_t { deviceList, systemInfo, authAnswer, pushProgress, imageListing, ecuStart, ecuStatus, readerCount };

using fuzzsupport::check;
using fuzzsupport::fault;

void read(Reader reader, const QString& text) {
    // The output split in two where a NUL stands: standard output, then error.
    const qsizetype cut = text.indexOf(QChar(0));
    const QString out = cut < 0 ? text : text.left(cut);
    const QString err = cut < 0 ? QString() : text.mid(cut + 1);
    switch (reader) {
    case deviceList: {
        const QList<AdbDevice> devices = adboutputs::parseDeviceList(text);
        check(devices.size() <= text.count(QLatin1Char('\n')), "more devices than lines after the header");
        for (const AdbDevice& d : devices) {
            check(!d.serial.isEmpty() && !d.state.isEmpty(), "a device without serial or state");
            for (const QString* s : {&d.serial, &d.state}) check(s->size() <= text.size(), "a token longer than the output");
            for (const auto* s : {&d.model, &d.product, &d.device})
                if (*s) check((*s)->size() <= text.size(), "a token longer than the output");
            (void)VehicleTarget::isZuvDevice(d);
        }
        break;
    }
    case systemInfo: {
        const SystemInfo info = adboutputs::parseSystemInfo(out, cut < 0 ? std::nullopt : std::optional<QString>(err));
        check(info.size() <= 2, "more than the memory and CPU entries");
        // The output's figures (the memory entry shows two of them) and a few words.
        for (const auto& [key, value] : info) {
            check(value.size() <= 2 * text.size() + 64, "an entry longer than its figures twice");
            check(!value.contains(QLatin1String("nan")) && !value.contains(QLatin1String("inf")) &&
                      !value.startsWith(QLatin1Char('-')),
                  "a share that is no number, or negative");
        }
        (void)adboutputs::systemInfoText(info);
        break;
    }
    case authAnswer: {
        const auto verdict = authoutputs::classify(out, err);
        check(int(verdict) >= 0 && int(verdict) <= int(authoutputs::Verdict::Unknown), "an unknown verdict");
        break;
    }
    case pushProgress:
        if (const std::optional<int> p = otaoutputs::pushPercent(text)) check(*p >= 0 && *p <= 100, "a push progress outside 0..100");
        break;
    case imageListing:
        (void)otaoutputs::imageMissing(out, err);
        break;
    case ecuStart:
        check(otaoutputs::withoutDebugLines(text).size() <= text.size(), "cleaned output longer than the output");
        break;
    case ecuStatus: {
        const otaoutputs::EcuStatus s = otaoutputs::readEcuStatus(text);
        if (s.progress) check(*s.progress >= 0 && *s.progress <= 100, "a controller progress outside 0..100");
        for (const auto& n : {s.status, s.reason})
            if (n) check(*n >= 0, "a negative status number");
        break;
    }
    case readerCount: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader reader = Reader(data[0] % readerCount);
    // The tool decodes adb's bytes as UTF-8 and replaces what is not.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        read(reader, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_adb_outputs: reader %d threw %s\n", int(reader), e.what());
        std::abort();
    }
    return 0;
}
