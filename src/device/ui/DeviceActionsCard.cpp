/*
 * Offers reboot, refresh and factory reset for one vehicle and carries each through to its result.
 * Refresh reloads the vehicle's detail notifier at once. The other two are coroutines: they note
 * the vehicle's connection, show a dialog, wait for the answer, send the command through
 * DeviceCommands and report the outcome as a toast. The card may be gone after either wait, so a
 * QPointer to it is checked before it is used again. Noting the connection has to come before the
 * dialog, or the answer could apply to a different vehicle.
 */
#include "device/ui/DeviceActionsCard.h"

#include "TranslationKeys.h"
#include "core/GuardedTask.h"
#include "core/Locale.h"
#include "core/ui/AppDialog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/FlowLayout.h"
#include "core/ui/Notices.h"
#include "device/DeviceCommands.h"
#include "device/DeviceDetailNotifier.h"
#include "device/DeviceDisplay.h"
#include "device/ui/DeviceActionButton.h"
#include "device/ui/DeviceStyle.h"
#include "settings/common/ui/SettingsViews.h"
#include "vehicle/AdbClient.h"
#include "vehicle/ConnectionNotifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Read anew at each use, so a text made after a language change is in the new language.
const Translator& texts() { return translatorProvider().state(); }

QPushButton* cancelButton(QWidget* parent) {
    auto* b = appwidgets::pushButton(tk::cancel(texts()), parent);
    b->setObjectName(QStringLiteral("cancelButton"));
    return b;
}

// The link's connection when the link is this card's vehicle (a twin or the
// vehicle replugged is then not it); without a link, the serial alone.
DeviceInstance linkedVehicle(const QString& serial) {
    const std::optional<DeviceInstance>& linked = connectionProvider().instance();
    if (linked && linked->serial == serial) return *linked;
    return DeviceInstance{serial, std::nullopt};
}

} // namespace

DeviceActionsCard::DeviceActionsCard(QString serial, QWidget* parent) : QWidget(parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("actionsCard"));
    // Wraps when narrow, 12 apart and 8 between rows.
    auto* row = new FlowLayout(this, 12, 8);
    row->setContentsMargins(0, 0, 0, 0);
    // Wraps a member coroutine as a click handler. The name is kept as a bare pointer until the
    // click, so it has to be a string literal or something else that lives as long as the button.
    const auto start = [this](const char* what, auto step) {
        return [this, what, step] { startGuarded(QString::fromLatin1(what), (this->*step)()); };
    };
    _reboot = new DeviceActionButton(QString(), IconName::Restart, QColor::fromRgba(devicestyle::orange),
                                     start("DeviceActionsCard::confirmReboot", &DeviceActionsCard::confirmReboot), this);
    _reboot->setObjectName(QStringLiteral("rebootButton"));
    _refresh = new DeviceActionButton(QString(), IconName::Refresh, QColor::fromRgba(devicestyle::blue),
                                      [this] { refresh(); }, this);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    _reset = new DeviceActionButton(QString(), IconName::Warning, QColor::fromRgba(devicestyle::red),
                                    start("DeviceActionsCard::confirmFactoryReset", &DeviceActionsCard::confirmFactoryReset), this);
    _reset->setObjectName(QStringLiteral("factoryResetButton"));
    row->addWidget(_reboot);
    row->addWidget(_refresh);
    row->addWidget(_reset);
    // The buttons are made with empty labels and get their texts here; all three must exist by
    // now, since retranslate() uses each without a check.
    retranslate();
}

void DeviceActionsCard::retranslate() {
    _reboot->setLabel(tk::deviceReboot(texts()));
    _refresh->setLabel(tk::deviceRefresh(texts()));
    _reset->setLabel(tk::deviceFactoryReset(texts()));
}

// Passes no identity, so load() takes the current device's.
void DeviceActionsCard::refresh() {
    startGuarded(QStringLiteral("DeviceDetailNotifier::load"), deviceDetailProvider(_serial).load());
}

void DeviceActionsCard::report(QPointer<DeviceActionsCard> self, bool sent, const QString& sentText,
                               const QString& failedText) {
    // The command may finish long after the click. A card that is destroyed or hidden by then
    // shows nothing, whatever the outcome.
    if (!self || !self->isVisible()) return;
    if (sent)
        showWarningToast(self, sentText);
    else
        showErrorToast(self, failedText);
}

QCoro::Task<void> DeviceActionsCard::confirmReboot() {
    QPointer<DeviceActionsCard> self(this);
    // The connection the question is about: a twin or a replugged vehicle
    // in its place by the time of the answer gets nothing.
    const DeviceInstance vehicle = linkedVehicle(_serial);
    const Translator& t = texts();
    auto* ok = appwidgets::filledButton(std::nullopt, tk::deviceRebootConfirm(t), QColor::fromRgba(devicestyle::orange),
                                        Qt::white);
    ok->setObjectName(QStringLiteral("confirmButton"));
    auto* cancel = cancelButton(nullptr);
    auto* dialog = new AppDialog(this, AppDialog::titleText(tk::deviceRebootConfirmTitle(t)),
                                 AppDialog::contentText(tk::deviceRebootConfirmDesc(t)), {cancel, ok});
    dialog->setObjectName(QStringLiteral("rebootDialog"));
    // The buttons only end the dialog with a result; the command itself is sent further down,
    // after the wait.
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    _dialog = dialog;
    const int result = co_await showAppDialog(dialog);
    // self is tested first: when the card is gone, nothing is sent even if the dialog was
    // accepted. Closing the dialog in any way other than accepting it also ends here.
    if (!self || result != QDialog::Accepted) co_return;
    // A named local lives in the coroutine's frame, so the object outlasts the wait for reboot(),
    // which works on it.
    DeviceCommands commands(AdbClient::instance());
    const bool sent = co_await commands.reboot(vehicle);
    // The card may have gone during the command, so self can be null here; report() checks for
    // that. The texts are fetched again because the language may have changed while waiting.
    report(self, sent, tk::deviceRebootSent(texts()), tk::deviceRebootFailed(texts()));
}

