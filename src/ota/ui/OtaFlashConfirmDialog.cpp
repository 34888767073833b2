/*
 * Asks for consent before a flash and withdraws the question when the vehicle goes away. ask()
 * builds the dialog with the current device's version, attaches watchers that reject it, waits for
 * the answer and then checks the page once more. The constructor compares the package's version
 * with the vehicle's, and that result decides the title, the warning box and the confirm button.
 * The builders are static and run before the dialog's own members exist, so the buttons are picked
 * up afterwards by object name.
 */
#include "ota/ui/OtaFlashConfirmDialog.h"

#include "TranslationKeys.h"
#include "core/Locale.h"
#include "ota/OtaPageState.h"
#include "ota/OtaStorage.h"
#include "ota/ui/OtaStyle.h"
#include "vehicle/AdbScanner.h"
#include "vehicle/ConnectionNotifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace otastyle;

namespace {
const Translator& texts() { return translatorProvider().state(); }

QString packageVersionOf(const OtaLocalPackage& package) { return otaversion::normalized(OtaStorage::versionOf(package)); }
} // namespace

// The base class is constructed before _downgrade, so the builders get the comparison evaluated
// afresh instead of reading the member. The arguments are copied, not moved, because several of
// these expressions read them.
OtaFlashConfirmDialog::OtaFlashConfirmDialog(QWidget* parent, QString serial, OtaLocalPackage package, QString vehicleVersion)
    : AppDialog(parent, makeTitle(otaversion::isDowngrade(vehicleVersion, OtaStorage::versionOf(package))),
                makeContent(serial, package, vehicleVersion, otaversion::isDowngrade(vehicleVersion, OtaStorage::versionOf(package))),
                makeActions(otaversion::isDowngrade(vehicleVersion, OtaStorage::versionOf(package)))),
      _serial(serial), _downgrade(otaversion::isDowngrade(vehicleVersion, OtaStorage::versionOf(package))) {
    setObjectName(QStringLiteral("otaFlashConfirmDialog"));
    // Both lookups depend on the names set in makeActions. A name changed in one place only would
    // give a null pointer here and leave that button without effect.
    _confirm = findChild<QPushButton*>(QStringLiteral("confirmButton"));
    QPushButton* cancel = findChild<QPushButton*>(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

QWidget* OtaFlashConfirmDialog::makeTitle(bool downgrade) {
    QLabel* title = AppDialog::titleText(downgrade ? tk::otaDowngradeTitle(texts()) : tk::otaFlashConfirmTitle(texts()));
    title->setObjectName(QStringLiteral("confirmTitle"));
    // Appended to the existing style, so whatever titleText set besides the colour is kept.
    if (downgrade) title->setStyleSheet(title->styleSheet() + QStringLiteral(" color: %1;").arg(color(red).name()));
    return title;
}

QWidget* OtaFlashConfirmDialog::makeContent(const QString& serial, const OtaLocalPackage& package,
                                            const QString& vehicleVersion, bool downgrade) {
    const Translator& t = texts();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    if (downgrade) {
        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("downgradeBox"));
        const QColor tone = color(red);
        box->setStyleSheet(QStringLiteral("#downgradeBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(rgba(tone, 0.08), rgba(tone, 0.45)));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(8);
        row->addWidget(icon(IconName::Warning, tone, 20, box), 0, Qt::AlignTop);
        // From here to the end of the block this layout hides the texts() function, so
        // translations must go through t.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(plainText(tk::otaDowngradeWarningTitle(t), QStringLiteral("font-weight: bold; color: %1;").arg(tone.darker(120).name()), box));
        // Both versions pass through the same normalization, so the technician compares them in
        // one form.
        QLabel* msg = plainText(tk::otaDowngradeWarningMsg(t)
                                    .replace(QStringLiteral("{pkgVer}"), packageVersionOf(package))
                                    .replace(QStringLiteral("{currentVer}"), otaversion::normalized(vehicleVersion)),
                                QStringLiteral("font-size: 12px; color: %1;").arg(tone.darker(130).name()), box);
        msg->setObjectName(QStringLiteral("downgradeText"));
        msg->setWordWrap(true);
        texts->addWidget(msg);
        row->addLayout(texts, 1);
        col->addWidget(box);
    }
    QLabel* target = plainText(tk::otaFlashMsg(t).replace(QStringLiteral("{sn}"), serial), QStringLiteral("font-size: 14px;"), content);
    target->setObjectName(QStringLiteral("flashTarget"));
    target->setWordWrap(true);
    col->addWidget(target);
    QLabel* pkg = elidedText(QStringLiteral("  ") + localizeOtaLabel(package.displayLabel(), t) + QStringLiteral("  (") + package.sizeText() +
                                 QStringLiteral(")"),
                             QStringLiteral("font-size: 14px; font-weight: 600;"), content);
    pkg->setObjectName(QStringLiteral("flashPackage"));
    col->addWidget(pkg);
    col->addWidget(noteBox(IconName::Warning, color(orange), tk::otaFlashUsbWarning(t), QStringLiteral("usbNotice"), content));
    return content;
}

// A downgrade changes only the icon, wording and colours. Both variants carry the same object
// name, so the constructor connects either one in the same way and a downgrade can still be
// confirmed.
QList<QPushButton*> OtaFlashConfirmDialog::makeActions(bool downgrade) {
    const Translator& t = texts();
    auto* cancel = new QPushButton(buttonText(tk::cancel(t)));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* confirm = downgrade ? filledButton(IconName::Warning, tk::otaForceDowngrade(t), color(red), Qt::white)
                                     : filledButton(IconName::Rocket, tk::otaStartFlash(t), color(amber), color(dark));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    return {cancel, confirm};
}

// The strings and the package are taken by value because the coroutine outlives the call that
// started it. The parent and the page are guarded pointers, since either may be destroyed while
// the dialog is open.
QCoro::Task<bool> OtaFlashConfirmDialog::ask(QPointer<QWidget> parent, QPointer<OtaPageState> page, QString serial,
                                              OtaLocalPackage package) {
    if (!parent || !page) co_return false;
    auto* dialog = new OtaFlashConfirmDialog(parent, serial, package, currentDeviceProvider().state().version);
    QPointer<OtaFlashConfirmDialog> weak(dialog);
    // The dialog is the context object, so the connection ends with it. A change that arrives
    // while the dialog is not visible is ignored here and left to the check after the wait.
    QObject::connect(page, &OtaPageState::changed, dialog, [weak, page, serial] {
        if (weak && weak->isVisible() && page && !page->stillOnPage(serial)) weak->reject();
    });
    // The device list sees an unplug before the link gives up on the vehicle.
    // The link's connection when there is one: its twin, or the vehicle
    // plugged anew, under the same serial is not the vehicle asked about.
    const std::optional<QString> adbSerial = selectedDeviceSerialProvider().state();
    const std::optional<DeviceInstance> linked = connectionProvider().instance();
    // Declared outside the if so that it lives until the coroutine ends; inside the block it would
    // be destroyed before the dialog is even shown.
    Subscription listed;
    // Without a selected serial there is nothing to look for in the device list, and only the page
    // watcher can close the dialog.
    if (adbSerial && !adbSerial->isEmpty()) {
        // If the selected serial is "A1" and the connection is also "A1", the connection's own
        // instance is used. If the connection is "B2" or absent, the instance is made from "A1"
        // alone.
        const DeviceInstance asked =
            linked && linked->serial == *adbSerial ? *linked : DeviceInstance{*adbSerial, std::nullopt};
        listed = adbScannerProvider().listen([weak, asked](const QList<AdbDevice>&, const QList<AdbDevice>& now) {
            const bool there = VehicleTarget::present(now, asked, VehicleTarget::Presence::online);
            if (!there && weak && weak->isVisible()) weak->reject();
        });
    }
    // The raw dialog pointer is not used after this wait; the watchers go through the guarded one.
    const int result = co_await showAppDialog(dialog);
    // Accepting is not enough: if the page was destroyed or left the vehicle in the meantime, the
    // answer is still false.
    co_return result == QDialog::Accepted && page && page->stillOnPage(serial);
}
