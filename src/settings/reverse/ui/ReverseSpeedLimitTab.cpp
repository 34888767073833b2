#include "settings/reverse/ui/ReverseSpeedLimitTab.h"

ReverseSpeedLimitTab::ReverseSpeedLimitTab(QWidget* parent) : TabPlaceholderPage(QStringLiteral("tabReverseSpeedLimit"), parent) {
    setObjectName(QStringLiteral("ReverseSpeedLimitTab"));
}