QCoro::Task<void> DeviceActionsCard::confirmFactoryReset() {
    QPointer<DeviceActionsCard> self(this);
    // Fixed before the dialog opens, as for the reboot, so the erase can only go to the connection
    // that was linked when the question was asked.
    const DeviceInstance vehicle = linkedVehicle(_serial);
    const Translator& t = texts();
    // Worked out once and used for the hint, the error text and the check, so that they agree. An
    // empty _sn makes it fall back on the adb serial.
    const QString suffix = DeviceDisplay::factoryResetSuffix(_sn, _serial);
    const QColor red = QColor::fromRgba(devicestyle::red);

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(appwidgets::iconLabel(IconName::Warning, red, 22, title));
    auto* titleText = appwidgets::plainLabel(tk::deviceFactoryResetConfirmTitle(t), title);
    titleText->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(red.name()));
    titleRow->addWidget(titleText, 1);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(AppDialog::contentText(tk::deviceFactoryResetWillClear(t)));
    auto* items = new QWidget(content);
    items->setObjectName(QStringLiteral("clearItems"));
    items->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so the background applies to this box and is not taken over
    // by the labels inside; it has to match the object name set above.
    items->setStyleSheet(QStringLiteral("#clearItems { background: %1; border-radius: 8px; }").arg(QColor::fromRgba(appcolors::lightGrey).name()));
    auto* itemCol = new QVBoxLayout(items);
    itemCol->setContentsMargins(10, 8, 10, 8);
    itemCol->setSpacing(4);
    // The translation holds the whole list in one string: "a|b|c" gives three rows, each with its
    // own icon.
    for (const QString& item : tk::deviceFactoryResetClearItems(t).split(QLatin1Char('|'))) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(appwidgets::iconLabel(IconName::Close, QColor::fromRgba(appcolors::secondaryText), 12, items));
        auto* l = appwidgets::plainLabel(item, items);
        l->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QColor::fromRgba(appcolors::darkGrey).name()));
        line->addWidget(l, 1);
        itemCol->addLayout(line);
    }
    col->addWidget(items);
    col->addWidget(settingsui::noteBox(IconName::CheckCircle, QColor::fromRgba(devicestyle::green), tk::deviceFactoryResetRetained(t),
                           QStringLiteral("retainedBox"), content));
    col->addWidget(settingsui::noteBox(IconName::Warning, QColor::fromRgba(devicestyle::orange), tk::deviceFactoryResetWarning(t),
                           QStringLiteral("warningBox"), content));
    auto* inputLabel = appwidgets::plainLabel(tk::deviceFactoryResetInputLabel(t), content);
    inputLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    col->addWidget(inputLabel);
    auto* input = new QLineEdit(content);
    input->setObjectName(QStringLiteral("resetInput"));
    input->setPlaceholderText(tk::deviceFactoryResetInputHint(t).replace(QStringLiteral("{snSuffix}"), suffix));
    input->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px 8px; }"
                                        "QLineEdit:focus { border: 2px solid %2; }")
                             .arg(QColor::fromRgba(appcolors::border).name(), red.name()));
    col->addWidget(input);
    auto* error = appwidgets::plainLabel(
        tk::deviceFactoryResetInputError(t).replace(QStringLiteral("{snSuffix}"), suffix), content);
    error->setObjectName(QStringLiteral("resetError"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(red.name()));
    error->hide();
    col->addWidget(error);

    auto* ok = appwidgets::filledButton(std::nullopt, tk::deviceFactoryResetConfirmBtn(t), red, Qt::white);
    ok->setObjectName(QStringLiteral("confirmButton"));
    // textChanged does not fire for the initial empty field, so the button has to start disabled.
    ok->setEnabled(false);
    auto* cancel = cancelButton(nullptr);
    auto* dialog = new AppDialog(this, title, content, {cancel, ok});
    dialog->setObjectName(QStringLiteral("factoryResetDialog"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // With the suffix "1A2B", typing "1a" shows the error and keeps the button off, "1a2b" hides
    // the error and enables it, and clearing the field turns both off. An empty suffix never
    // matches, so the reset then cannot be confirmed.
    connect(input, &QLineEdit::textChanged, dialog, [ok, error, suffix](const QString& text) {
        const bool matches = DeviceDisplay::factoryResetInputMatches(text, suffix);
        ok->setEnabled(matches);
        error->setVisible(!text.isEmpty() && !matches);
    });
    // Runs from the event loop, once the code below has gone on to show the dialog. With the field
    // as context object, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, input, [input] { input->setFocus(); });
    _dialog = dialog;
    const int result = co_await showAppDialog(dialog);
    if (!self || result != QDialog::Accepted) co_return;
    DeviceCommands commands(AdbClient::instance());
    // Uses the connection noted at the start, not whatever is linked now. As with the reboot,
    // false leads to the failure toast.
    const bool sent = co_await commands.factoryReset(vehicle);
    report(self, sent, tk::deviceFactoryResetSent(texts()), tk::deviceFactoryResetFailed(texts()));
}
