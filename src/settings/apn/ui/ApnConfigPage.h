#pragma once

#include "device/ui/TabPlaceholderPage.h"

// Its tab's title until the page itself lands.
class ApnConfigPage : public TabPlaceholderPage {
    Q_OBJECT
public:
    explicit ApnConfigPage(QWidget* parent = nullptr);
};
