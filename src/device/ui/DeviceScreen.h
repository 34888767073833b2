#pragma once

#include "core/StateNotifier.h"

#include <QWidget>
#include <optional>

class OutsideLabel;
class QLabel;
class QTabWidget;

// The linked vehicle: a header with its short label and the kind of link,
// and eight tabs. The pages are made with the screen and again only when the
// link switches between connected and shellOnly or the serial changes; the
// selected tab stays through every change.
class DeviceScreen : public QWidget {
    Q_OBJECT
public:
    explicit DeviceScreen(QString serial, QWidget* parent = nullptr);
    ~DeviceScreen() override;

    const QString& serial() const { return _serial; }
    void setSerial(QString serial);

    QTabWidget* tabs() const { return _tabs; }
    QWidget* page(int index) const;
    QString labelText() const;
    QString statusText() const;

    static constexpr int tabCount = 8;

private:
    void watchDetail();
    void refreshHeader();
    void refreshPages();
    void retranslate();

    QString _serial;
    OutsideLabel* _label = nullptr;
    QLabel* _statusCaption = nullptr;
    QLabel* _dot = nullptr;
    QLabel* _status = nullptr;
    QTabWidget* _tabs = nullptr;
    std::optional<bool> _pagesUpgrade; // the kind of pages made, and for which serial
    QString _pagesSerial;
    Subscription _linkSub, _detailSub, _trSub;
};
