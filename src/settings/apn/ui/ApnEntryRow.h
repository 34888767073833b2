#pragma once

#include "core/Translator.h"
#include "settings/apn/ApnConfig.h"

#include <QWidget>

class OutsideLabel;
class QLabel;
class QPushButton;

// One custom entry of the APN tab: "APN_" and its position, whether it is in
// use, its APN (plain text), and the edit and delete buttons. A row lives as
// long as its entry (by id) is listed; a new configuration is shown in place.
class ApnEntryRow : public QWidget {
    Q_OBJECT
public:
    explicit ApnEntryRow(QWidget* parent = nullptr);
    // A flat square button for an icon, as the tab draws them.
    static QPushButton* iconButton(const QString& name, QWidget* parent);
    void setEntry(const ApnEntry& entry, int position, bool inUse, const Translator& t);
    const ApnEntry& entry() const { return _entry; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* deleteButton() const { return _delete; }

signals:
    // A tap on the text part.
    void tapped();
    void editClicked();
    void deleteClicked();

private:
    ApnEntry _entry;
    QLabel* _name = nullptr;
    QLabel* _use = nullptr;
    OutsideLabel* _apn = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _delete = nullptr;
};
