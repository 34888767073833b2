#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"
#include "diagnostics/FaultCodeTable.h"
#include "diagnostics/FaultHistoryViewStateReading.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <variant>

struct FaultHistoryIdle {};
struct FaultHistoryFetching {
    int fetched = 0;  // records kept so far
    qint64 total = 0; // the last "total_count"
};
struct FaultHistoryLoaded {
    QList<FaultHistoryRecord> records; // newest first
    QDateTime fetchedAt;
};
struct FaultHistoryFailed {
    QString message;
};

using FaultHistoryLoadState = std::variant<FaultHistoryIdle, FaultHistoryFetching, FaultHistoryLoaded, FaultHistoryFailed>;

// The level filter's categories, by their numbers.
namespace faultcategory {
inline constexpr int critical = 0;
inline constexpr int alert = 1;
inline constexpr int warning = 2;
inline constexpr int info = 3;
inline constexpr int count = 4;
bool contains(int category, const FaultCodeInfo* info);
// The label key of a category's chips and counters (info shows the warning text).
QString labelKey(int category);
} // namespace faultcategory

// The history sub-tab's state: the fetch of "get_fault_history" record by
// record and the level filter. Owned by its view; a fetch outlives it, asks
// the vehicle to the end and touches nothing.
class FaultHistoryViewState : public NotifierBase {
    Q_OBJECT
public:
    explicit FaultHistoryViewState(QObject* parent = nullptr);

    const FaultHistoryLoadState& loadState() const { return _load; }
    const std::optional<int>& levelFilter() const { return _filter; }
    void setLevelFilter(std::optional<int> category);
    // The loaded records of the filter's category, in the sorted order.
    QList<FaultHistoryRecord> filteredRecords() const;

    QCoro::Task<void> fetchFaultHistory();

    // A broken vehicle is asked at most this many times per fetch.
    int requestCap = 10000;

private:
    static QCoro::Task<void> runFetch(QPointer<FaultHistoryViewState> self, int requestCap);
    void setLoad(FaultHistoryLoadState next);

    FaultHistoryLoadState _load = FaultHistoryIdle{};
    std::optional<int> _filter;
};
