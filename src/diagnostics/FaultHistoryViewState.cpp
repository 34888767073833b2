/*
 * Loads the vehicle's fault history one record per request and filters the result by category.
 * runFetch follows the index the vehicle reports until it reaches the total, publishing progress
 * on the way, then sorts the records and publishes them as loaded. The load state passes through
 * setLoad, which signals the change, and an error anywhere in the loop ends in the failed state.
 */
#include "diagnostics/FaultHistoryViewState.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "core/SimpleLogger.h"
#include "settings/common/SettingsErrors.h"
#include "vehicle/DealerClient.h"

#include <algorithm>

namespace faultcategory {
// An alert belongs to the alert category and is kept out of critical and warning, while info goes
// by level alone. An unknown category matches nothing, so such a filter gives an empty list.
bool contains(int category, const FaultCodeInfo* row) {
    const FaultLevel level = faultLevelOf(row);
    const bool isAlert = faultIsAlert(row);
    switch (category) {
    case faultcategory::critical: return level == FaultLevel::critical && !isAlert;
    case faultcategory::alert: return isAlert;
    case faultcategory::warning: return level == FaultLevel::warning && !isAlert;
    case faultcategory::info: return level == FaultLevel::info;
    default: return false;
    }
}

QString labelKey(int category) {
    switch (category) {
    case faultcategory::critical: return QStringLiteral("faultLevelCritical");
    case faultcategory::alert: return QStringLiteral("faultLevelAlert");
    default: return QStringLiteral("faultLevelWarning");
    }
}
} // namespace faultcategory

namespace {
const QString kCmd = QStringLiteral("get_fault_history");

// A reply the loop cannot go on from.
class HistoryLoopError : public DealerError {
public:
    using DealerError::DealerError;
};
} // namespace

FaultHistoryViewState::FaultHistoryViewState(QObject* parent) : NotifierBase(parent) {}

void FaultHistoryViewState::setLoad(FaultHistoryLoadState next) {
    _load = std::move(next);
    emit changed();
}

void FaultHistoryViewState::setLevelFilter(std::optional<int> category) {
    if (_filter == category) return;
    _filter = category;
    emit changed();
}

QList<FaultHistoryRecord> FaultHistoryViewState::filteredRecords() const {
    const auto* loaded = std::get_if<FaultHistoryLoaded>(&_load);
    if (!loaded) return {};
    if (!_filter) return loaded->records;
    QList<FaultHistoryRecord> out;
    for (const FaultHistoryRecord& r : loaded->records)
        if (faultcategory::contains(*_filter, r.info)) out << r;
    return out;
}

QCoro::Task<void> FaultHistoryViewState::fetchFaultHistory() {
    setLoad(FaultHistoryFetching{});
    // The cap is passed by value, so the loop never has to read it from an object that may be
    // gone.
    co_await runFetch(QPointer<FaultHistoryViewState>(this), requestCap);
}

QCoro::Task<void> FaultHistoryViewState::runFetch(QPointer<FaultHistoryViewState> self, int requestCap) {
    DealerClient& dealer = DealerClient::instance();
    QList<FaultHistoryRecord> records;
    // Starts at 1 only to let the first request out; the real count arrives with the first reply.
    qint64 total = 1;
    qint64 index = 0;
    int sent = 0;
    try {
        while (index < total) {
            if (sent == requestCap)
                throw HistoryLoopError(kCmd.toStdString() + ": no end after " + std::to_string(requestCap) +
                                       " requests (total_count " + std::to_string(total) + ")");
            const qint64 asked = index;
            // The range ends 86400 seconds, one day, after the current time, and is worked out
            // anew for each request.
            const qint64 endTime =
                std::chrono::floor<std::chrono::seconds>(Clock::instance().now()).time_since_epoch().count() + 86400;
            Json data = Json::object();
            data["start_time"] = 0;
            data["end_time"] = endTime;
            data["error_type"] = 0;
            data["index"] = asked;
            ++sent;
            const DealerResponse r = co_await dealer.request(kCmd, data);
            if (r.code != 0) throw DealerError(settingserrors::codeMessage({}, r.code, r.msg).toStdString());
            const FaultHistoryReply reply = faulthistoryreading::readReply(r.data);
            total = reply.total;
            // The vehicle's own index takes precedence over the asked one. Asked for 1 and
            // answered with 4, the loop goes on at 5; without a current_index it goes on at 2.
            if (reply.currentIndex) index = *reply.currentIndex;
            if (total == 0) break;
            if (reply.record) records << *reply.record;
            // Records of unknown codes are not kept, so the fetched number can stay below the
            // total even at the end.
            if (self) self->setLoad(FaultHistoryFetching{int(records.size()), total});
            ++index;
            // An index that does not move on would be asked again and again.
            if (index < total && index <= asked)
                throw HistoryLoopError(kCmd.toStdString() + ": current_index " + std::to_string(index - 1) +
                                       " after index " + std::to_string(asked));
        }
        // Newest start first, records without a start last. Two records without a start compare as
        // equal, which the sort needs for a valid order, and equal ones keep the order they were
        // fetched in. Starts of 10, none and 30 come out as 30, 10, none.
        std::stable_sort(records.begin(), records.end(), [](const FaultHistoryRecord& a, const FaultHistoryRecord& b) {
            if (!a.startTime) return false;
            if (!b.startTime) return true;
            return *a.startTime > *b.startTime;
        });
    } catch (const std::exception& e) {
        const QString text = settingserrors::text(e);
        SimpleLogger::error(QStringLiteral("[FaultHistory] 拉取历史故障失败"), text);
        // The records gathered so far are dropped; a failed fetch shows no partial list.
        if (self) self->setLoad(FaultHistoryFailed{text});
        co_return;
    }
    SimpleLogger::info(QStringLiteral("[FaultHistory] 拉取完成: ") + QString::number(records.size()) + QLatin1Char('/') +
                       QString::number(total) + QStringLiteral(" 条"));
    if (self) self->setLoad(FaultHistoryLoaded{records, Clock::instance().localNow()});
}
