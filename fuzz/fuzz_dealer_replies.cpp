// Feeds arbitrary JSON to the reader of each dealer reply's data and of the
// pushed status; the first byte picks the reader. A reader returns a value
// within its stated range or throws the error its caller catches (a wrong type
// is json::TypeError, the APN checks ApnException, the status
// DealerParseError); anything else escaping, and any text or list longer than
// the input it came from, is a fault.
#include "FuzzSupport.h"
#include "device/DeviceDetailInfo.h"
#include "diagnostics/FaultDiagnosisViewStateReading.h"
#include "diagnostics/FaultHistoryViewStateReading.h"
#include "settings/apn/ApnService.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"
#include "settings/motion/MotionModeParams.h"
#include "settings/reverse/ReverseSpeedLimitTabState.h"
#include "settings/wifi/WifiNetwork.h"
#include "vehicle/DealerMessage.h"
#include "vehicle/VehicleFacts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The number of a reader is what the first input byte selects, and readerCount has to stay last
// because it is the modulus. Adding, removing or moving a reader sends saved inputs to other
// readers.
enum Reader : uint8_t {
    motionParams,
    footExtension,
    sensitivity,
    reverseScale,
    apnConfig,
    simInfo,
    apnChange,
    wifiScan,
    wifiSaved,
    currentFaults,
    faultHistory,
    deviceInfo,
    publicDeviceInfo,
    timezone,
    status,
    readerCount
};

using fuzzsupport::check;
using fuzzsupport::fault;

// No text read from the data is longer than the JSON text it came from.
qsizetype g_inputSize = 0;
void bounded(const QString& text) { check(text.size() <= g_inputSize, "a text longer than its input"); }
void bounded(const std::optional<QString>& text) {
    if (text) bounded(*text);
}

