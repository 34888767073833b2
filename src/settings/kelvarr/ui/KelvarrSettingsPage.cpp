#include "settings/kelvarr/ui/KelvarrSettingsPage.h"

KelvarrSettingsPage::KelvarrSettingsPage(QWidget* parent) : TabPlaceholderPage(QStringLiteral("tabKelvarr"), parent) {
    setObjectName(QStringLiteral("KelvarrSettingsPage"));
}
