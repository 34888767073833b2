/*
 * Builds a placeholder tab page that keeps the serial it was given.
 */
#include "settings/network/ui/NetworkConfigPage.h"

NetworkConfigPage::NetworkConfigPage(QString serial, QWidget* parent)
    : TabPlaceholderPage(QStringLiteral("tabNetworkConfig"), parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("NetworkConfigPage"));
}
