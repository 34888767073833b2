#pragma once

#include "core/StateNotifier.h"

#include <QWidget>

class QLabel;
class QPushButton;

// Takes a tab's place while the vehicle runs firmware without the dealer
// service; its button opens the firmware page, the link stays up.
class NeedUpgradeCard : public QWidget {
    Q_OBJECT
public:
    explicit NeedUpgradeCard(QWidget* parent = nullptr);
    QPushButton* goOtaButton() const { return _go; }

private:
    void retranslate();
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QPushButton* _go = nullptr;
    Subscription _trSub;
};
