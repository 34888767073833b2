#pragma once
// For the device-screen tabs' ui/ tests: the interface language as the frame
// sets it, and the demo vehicle linked without status pushes.

#include "VehicleLinkFixture.h"
#include "core/Locale.h"
#include "core/ui/AppTheme.h"

#include <QApplication>

// The locale, with the fonts and style sheet of its language.
inline void setUiLanguage(const QString& language, const QString& country) {
    QCoro::waitFor(localeProvider().setLocale(AppLocale{language, country}));
    QFont f = qApp->font();
    f.setFamilies(fontFamiliesFor(languageTag(localeProvider().state())));
    qApp->setFont(f);
    qApp->setStyleSheet(buildAppTheme().styleSheet + fontFamilyRule(languageTag(localeProvider().state())));
}

// Plugs the rig's demo vehicle without status pushes and connects it; true when connected.
inline bool linkQuietDemo(VehicleLinkFixture& rig) {
    SimVehicleSpec v = rig.vehicle();
    v.notifyIntervalMs = 0;
    rig.sim->plug(v);
    ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
    QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
    return connectionProvider().state() == DeviceTcpState::connected;
}
