#pragma once

#include "ota/OtaFlashState.h"

#include <QFrame>
#include <functional>

class QPushButton;

// The end of a flash: green with the message and the elapsed time, or red
// with the error and a retry button.
class OtaResultCard : public QFrame {
    Q_OBJECT
public:
    OtaResultCard(const OtaFlashState& state, std::function<void()> onRetry, QWidget* parent = nullptr);
    QPushButton* retryButton() const { return _retry; }

private:
    QPushButton* _retry = nullptr;
};
