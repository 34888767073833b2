#pragma once

#include <QObject>

// A user's cancel of one or more running requests. Cancelling is sticky: a
// request started with an already cancelled token fails at once.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isCancelled() const { return _cancelled; }
    void cancel() {
        if (_cancelled) return;
        _cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};
