#pragma once

#include "ota/OtaFlashNotifier.h"

// The single steps of a flash, which in the tool only its sequence runs:
// for the tests of one step and the benchmark of the copy. Each runs the
// notifier's own member.
struct OtaFlashSteps {
    static QCoro::Task<bool> resolveTargetSerial(OtaFlashNotifier& n) { return n.resolveTargetSerial(); }
    static QCoro::Task<std::optional<QString>> extractPackage(OtaFlashNotifier& n, QString packagePath) {
        return n.extractPackage(std::move(packagePath));
    }
    static QCoro::Task<bool> pushImage(OtaFlashNotifier& n, QString imagePath) {
        return n.pushImage(std::move(imagePath));
    }
    static QCoro::Task<bool> updateEcu(OtaFlashNotifier& n) { return n.updateEcu(); }
    static std::optional<QString> findEcuImage(const QString& folder) { return OtaFlashNotifier::findEcuImage(folder); }
    static QCoro::Task<bool> startEcuOta(OtaFlashNotifier& n, QString vehiclePath) {
        return n.startEcuOta(std::move(vehiclePath));
    }
    static QCoro::Task<bool> pollEcuStatus(OtaFlashNotifier& n) { return n.pollEcuStatus(); }
    static void onFlashSuccess(OtaFlashNotifier& n) { n.onFlashSuccess(); }
    static QCoro::Task<void> reportSuccess(OtaFlashNotifier& n) { return n.reportSuccess(); }
    static void cleanupTempDir(OtaFlashNotifier& n) { n.cleanupTempDir(); }
};
