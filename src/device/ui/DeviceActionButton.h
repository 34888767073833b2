#pragma once

#include "core/ui/Icons.h"

#include <QPushButton>
#include <functional>

// An outlined button in one colour: icon, label and a border at half opacity.
class DeviceActionButton : public QPushButton {
    Q_OBJECT
public:
    DeviceActionButton(const QString& label, IconName icon, const QColor& color, std::function<void()> action,
                       QWidget* parent = nullptr);
    void setLabel(const QString& label);

private:
    std::function<void()> _action;
};
