#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Vehicle region code ("T1", "CHN", "EUR", "USA") to the base URL of the
// regional cloud, in this order. The default endpoints' unless replaced.
using RegionTable = QList<QPair<QString, QString>>;

const RegionTable& regionBaseUrls();
std::optional<QString> regionBaseUrl(const QString& code); // exact code
// Tests point the regions at a simulated cloud on a run-time port; an empty
// table restores the default endpoints' table.
void setRegionBaseUrls(RegionTable table);
