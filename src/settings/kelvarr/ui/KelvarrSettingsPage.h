#pragma once

#include "device/ui/TabPlaceholderPage.h"

// Its tab's title until the page itself lands.
class KelvarrSettingsPage : public TabPlaceholderPage {
    Q_OBJECT
public:
    explicit KelvarrSettingsPage(QWidget* parent = nullptr);
};
