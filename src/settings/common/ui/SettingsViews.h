#pragma once

#include "core/ui/Icons.h"

#include <QColor>
#include <QWidget>
#include <functional>

class OutsideLabel;
class QLabel;
class QPushButton;

// The views every settings tab shares.

// A centred progress circle.
class SettingsLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLoadingView(QWidget* parent = nullptr);
};

// An error icon, the error's text in red (plain text) and a Retry button.
class SettingsErrorView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsErrorView(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void retranslate();
    QPushButton* retryButton() const { return _retry; }

signals:
    void retryClicked();

private:
    OutsideLabel* _text = nullptr;
    QPushButton* _retry = nullptr;
};

namespace settingsui {
// false while the last pushed status shows a speed above 0: the visible notice
// is cut short and "deviceMovingWarning" shows red for 2 s.
bool checkNotMoving(QWidget* context);
// A tinted note with an icon and a text (plain).
QWidget* noteBox(IconName icon, const QColor& tone, const QString& text, const QString& name,
                 QWidget* parent = nullptr);
} // namespace settingsui
