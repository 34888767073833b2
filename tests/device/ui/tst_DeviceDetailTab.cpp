// The Detail tab: its three states and cards from a staged detail state, and
// its actions against the simulated vehicle with their confirmations and notices.
#include "DeviceDetailValues.h"
#include "VehicleLinkFixture.h"
#include "ui/ClippedTexts.h"
#include "ui/NoticeTimeScale.h"
#include "ui/HandPress.h"
#include "core/ui/AppDialog.h"
#include "core/ui/Notices.h"
#include "device/DeviceCommands.h"
#include "device/DeviceDetailNotifier.h"
#include "device/ui/DeviceActionsCard.h"
#include "device/ui/DeviceDetailTab.h"
#include "device/ui/StatusItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {
// Most tests build a DeviceDetailTab in a window of its own, find its widgets by object name and
// compare what they show. The state comes from one of two sources: a StagedDetail that the test
// puts into the provider scope and fills by hand, or the regular notifier fed by the simulated
// vehicle behind rig. A staged notifier has to be in the scope before the tab is built. Actions go
// through real clicks, and their outcome is read from the shown notices and from the calls the
// simulator recorded. Each test gets a new rig, which is released after the window.
const QString kPlain = QStringLiteral("ZUV-PLAIN");
// The reset dialog asks for the last four characters of the sn, or of this serial when the sn is
// empty; here that is "TAGE".
const QString kStaged = QStringLiteral("ZUV-STAGE");

// A detail state the test sets itself.
class StagedDetail : public DeviceDetailNotifier {
public:
    // Takes the services that are current when it is built, so the rig has to exist first. The
    // base class is fully working and does its own first load, which staged() waits out.
    explicit StagedDetail(const QString& serial)
        : DeviceDetailNotifier(serial, Services{AdbClient::instance(), DealerClient::instance(), connectionProvider(),
                                                VehicleSession::instance(), currentDeviceProvider()}) {}
    // Opens the base class's setState to the tests. A staged state reaches the tab by the same
    // route as one from a vehicle, so listeners can't tell them apart.
    void stage(DeviceDetailState s) { setState(std::move(s)); }
};
} // namespace

// Qt Test runs each private slot that isn't init, cleanup or a data function as a test, with
// init() before it and cleanup() after it, so no test may count on widgets or links of another.
class TestDeviceDetailTab : public QObject {
    Q_OBJECT
    NoticeTimeScale _noticeTime{0.05};
    std::unique_ptr<VehicleLinkFixture> rig;
    std::unique_ptr<QWidget> window;
    // Owned by window as its Qt parent. Valid from showTab() until the window is replaced or
    // reset; a test that deletes the tab itself sets this to null.
    DeviceDetailTab* tab = nullptr;

