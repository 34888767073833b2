#pragma once

#include "device/ui/TabPlaceholderPage.h"

// Its tab's title until the page itself lands.
class ReverseSpeedLimitTab : public TabPlaceholderPage {
    Q_OBJECT
public:
    explicit ReverseSpeedLimitTab(QWidget* parent = nullptr);
};
