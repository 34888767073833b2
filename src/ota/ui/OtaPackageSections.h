#pragma once

#include "ota/OtaLocalPackage.h"
#include "ota/OtaManagerState.h"
#include "ota/OtaRemotePackage.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class OtaPageState;
class QWidget;

// The firmware page's cloud side: the check section with its messages,
// download progress and buttons, the cloud cards, and the dialogs that the
// cards and the local package cards open. page is the firmware page (the
// dialogs' parent); every step checks that it and its state are still there.

// The check section for the manager's present state.
QWidget* buildCheckSection(OtaPageState& state, const OtaManagerState& manager, QWidget* page);
// What the section's make-up depends on: while it stays the same, the section
// is updated in place (updateCheckSection) and its buttons stay under the pointer.
QString checkSectionKey(const OtaPageState& state, const OtaManagerState& manager);
// The texts, the progress and the check button of a section built for the same key.
void updateCheckSection(QWidget* section, const OtaManagerState& manager);
// The cloud card of one package.
QWidget* buildRemoteCard(OtaPageState& state, const OtaRemotePackagePtr& package, QWidget* page);

// The package's details; closed also by a click outside it.
QCoro::Task<void> showPackageDetails(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaRemotePackagePtr package);
// Asks before a download, warning when the store is full; the download starts detached.
QCoro::Task<void> confirmDownload(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaRemotePackagePtr package);
// Asks before a local package is deleted.
QCoro::Task<void> confirmDelete(QPointer<QWidget> page, QPointer<OtaPageState> state, OtaLocalPackage package);

// The card version text ("v" added unless one leads) and the release time
// ("otaUnknownTime" below 1 s).
QString remoteCardVersion(const OtaRemotePackage& package);
QString releaseTimeText(qint64 updateTime, const QString& format);
