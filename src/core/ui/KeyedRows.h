#pragma once

#include <QBoxLayout>
#include <QList>
#include <QWidget>

// Lists that keep their rows: a live screen redraws a list without deleting a
// row the technician may be pressing.
namespace keyedrows {
// Puts one row per item at the start of layout, in the items' order. A row
// that matches an item (the first unused match) is kept and moved; make()
// gives the row of a new item; rows that match none are deleted later.
template <typename Row, typename Item, typename Matches, typename Make>
QList<Row*> relist(QBoxLayout* layout, const QList<Row*>& rows, const QList<Item>& items, Matches matches, Make make) {
    QList<Row*> spare = rows;
    QList<Row*> next;
    for (const Item& item : items) {
        Row* row = nullptr;
        for (qsizetype i = 0; i < spare.size(); ++i)
            if (matches(spare[i], item)) {
                row = spare.takeAt(i);
                break;
            }
        next << (row ? row : make());
    }
    for (Row* row : rows) layout->removeWidget(row);
    for (Row* row : spare) {
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        layout->insertWidget(int(i), next[i]);
        next[i]->show();
    }
    return next;
}
} // namespace keyedrows
