#pragma once

#include "diagnostics/FaultHistoryViewState.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the fault history list: the records that pass the level filter,
// in their order, and after them one footer row that holds the list's retry
// button. A new list removes and inserts the record rows only, so the footer
// (and the widget the view keeps on it) stays; a language change is a layout
// change, which keeps the rows, the selection and the scroll position.
class FaultHistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CodeRole = Qt::UserRole + 1, FooterRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setRecords(QList<FaultHistoryRecord> records);
    // The texts are drawn from the translator of the moment: the rows stay,
    // their sizes are measured again.
    void retranslate();

    int recordCount() const { return int(_records.size()); }
    // The record of a row; none for the footer.
    const FaultHistoryRecord* record(const QModelIndex& index) const;
    bool isFooter(const QModelIndex& index) const { return index.isValid() && index.row() == recordCount(); }
    QModelIndex footerIndex() const { return index(recordCount()); }

private:
    QList<FaultHistoryRecord> _records;
};
