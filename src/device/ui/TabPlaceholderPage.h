#pragma once

#include "core/StateNotifier.h"

#include <QWidget>

class QLabel;

// A device-screen tab whose page is still to come: only its tab's title,
// retranslated in place.
class TabPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit TabPlaceholderPage(QString titleKey, QWidget* parent = nullptr);
    QString titleText() const;

private:
    void retranslate();
    QString _titleKey;
    QLabel* _title = nullptr;
    Subscription _trSub;
};
