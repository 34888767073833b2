#pragma once

#include "core/StateNotifier.h"

#include <QPointer>
#include <QWidget>

class DeviceScreen;
class QVBoxLayout;

// The page of "/": the device screen of the linked vehicle, or what the
// tool is doing with the USB link. It lists nothing and authenticates nothing
// itself; it raises the frame's connect trigger or drops a refused link.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    QWidget* currentView() const { return _view; }
    DeviceScreen* deviceScreen() const;

private:
    void refresh();
    void showView(QWidget* view, QString key);

    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _view;
    QString _viewKey;
    Subscription _scanSub, _serialSub, _linkSub, _reasonSub, _trSub;
    Subscription _startWait;
    bool _started = false;
};