// Runs the chosen reader and checks what it returned. A throw skips the remaining checks of the
// case and reaches the entry point, which decides whether this reader may throw that type.
void read(Reader reader, const Json& data) {
    switch (reader) {
    case motionParams: {
        const motionparams::Reading r = motionparams::readData(data);
        // Both comparisons must hold, so a NaN, for which both are false, is reported like a
        // position out of range.
        for (const MotionPositions* p : {&r.comfort, &r.sport})
            for (double v : *p) check(v >= 0.0 && v <= 10.0, "a slider position outside 0..10");
        break;
    }
    case footExtension: {
        const qint64 d = KelvarrSettingsPageState::readDistance(data);
        check(d >= 0 && d <= 20, "a foot extension outside 0..20");
        break;
    }
    case sensitivity: {
        // Handed over for the reader to write to; only the returned index is checked here.
        qint64 mode = 0;
        const qint64 index = KelvarrSettingsPageState::readLevelIndex(data, &mode);
        check(index >= 0 && index <= 2, "a sensitivity index outside 0..2");
        break;
    }
    case reverseScale: {
        const double s = ReverseSpeedLimitTabState::readScale(data);
        check(s >= 0.0 && s <= 1.0, "a reverse scale outside 0..1");
        break;
    }
    case apnConfig: {
        // Comes before the parse, so a reply rejected here does not reach fromJson.
        ApnService::checkDetailCode(data);
        const ApnConfig c = ApnConfig::fromJson(data);
        // Every array element takes at least one byte of JSON, so a longer list would hold entries
        // the input never had.
        check(c.customApns.size() <= g_inputSize, "more custom APNs than input");
        for (const ApnEntry& e : c.customApns) bounded(e.apn);
        bounded(c.configEpoch);
        bounded(c.effectiveApn);
        bounded(c.hardwareInstanceId);
        break;
    }
    case simInfo:
        ApnService::checkDetailCode(data);
        (void)SimInfo::fromJson(data);
        break;
    case apnChange: {
        ApnService::checkDetailCode(data);
        const ApnOperationResult r = ApnOperationResult::fromJson(data);
        bounded(r.configEpoch);
        break;
    }
    case wifiScan: {
        const QList<WifiNetwork> found = wifinetworks::fromScan(data);
        // A missing or non-array "wifi_list" counts as zero entries, so the reader must then
        // return nothing. The key is looked up only after contains has found it.
        const qsizetype listed = data.contains("wifi_list") && data["wifi_list"].is_array()
                                     ? qsizetype(data["wifi_list"].size())
                                     : 0;
        check(found.size() <= listed, "more networks than listed");
        for (qsizetype i = 0; i < found.size(); ++i) {
            check(!found[i].ssid.isEmpty(), "a network without an SSID");
            bounded(found[i].ssid);
            if (i > 0) {
                const WifiNetwork& a = found[i - 1];
                const WifiNetwork& b = found[i];
                // Usable networks come first, and within each group the stronger signal; equal
                // rssi may stand in either order. A usable network at -80 thus precedes an
                // unusable one at -40. Checking neighbours is enough, because the order is
                // transitive.
                check(a.isUsable() > b.isUsable() || (a.isUsable() == b.isUsable() && a.rssi >= b.rssi),
                      "networks out of order");
            }
        }
        break;
    }
    case wifiSaved:
        bounded(wifinetworks::connectedSsid(data));
        break;
    case currentFaults: {
        // A fixed time instead of the clock, so that an input behaves the same on every run.
        const QDateTime replyTime = QDateTime::fromMSecsSinceEpoch(1700000000000);
        const std::optional<Json> list = json::optArray(data, "fault_list");
        // Without a list the loop runs over an empty array. An entry that throws ends the loop,
        // and the entries after it are not read.
        for (const Json& entry : list.value_or(Json::array())) {
            const DetectedFault f = faultdiagnosisreading::parseFaultEntry(entry, replyTime);
            check(f.info == faultCodeInfo(f.code), "a fault with another code's row");
            (void)f.time.toString(Qt::ISODate);
        }
        break;
    }
    case faultHistory: {
        const FaultHistoryReply r = faulthistoryreading::readReply(data);
        // A reply without a record passes. The times are optional too; they are formatted only to
        // run the conversion on whatever date the input produced.
        if (r.record) {
            check(r.record->info != nullptr, "a history record without its code's row");
            if (r.record->startTime) (void)r.record->startTime->toString(Qt::ISODate);
            if (r.record->endTime) (void)r.record->endTime->toString(Qt::ISODate);
        }
        break;
    }
    case deviceInfo:
    case publicDeviceInfo: {
        // Fresh for each input, so mergePublicInfo starts from default facts and nothing carries
        // over from an earlier input.
        VehicleFacts v;
        if (reader == deviceInfo)
            v.readDeviceInfo(data);
        else
            v.mergePublicInfo(data);
        for (const QString* t : {&v.sn, &v.model, &v.version, &v.romv, &v.dfid, &v.dhid, &v.region, &v.lang, &v.cdata})
            bounded(*t);
        break;
    }
    case timezone:
        bounded(DeviceDetailInfo::timezoneOf(data).timezoneName);
        break;
    case status: {
        const VehicleStatus s = VehicleStatus::fromJson(data);
        bounded(s.tcpVersion);
        (void)s.hasValidTcpVersion();
        break;
    }
    // Not reached from the entry point, whose remainder is below readerCount. It lets the switch
    // name every enumerator without a default, so compilers can warn when a new reader has no
    // case.
    case readerCount: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // With 15 readers, byte 14 picks status, 15 wraps to motionParams and 16 picks footExtension.
    const Reader reader = Reader(data[0] % readerCount);
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Must be set before read, since bounded compares with it. The selector byte is not counted.
    g_inputSize = text.size();
    // What the dealer client hands on: the "data" object of a reply or push.
    const std::optional<Json> parsed = json::tryParse(text);
    // Text that is no JSON, or JSON other than an object, ends here without a fault, so the
    // readers see only objects.
    if (!parsed || !parsed->is_object()) return 0;
    // Handlers are tried in order, so std::exception stays last; placed earlier it would also take
    // any named type derived from it. A TypeError is accepted from every reader, the other two
    // only from the readers checked below.
    try {
        read(reader, *parsed);
    } catch (const json::TypeError&) {
    } catch (const ApnException&) {
        check(reader == apnConfig || reader == simInfo || reader == apnChange, "ApnException from another reader");
    } catch (const DealerParseError&) {
        check(reader == status, "DealerParseError from another reader");
    } catch (const std::exception& e) {
        // Names the reader by its enum number before aborting, as the abort itself, which
        // libFuzzer records as a crash, does not tell which one threw.
        std::fprintf(stderr, "fuzz_dealer_replies: reader %d threw %s\n", int(reader), e.what());
        std::abort();
    }
    return 0;
}
