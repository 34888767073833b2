#pragma once

#include "ota/OtaFlashState.h"

#include <QFrame>

class OutsideLabel;
class QLabel;
class QProgressBar;

// The running flash: stage, message, the percentage where one is known, a bar
// and the USB warning. Updated in place so that its spinner and bar keep moving.
class OtaProgressPanel : public QFrame {
    Q_OBJECT
public:
    explicit OtaProgressPanel(const OtaFlashState& state, QWidget* parent = nullptr);
    void setState(const OtaFlashState& state);

    QString stageText() const;
    QString messageText() const;
    QString percentText() const; // "" when none is shown
    bool determinate() const;
    int barValue() const;

    // The stage key's text for a status.
    static QString stageOf(OTAStatus status);
    // pushing and installingEcu report a measured progress.
    static bool showsPercent(OTAStatus status);

private:
    QLabel* _stage = nullptr;
    OutsideLabel* _message = nullptr;
    QLabel* _percent = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _warning = nullptr;
};
