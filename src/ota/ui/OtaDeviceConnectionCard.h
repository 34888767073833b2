#pragma once

#include <QFrame>

class OutsideLabel;
class QLabel;

// A small pill with a dot and one line: green with the serial (or the linked
// text without one) while linked, grey with the not-linked text otherwise.
class OtaDeviceConnectionCard : public QFrame {
    Q_OBJECT
public:
    OtaDeviceConnectionCard(bool linked, const QString& serial, const QString& linkedText, const QString& notLinkedText,
                            QWidget* parent = nullptr);
    QString text() const;
    bool linked() const { return _linked; }

private:
    OutsideLabel* _text = nullptr;
    bool _linked = false;
};
