#pragma once
// The firmware page against the simulated vehicle and cloud in process: a
// store folder of its own, the demo dealer logged in, the page shown in a
// window of the frame's size, and a few ways to find what it shows.

#include "AuthFlowRig.h"
#include "ui/OpenDialogs.h"
#include "SimFirmware.h"
#include "ui/TabTestSetup.h"
#include "WaitCheck.h"
#include "core/Paths.h"
#include "ota/OtaFlashNotifier.h"
#include "ota/OtaLocalPackagesNotifier.h"
#include "ota/OtaManager.h"
#include "ota/OtaPageState.h"
#include "ota/OtaStorage.h"
#include "ota/OtaTimings.h"
#include "ota/ui/OtaPage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

inline const QString kListPath = QString(SimCloud::proxyPath) + "/sapi/v1/dapp/ota_pkg_list";

struct OtaPageRig : AuthFlowRig {
    QTemporaryDir dir;
    InstanceOverride<Paths> paths{std::make_shared<RootedPaths>(dir.path())};
    std::unique_ptr<OtaPage> page;

    explicit OtaPageRig(const QString& language = QStringLiteral("zh")) {
        if (!bench.login()) qFatal("login failed");
        setUiLanguage(language, language == QLatin1String("zh") ? QStringLiteral("CN") : QStringLiteral("US"));
        bench.cloud->setOtaPackages("[]");
    }
    ~OtaPageRig() {
        page.reset();
        QTest::qWait(0);
    }

    QString store() const { return dir.path() + QStringLiteral("/support/.zuv_ota"); }
    QString put(const QString& name, qint64 size = 1) {
        QDir().mkpath(store());
        QFile f(store() + QLatin1Char('/') + name);
        // Only the size is shown and nothing reads the bytes as an archive:
        // a sparse file, since writing a package of 812 MiB in each of nine
        // languages outlasted the test's limit on a loaded machine.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size)) qFatal("cannot write");
        return f.fileName();
    }
    // An image the simulated vehicle installs: its first line names the version.
    QString putImage(const QString& name, qint64 size) {
        const QString path = put(name, 0);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
        QByteArray bytes = "SIMFW 9.9.9\n";
        bytes.append(QByteArray(size - bytes.size(), 'i'));
        f.write(bytes);
        return path;
    }
    void meta(const QString& name, const QString& id, const QString& md5 = {}) {
        QCoro::waitFor(otaStorage().savePackageMeta(name, {}, md5, id, 1760000000));
    }
    static QByteArray entry(const QString& id, const QString& version, qint64 time = 1767225600, const QString& md5 = {},
                            const QList<QPair<QString, QString>>& log = {}) {
        return SimFirmware::listEntry(id, "KT_V_Q07E", version, "/files/ota/" + id + ".zip", 3 * 1048576, md5, time, log);
    }
    void setList(const QList<QByteArray>& entries) { bench.cloud->setOtaPackages("[" + entries.join(',') + "]"); }

    // The page in a window, its opening steps over.
    OtaPage& open() {
        page = std::make_unique<OtaPage>();
        page->resize(1100, 900);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) qFatal("page not shown");
        CHECK_WAITED(settle());
        return *page;
    }
    // The opening steps, the list read and the builds they cause.
    [[nodiscard]] bool settle() {
        const bool done = QTest::qWaitFor([this] { return page->state().openingStepsDone(); }, 5000);
        QTest::qWait(50);
        return done;
    }
    void identity(const QString& sn, const QString& version, const QString& model = QStringLiteral("KT-V-Q07E")) {
        currentDeviceProvider().set(DeviceIdentity{sn, model, version, QStringLiteral("EUR")});
    }
    // The demo vehicle linked, with an identity of the given version; status
    // pushes every notifyMs when given.
    bool linkWith(const QString& version, int notifyMs = 0) {
        SimVehicleSpec v = bench.vehicle();
        v.notifyIntervalMs = notifyMs;
        v.deviceInfo["version"] = version.toStdString();
        v.deviceInfo["model"] = "KT-V-Q07E";
        bench.sim->plug(v);
        ConnectionNotifier::OnDeviceInfo onInfo = [](const DeviceIdentity& id) { currentDeviceProvider().set(id); };
        QCoro::waitFor(connectionProvider().connect(kDemoSerial, kDemoCode, {}, onInfo));
        selectedDeviceSerialProvider().set(kDemoSerial);
        QTest::qWait(30);
        return connectionProvider().state() == DeviceTcpState::connected;
    }
    // The demo vehicle plugged and linked by the authentication flow itself,
    // its characters answered, its status pushed every second.
    bool linkThroughTheFlow(const QString& version) {
        SimVehicleSpec v = bench.vehicle();
        v.notifyIntervalMs = 1000;
        v.deviceInfo["version"] = version.toStdString();
        v.deviceInfo["model"] = "KT-V-Q07E";
        bench.sim->plug(v);
        scripted.suffixes = {QStringLiteral("A1B2")};
        startFlow();
        return bench.linkBecomes(DeviceTcpState::connected) &&
               QTest::qWaitFor([] { return !currentDeviceProvider().state().sn.isEmpty(); }, 5000);
    }
    OtaFlashNotifier& flash() const { return otaFlashProvider(page->state().pageSerial()); }
    void setFlash(OTAStatus status, double progress = 0, std::optional<QString> message = {}, QList<OtaLogEntry> logs = {},
                  std::optional<QString> error = {}) {
        OtaFlashState s;
        s.status = status;
        s.progress = progress;
        s.message = std::move(message);
        s.error = std::move(error);
        s.logs = std::move(logs);
        s.startedAt = QDateTime::currentDateTime().addMSecs(-83400);
        if (status == OTAStatus::success || status == OTAStatus::failed) s.finishedAt = QDateTime::currentDateTime();
        flash().setStateForTest(s);
        QTest::qWait(30);
    }

    template <typename T = QWidget>
    T* shown(const QString& name) const {
        for (T* w : page->findChildren<T*>(name))
            if (w->isVisibleTo(page.get())) return w;
        return nullptr;
    }
    QList<QWidget*> remoteCards() const {
        QList<QWidget*> out;
        for (QWidget* w : page->findChildren<QWidget*>(QStringLiteral("otaRemoteCard")))
            if (w->isVisibleTo(page.get())) out << w;
        return out;
    }
    // Every text the page shows, joined.
    QString shownText() const {
        QStringList all;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->isVisibleTo(page.get())) all << l->text();
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(page.get())) all << b->text();
        return all.join(QLatin1Char('\n'));
    }
    static QString dialogText(QWidget* d) {
        QStringList all;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->isVisibleTo(d)) all << l->text();
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(d)) all << b->text();
        return all.join(QLatin1Char('\n'));
    }
    // A press as a hand makes it: down, a pause, up where it went down. A
    // button made anew meanwhile never saw the press; the release then reaches
    // its successor, which does nothing. false: no such button.
    bool handPress(QPointer<QAbstractButton> b, int ms = 150) const {
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        const QString name = b->objectName();
        QWidget* window = b->window();
        QTest::mousePress(b, Qt::LeftButton);
        QTest::qWait(ms);
        QAbstractButton* target = b;
        if (!target)
            for (QAbstractButton* other : window->findChildren<QAbstractButton*>(name))
                if (other->isVisible()) target = other;
        if (target) QTest::mouseRelease(target, Qt::LeftButton);
        QTest::qWait(30);
        return true;
    }
    static void click(QAbstractButton* b) {
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(30);
    }
};
