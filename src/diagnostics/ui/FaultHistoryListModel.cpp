/*
 * Offers the fault records as a flat list with one extra footer row, so rowCount() is 1 even when
 * there are no records. record() does the range check that data() relies on, and gives null for
 * the footer.
 */
#include "diagnostics/ui/FaultHistoryListModel.h"

#include "core/Locale.h"

int FaultHistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : recordCount() + 1;
}

const FaultHistoryRecord* FaultHistoryListModel::record(const QModelIndex& index) const {
    // The pointer given out below leads into _records and is good only until the next
    // setRecords().
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= recordCount()) return nullptr;
    return &_records[index.row()];
}

QVariant FaultHistoryListModel::data(const QModelIndex& index, int role) const {
    // Answered before the record is looked up, since the footer has none.
    if (role == FooterRole) return isFooter(index);
    const FaultHistoryRecord* r = record(index);
    if (!r) return {};
    switch (role) {
    case CodeRole: return r->code;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const Translator& t = translatorProvider().state();
        return faultTitleText(t, r->code, r->info) + QStringLiteral(" · ") + t.translate(faultLevelLabelKey(r->info)) +
               QStringLiteral(" · ") + formatFaultTime(r->startTime);
    }
    default: return {};
    }
}

Qt::ItemFlags FaultHistoryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The footer holds a button, not a record to select.
    if (isFooter(index)) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void FaultHistoryListModel::setRecords(QList<FaultHistoryRecord> records) {
    // An empty list is skipped because its range would end at row -1. Removing and then inserting
    // lets the footer's index move, for example from row 3 to 0 and on to 5.
    if (!_records.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, recordCount() - 1);
        _records.clear();
        endRemoveRows();
    }
    if (!records.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(records.size()) - 1);
        _records = std::move(records);
        endInsertRows();
    }
}

void FaultHistoryListModel::retranslate() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}
