#pragma once
// Shared by the issue report tests: the demo vehicle linked without periodic
// pushes (the tests push the statuses they need) and the upload of the tool's
// own logs pointed at a fixture folder.

#include "VehicleLinkFixture.h"
#include "LogFolderFixture.h"

#include "diagnostics/PcLogUploadService.h"

namespace logreportrig {

// Plugs and links the demo vehicle, its identity stored as the frame does; true when connected.
inline bool linkQuietDemo(VehicleLinkFixture& r) {
    SimVehicleSpec v = r.vehicle();
    v.notifyIntervalMs = 0;
    r.sim->plug(v);
    ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
    QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
    return connectionProvider().state() == DeviceTcpState::connected;
}

// The uploads read logs and write their copies there only.
inline void uploadFrom(const logfixture::LogFolder& logs) {
    PcLogOptions o;
    o.paths = logs.paths();
    o.logDirectory = logs.folder();
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.receiveTimeout = std::chrono::milliseconds(3000);
    pcLogUploadService().setOptions(o);
}

inline bool uploadsDone(int ms = 8000) {
    return QTest::qWaitFor([] { return pcLogUploadService().runningCount() == 0; }, ms);
}

} // namespace logreportrig