    // The tab becomes a child before window->show(), so showing the window shows it too. No layout
    // joins the two, which is why the tab gets its own size and can later be resized alone. A
    // second call destroys the former window together with its tab.
    void showTab(const QString& serial) {
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        tab = new DeviceDetailTab(serial, window.get());
        tab->resize(1000, 900);
        window->show();
    }
    // The notifier of serial, made here so the test can set its state once
    // its own first load has ended.
    StagedDetail* staged(const QString& serial) {
        // The key has to be the one under which the tab looks up its notifier. The cast is
        // unchecked and holds only if the object under that key was made by this lambda, so call
        // this before showTab() or deviceDetailProvider() asks for the same serial.
        auto& n = static_cast<StagedDetail&>(ProviderScope::current().obtain<DeviceDetailNotifier>(
            QStringLiteral("deviceDetail/") + serial, [&] { return std::make_unique<StagedDetail>(serial); }));
        // A load still running could end later and overwrite the staged state. After 5 s of
        // loading the result is null, which callers check before they stage anything.
        const bool settled = QTest::qWaitFor([&] { return n.state().kind != DeviceDetailState::Kind::loading; }, 5000);
        return settled ? &n : nullptr;
    }
    // Gives null when no child has both this name and type T. Ask for QWidget when only visibility
    // or identity matters, since it matches whatever widget carries the name.
    template <typename T = QLabel>
    T* find(const char* name) const {
        return tab->findChild<T*>(name);
    }
    QString value(const char* item) const { return find<StatusItem>(item)->valueText(); }
    // Clicks the button, then lets the event loop run for up to 3 s until the actions card has a
    // dialog that is also visible. Returns null if none appears. An earlier dialog has to be gone
    // first, or it would be taken for the new one.
    AppDialog* openDialog(const char* button) {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        AppDialog* d = nullptr;
        const bool open = QTest::qWaitFor([&] { return (d = tab->actionsCard()->openDialog()) && d->isVisible(); }, 3000);
        return open ? d : nullptr;
    }
    void confirm(AppDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("confirmButton"), Qt::LeftButton); }
    // Every widget of the tab that a push could cost the technician.
    QList<QPointer<QWidget>> touchable() const {
        // QPointer turns null when its widget dies, so comparing two of these lists also finds a
        // widget rebuilt at the same address, which plain pointers would miss. A name that isn't
        // found gives a null entry.
        QList<QPointer<QWidget>> out;
        for (const char* name : {"basicInfoCard", "statusCard", "batteryCard", "actionsCard", "snValue", "mileageItem",
                                 "networkItem", "sosItem", "batteryBar", "rebootButton", "refreshButton", "factoryResetButton"})
            out << find<QWidget>(name);
        return out;
    }
    // Plugs a vehicle that takes shell commands without a code.
    void plugPlain() {
        SimVehicleSpec v;
        v.serial = kPlain;
        v.dealerService = false;
        rig->sim->plug(v);
    }

