#pragma once

#include "core/Translator.h"

#include <QWidget>

// A connection under way; no controls.
class DeviceConnectingView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceConnectingView(const Translator& t, QWidget* parent = nullptr);
};
