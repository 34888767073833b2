#include "settings/apn/ui/ApnConfigPage.h"

ApnConfigPage::ApnConfigPage(QWidget* parent) : TabPlaceholderPage(QStringLiteral("tabApnConfig"), parent) {
    setObjectName(QStringLiteral("ApnConfigPage"));
}