private slots:
    // The login comes before any test body, since the tests link or scan vehicles as a logged-in
    // user.
    void init() {
        rig = std::make_unique<VehicleLinkFixture>();
        QVERIFY(rig->login());
    }
    void cleanup() {
        // The window goes first, so the tab and an open dialog are destroyed while the rig they
        // work against still exists. That leaves tab dangling, hence the reset to null.
        window.reset();
        tab = nullptr;
        rig.reset();
    }

    void threeStatesAndTheCards() {
        StagedDetail* staging = staged(kStaged);
        QVERIFY(staging);
        StagedDetail& d = *staging;
        showTab(kStaged);
        // The checks follow each stage() without a wait: the tab has to take over a new state
        // before setState returns.
        d.stage(DeviceDetailState::loading());
        QCOMPARE(tab->showing(), DeviceDetailTab::Showing::loading);
        d.stage(DeviceDetailState::failure(QStringLiteral("设备列表读取失败")));
        QCOMPARE(tab->showing(), DeviceDetailTab::Showing::error);
        QCOMPARE(find("errorText")->text(), QString("加载失败: 设备列表读取失败"));

        // Without a status: the basic card and the actions only.
        const DeviceDetailInfo info(identityOf(QStringLiteral("ZUV-DEMO000001A1B2"), {}, QStringLiteral("2.3.1")));
        // The identity is built with an empty model, so the model shown has to come from the one
        // adb reported. The sn shown is the identity's too, not the serial the tab was opened
        // with.
        d.stage(DeviceDetailState::of(withAdbModel(info, QStringLiteral("ZUV S1 Pro"))));
        QCOMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QCOMPARE(find("snValue")->text(), QString("ZUV-DEMO000001A1B2"));
        QCOMPARE(find("modelValue")->text(), QString("ZUV S1 Pro"));
        QCOMPARE(find("firmwareValue")->text(), QString("2.3.1"));
        QVERIFY(find<QWidget>("statusCard")->isHidden());
        QVERIFY(find<QWidget>("batteryCard")->isHidden());
        QVERIFY(find<QWidget>("actionsCard")->isVisible());

        // The next push shows the status and battery cards.
        VehicleStatus st;
        // Values picked at edges of the display: 10 is drawn in the red of a low battery, 59 still
        // counts as poor health, and 12340 is cut to one decimal, 12340 / 1000 = 12.34, shown as
        // "12.3 km". The charge cycle count stays unset and has to show as "--", not as 0.
        st.battery = 10;
        st.networkType = 4;
        st.totalMileage = 12340;
        st.batteryHealth = 59;
        st.sosAvailable = 1;
        d.stage(DeviceDetailState::of(withStatus(info, st)));
        QVERIFY(find<QWidget>("statusCard")->isVisible());
        QVERIFY(find<QWidget>("batteryCard")->isVisible());
        QCOMPARE(value("mileageItem"), QString("12.3 km"));
        QCOMPARE(value("networkItem"), QString("无网络"));
        QCOMPARE(find<StatusItem>("networkItem")->valueColor(), QColor(0x34, 0x98, 0xDB));
        QCOMPARE(value("sosItem"), Translator().translate("deviceSosReachable"));
        QCOMPARE(find("batteryValue")->text(), QString("10%"));
        QVERIFY(find("batteryValue")->styleSheet().contains("#e74c3c"));
        QCOMPARE(find("healthValue")->text(), QString("59% ") + Translator().translate("batteryHealthPoor"));
        QCOMPARE(find("cycleValue")->text(), QString("--"));
        // The bar counts in tenths of a percent: 10 gives 100. Values out of range are held at its
        // ends, so 150 below gives 1000 and not 1500, and -5 gives 0.
        QCOMPARE(find<QProgressBar>("batteryBar")->value(), 100);
        // Vehicle texts are never read as markup.
        QCOMPARE(find("snValue")->textFormat(), Qt::PlainText);

        st.battery = 150;
        st.chargeCycleCount = 312;
        d.stage(DeviceDetailState::of(withStatus(info, st)));
        QCOMPARE(find<QProgressBar>("batteryBar")->value(), 1000);
        QVERIFY(find("batteryValue")->styleSheet().contains("#f39c12"));
        QCOMPARE(find("cycleValue")->text(), QString("312 ") + Translator().translate("times"));
        st.battery = -5;
        d.stage(DeviceDetailState::of(withStatus(info, st)));
        QCOMPARE(find<QProgressBar>("batteryBar")->value(), 0);
    }

    // The demo vehicle pushes its status every second, as a real one does.
    void pushesKeepTheCardsTheSelectionAndAPress() {
        // One push a second is slow enough to fit a selection between two pushes, and fast enough
        // for the 1200 ms press below to span one.
        SimVehicleSpec v = rig->vehicle();
        v.notifyIntervalMs = 1000;
        rig->sim->plug(v);
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        showTab(kDemoSerial);
        DeviceDetailNotifier& detail = deviceDetailProvider(kDemoSerial);
        // A standing link isn't enough: the status and battery cards stay hidden until a status
        // has arrived, and the widgets must be collected after that.
        QTRY_VERIFY_WITH_TIMEOUT(detail.state().info && detail.state().info->status(), 5000);
        QVERIFY(find<QWidget>("statusCard")->isVisible());
        const QList<QPointer<QWidget>> before = touchable();
        // Two lists with the same null entry would compare equal, so each name has to be found
        // before the comparison below means anything.
        QVERIFY(!before.contains(nullptr));

        QPointer<QLabel> sn = find("snValue");
        QCOMPARE(sn->text(), kDemoSn);
        // A drag from 2 px inside the left edge to 2 px inside the right one, which selects text
        // as a technician would to copy it.
        QTest::mousePress(sn, Qt::LeftButton, {}, QPoint(2, sn->height() / 2));
        QTest::mouseMove(sn, QPoint(sn->width() - 2, sn->height() / 2));
        QTest::mouseRelease(sn, Qt::LeftButton, {}, QPoint(sn->width() - 2, sn->height() / 2));
        QVERIFY(sn->hasSelectedText());
        const QString selected = sn->selectedText();
        QVERIFY(!selected.isEmpty());
        int pushes = 0;
        Subscription count = detail.listen([&](const DeviceDetailState&, const DeviceDetailState&) { ++pushes; });
        // Ten pushes take about 10 s at this interval; the limit is twice that. The widgets must
        // then be the same objects, and the selection must have survived the label updates.
        QVERIFY(QTest::qWaitFor([&] { return pushes >= 10; }, 20000));
        QCOMPARE(touchable(), before);
        QVERIFY(sn);
        QCOMPARE(sn->selectedText(), selected);

        // A press held across a push still opens the confirmation.
        const int atPress = pushes;
        // The press lasts longer than the push interval, and the count below proves that a push
        // fell into it. If that push had replaced the button, the release would reach another
        // widget and no click would follow.
        pressLikeAHand(find<QPushButton>("rebootButton"), 1200);
        QVERIFY(pushes > atPress);
        QTRY_VERIFY(tab->actionsCard()->openDialog() && tab->actionsCard()->openDialog()->isVisible());
        AppDialog* d = tab->actionsCard()->openDialog();
        // The confirm buttons carry no icon.
        QVERIFY(d->findChild<QPushButton*>("confirmButton")->icon().isNull());
        QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!tab->actionsCard()->openDialog());
        QCOMPARE(touchable(), before);
        // Cancelling must leave the vehicle alone: no reboot was sent during the whole test.
        QCOMPARE(rig->sim->callsWithKey("shell reboot").size(), 0);
    }

    // A status belongs to its link: relinked after time away (how long plays
    // no part: the link's end is what counts), the tab shows no battery,
    // network or mileage of the link before until the new link's first push.
    void relinkShowsNoStatusOfTheLinkBefore() {
        SimVehicleSpec v = rig->vehicle();
        v.notifyIntervalMs = 1000;
        v.status = SimVehicle::defaultStatus();
        v.status["battery"] = 25;
        v.status["total_mileage_m"] = 4400;
        rig->sim->plug(v);
        // The pushed network type follows the vehicle's Wi-Fi: off, so 4G alone.
        rig->sim->settings(kDemoSerial)->preset("wifi", Json{{"connected", nullptr}});
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        showTab(kDemoSerial);
        // The label may not exist before the first status, so it is tested for null before its
        // text is read, here and in the later waits.
        QTRY_VERIFY_WITH_TIMEOUT(find("batteryValue") && find("batteryValue")->text() == "25%", 15000);
        QCOMPARE(value("networkItem"), QStringLiteral("4G"));

        rig->sim->unplug(kDemoSerial);
        rig->unlink();
        DeviceDetailNotifier& detail = deviceDetailProvider(kDemoSerial);
        // Checked without a wait: the end of the link has to drop the status at once while the
        // rest of the info stays.
        QVERIFY(detail.state().info && !detail.state().info->status());
        // The card may be removed or just hidden, both count. isVisibleTo(tab) asks about the card
        // within the tab, whether or not the window itself is on screen.
        QTRY_VERIFY(!find<QWidget>("statusCard") || !find<QWidget>("statusCard")->isVisibleTo(tab));

        // Back with other values; every state and every shown battery text until the first push is recorded.
        QStringList shown;
        QList<std::optional<qint64>> batteries;
        // Listens before the vehicle is plugged in again, so that even a brief return of the old
        // value is recorded. A state without a status goes in as nullopt, which keeps it apart
        // from a battery of 0.
        Subscription watch = detail.listen([&](const DeviceDetailState&, const DeviceDetailState& next) {
            batteries << (next.info && next.info->status() ? std::optional<qint64>(next.info->status()->battery) : std::nullopt);
            if (QLabel* b = find("batteryValue"); b && b->isVisibleTo(tab)) shown << b->text();
        });
        v.status["battery"] = 42;
        v.status["total_mileage_m"] = 5600;
        rig->sim->plug(v);
        rig->sim->settings(kDemoSerial)->preset("wifi", Json{{"connected", "Workshop-2G"}, {"cellular", false}});
        QVERIFY(rig->linkVehicle(kDemoSerial, kDemoCode, DeviceTcpState::connected));
        // The new link stands but has pushed nothing yet. This is the moment when a kept status of
        // the former link would show.
        QVERIFY(!detail.state().info || !detail.state().info->status());
        QVERIFY(!find<QWidget>("statusCard") || !find<QWidget>("statusCard")->isVisibleTo(tab));
        QTRY_VERIFY_WITH_TIMEOUT(find("batteryValue") && find("batteryValue")->isVisibleTo(tab) &&
                                     find("batteryValue")->text() == "42%", 5000);
        QCOMPARE(value("networkItem"), QStringLiteral("WiFi"));
        QCOMPARE(value("mileageItem"), QStringLiteral("5.6 km"));
        // The final 42% alone would not prove it: 25 must not have appeared in between, neither in
        // a state nor in the visible label.
        QVERIFY(!batteries.contains(std::optional<qint64>(25)));
        QVERIFY2(!shown.contains("25%"), qPrintable(shown.join(", ")));
    }

    void theActionsWrapWhenNarrow() {
        StagedDetail* staging = staged(kStaged);
        QVERIFY(staging);
        showTab(kStaged);
        staging->stage(DeviceDetailState::of(DeviceDetailInfo(identityOf(QStringLiteral("ZUV-X")))));
        // Counts rows by the distinct top edges of the three buttons, mapped to the tab so that
        // their direct parents play no part. Three equal tops make one row.
        const auto rows = [&] {
            QSet<int> tops;
            for (const char* name : {"rebootButton", "refreshButton", "factoryResetButton"})
                tops << find<QPushButton>(name)->mapTo(tab, QPoint(0, 0)).y();
            return tops.size();
        };
        // Layouts settle in the event loop, so both row counts are waited for rather than read
        // once.
        QTRY_COMPARE(rows(), 1);
        tab->resize(300, 900);
        QTRY_VERIFY(rows() > 1);
        for (const char* name : {"rebootButton", "refreshButton", "factoryResetButton"}) {
            // Wrapping alone isn't enough: each button has to lie wholly inside the tab, with none
            // running past its 300 px width.
            const QRect r(find<QPushButton>(name)->mapTo(tab, QPoint(0, 0)), find<QPushButton>(name)->size());
            QVERIFY2(tab->rect().contains(r), name);
        }
    }

    void refreshGoesThroughLoading() {
        plugPlain();
        QVERIFY(rig->scannedWith(kPlain));
        showTab(kPlain);
        DeviceDetailNotifier& d = deviceDetailProvider(kPlain);
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QList<DeviceDetailTab::Showing> seen;
        // Reads the tab from inside a listener, so the tab has to have handled the state by the
        // time this one is called.
        Subscription watch = d.listen([&](const DeviceDetailState&, const DeviceDetailState&) { seen << tab->showing(); });
        QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
        // The click has to switch to loading before it returns. On that rests this wait, which
        // would otherwise be met by the old info, and the first entry of seen.
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QCOMPARE(seen.first(), DeviceDetailTab::Showing::loading);
        QCOMPARE(seen.last(), DeviceDetailTab::Showing::info);
    }

    void rebootAndResetReachTheTabsSerial() {
        plugPlain();
        QVERIFY(rig->scannedWith(kPlain));
        showTab(kPlain);
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        // Collects the notices of the host that serves the tab: argument 0 is the text, argument 1
        // the kind.
        QSignalSpy notices(NoticeHost::of(tab), &NoticeHost::shown);

        AppDialog* d = openDialog("rebootButton");
        QVERIFY(d);
        QVERIFY(!d->closesOnOutsideClick());
        confirm(d);
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toString(), Translator().translate("deviceRebootSent"));
        QCOMPARE(notices[0][1].value<NoticeKind>(), NoticeKind::Warning);
        QCOMPARE(rig->sim->callsWithKey("shell reboot").size(), 1);
        // Compares the whole argument list, since "-s" with the serial is what aims the command at
        // this tab's vehicle when several are attached.
        QCOMPARE(rig->sim->callsWithKey("shell reboot")[0].args, (QStringList{"-s", kPlain, "shell", "reboot"}));

        // The vehicle goes away for its reboot and comes back.
        QTRY_VERIFY(!rig->sim->isPlugged(kPlain));
        // The reset needs a vehicle that is listed again, so the return is awaited before the next
        // dialog opens.
        QTRY_VERIFY_WITH_TIMEOUT(rig->sim->isPlugged(kPlain), 5000);
        d = openDialog("factoryResetButton");
        d->findChild<QLineEdit*>("resetInput")->setText(QStringLiteral("AIN")); // last 4 of the adb serial: "LAIN"
        QVERIFY(!d->findChild<QPushButton*>("confirmButton")->isEnabled());
        // Case doesn't matter, but the length does: the three characters of "AIN" left the button
        // disabled, while "lain" matches all four of "LAIN".
        d->findChild<QLineEdit*>("resetInput")->setText(QStringLiteral("lain"));
        confirm(d);
        QTRY_COMPARE(notices.count(), 2);
        QCOMPARE(notices[1][0].toString(), Translator().translate("deviceFactoryResetSent"));
        const QList<SimAdbCall> erases = rig->sim->callsWithKey("shell /usr/bin/brantivox_erase_userdata.sh");
        QCOMPARE(erases.size(), 1);
        QCOMPARE(erases[0].args, (QStringList{"-s", kPlain, "shell", "/usr/bin/brantivox_erase_userdata.sh"}));
    }

    void failuresShowTheErrorNotice() {
        plugPlain();
        QVERIFY(rig->scannedWith(kPlain));
        showTab(kPlain);
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QSignalSpy notices(NoticeHost::of(tab), &NoticeHost::shown);

        // The vehicle stays listed: after the watch of the list, not sent.
        ValueOverride<std::chrono::milliseconds> watch(DeviceCommands::timings().leaveWait, std::chrono::milliseconds(300));
        rig->sim->setAnswer("shell reboot", SimAdbAnswer::error("reboot: Operation not permitted\n"));
        confirm(openDialog("rebootButton"));
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toString(), Translator().translate("deviceRebootFailed"));
        QCOMPARE(notices[0][1].value<NoticeKind>(), NoticeKind::Error);

        // With the vehicle gone the tab still offers the reset. Confirming it has to end in the
        // error notice without an erase command reaching the simulator, as the count of 0 below
        // shows.
        rig->sim->unplug(kPlain);
        AppDialog* d = openDialog("factoryResetButton");
        d->findChild<QLineEdit*>("resetInput")->setText(QStringLiteral("LAIN"));
        confirm(d);
        QTRY_COMPARE(notices.count(), 2);
        QCOMPARE(notices[1][0].toString(), Translator().translate("deviceFactoryResetFailed"));
        QCOMPARE(rig->sim->callsWithKey("shell /usr/bin/brantivox_erase_userdata.sh").size(), 0);
    }

    void resetConfirmFollowsTheInput() {
        StagedDetail* staging = staged(kStaged);
        QVERIFY(staging);
        StagedDetail& detail = *staging;
        showTab(kStaged);
        // An sn shorter than four characters is used whole, so the suffix is "x9z", shown in
        // capitals.
        detail.stage(DeviceDetailState::of(DeviceDetailInfo(identityOf(QStringLiteral("x9z")))));
        AppDialog* d = openDialog("factoryResetButton");
        auto* input = d->findChild<QLineEdit*>("resetInput");
        auto* ok = d->findChild<QPushButton*>("confirmButton");
        auto* error = d->findChild<QLabel*>("resetError");
        QVERIFY(input->placeholderText().contains("X9Z"));
        QVERIFY(error->text().contains("X9Z"));
        QTRY_VERIFY(input->hasFocus());
        QVERIFY(!ok->isEnabled());
        QVERIFY(error->isHidden());
        // One text for the input, with what the confirm button and the error line have to do after
        // it.
        struct Step {
            const char* text;
            bool enabled;
            bool errorShown;
        };
        // Blanks around the text are dropped and case is ignored, so " x9z " passes. The match is
        // for the whole suffix: "x9" is too short and "X9Z1" too long. An empty input keeps the
        // button disabled but shows no error, since nothing wrong has been typed.
        for (const Step& s : {Step{"x", false, true}, Step{"x9", false, true}, Step{" x9z ", true, false},
                              Step{"X9Z1", false, true}, Step{"", false, false}, Step{"X9Z", true, false}}) {
            // setText emits textChanged before it returns, so the results can be read right after
            // it.
            input->setText(QString::fromLatin1(s.text));
            QCOMPARE(ok->isEnabled(), s.enabled);
            QCOMPARE(!error->isHidden(), s.errorShown);
        }
        QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        // The first dialog has to be gone before the second is asked for, as openDialog() would
        // otherwise return the old one.
        QTRY_VERIFY(!tab->actionsCard()->openDialog());

        // A vehicle that reported no sn: its adb serial gives the suffix.
        detail.stage(DeviceDetailState::of(DeviceDetailInfo()));
        d = openDialog("factoryResetButton");
        QVERIFY(d->findChild<QLineEdit*>("resetInput")->placeholderText().contains("TAGE"));
        d->findChild<QLineEdit*>("resetInput")->setText(QStringLiteral("tage"));
        QVERIFY(d->findChild<QPushButton*>("confirmButton")->isEnabled());
        QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!tab->actionsCard()->openDialog());
        QCOMPARE(rig->sim->callsWithKey("shell /usr/bin/brantivox_erase_userdata.sh").size(), 0);
    }

    // A vehicle's text that looks like markup: the tab and the reset dialog
    // show it as written, the suffix to type included.
    void vehicleTextIsShownAsWritten() {
        StagedDetail* staging = staged(kStaged);
        QVERIFY(staging);
        showTab(kStaged);
        // The last four characters are "X<b>", so the markup falls into the suffix as well. Read
        // as rich text the tag would vanish and the technician would be told to type just "X".
        const QString sn = QStringLiteral("ZUV-DEMO0000") + QString::fromLatin1("X<b>");
        staging->stage(DeviceDetailState::of(DeviceDetailInfo(identityOf(sn, QStringLiteral("S1 <i>Pro</i>"), QStringLiteral("2.3.1")))));
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QStringList drawn = labelsNotAsWritten(tab);
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join("; ")));
        AppDialog* d = openDialog("factoryResetButton");
        QVERIFY(d);
        auto* input = d->findChild<QLineEdit*>("resetInput");
        QVERIFY(input->placeholderText().contains("X<B>"));
        // A wrong input brings up the error line, which repeats the suffix in capitals and is a
        // second place where it could be drawn as markup.
        input->setText(QStringLiteral("X"));
        auto* error = d->findChild<QLabel*>("resetError");
        QVERIFY(!error->isHidden());
        QVERIFY(error->text().contains("X<B>"));
        QCOMPARE(drawnText(error), error->text());
        drawn = labelsNotAsWritten(d);
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join("; ")));
        input->setText(QStringLiteral("x<b>"));
        QVERIFY(d->findChild<QPushButton*>("confirmButton")->isEnabled());
        QTest::mouseClick(d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!tab->actionsCard()->openDialog());
    }

    void noNoticeOnceTheTabIsGone() {
        plugPlain();
        QVERIFY(rig->scannedWith(kPlain));
        SimAdbAnswer slow = SimAdbAnswer::text("");
        // The delay keeps the command running long enough for the tab to be hidden, and later
        // destroyed, before the answer comes.
        slow.delayMs = 400;
        rig->sim->setAnswer("shell reboot", slow);

        // Hidden (another tab chosen) while the command runs: no notice.
        showTab(kPlain);
        QTRY_COMPARE(tab->showing(), DeviceDetailTab::Showing::info);
        QSignalSpy notices(NoticeHost::of(tab), &NoticeHost::shown);
        confirm(openDialog("rebootButton"));
        // Waits until the command has reached the simulator, so that the tab is hidden during the
        // command and not before it.
        QTRY_COMPARE(rig->sim->callsWithKey("shell reboot").size(), 1);
        tab->hide();
        QTRY_VERIFY(rig->sim->callsWithKey("shell reboot")[0].endedMs.has_value());
        // The answer has ended but a notice could still follow from the event loop, so it gets
        // another 200 ms to appear.
        QTest::qWait(200);
        QCOMPARE(notices.count(), 0);

        // Destroyed while it runs: nothing either, and nothing breaks.
        tab->show();
        confirm(openDialog("rebootButton"));
        QTRY_COMPARE(rig->sim->callsWithKey("shell reboot").size(), 2);
        // Deleting a child takes it off its parent's list, so the window won't delete it again.
        // The command goes on without the tab, and its end must not touch the destroyed widget.
        delete tab;
        tab = nullptr;
        QTRY_VERIFY(rig->sim->callsWithKey("shell reboot")[1].endedMs.has_value());
        QTest::qWait(200);
        QCOMPARE(notices.count(), 0);
    }
};

// Creates the QApplication that widgets need and runs the tests. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDeviceDetailTab)
#include "tst_DeviceDetailTab.moc"
