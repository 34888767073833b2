#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <utility>

class QWidget;

// The Wi-Fi tab's dialogs, modal over the tab in the tool's dialog frame; a
// click beside one leaves it without a result.

// The password as typed (not trimmed, possibly empty); none when left.
QCoro::Task<std::optional<QString>> showWifiPasswordDialog(QWidget* parent, QString ssid);
// (trimmed SSID, password as typed); none when left. Join does nothing while
// the SSID is blank, and Enter submits nothing.
QCoro::Task<std::optional<std::pair<QString, QString>>> showManualConnectDialog(QWidget* parent);
// true only through the red Remove button.
QCoro::Task<bool> confirmDeleteWifi(QWidget* parent, QString ssid);
