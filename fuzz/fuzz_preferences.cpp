// Feeds arbitrary text as the preferences file (the INI file of
// SettingsPreferences, typed groups and all) and runs every reader of a stored
// value: the time and version of a skipped update, the saved language, the
// pending foot extension and the dealer environment. The file is anyone's to
// edit: no reader may throw or overflow, the skip is quiet exactly for the 7
// days after its time, a pending distance stays within 0..20, the environment
// is one of the three, and no text is longer than the file.
#include "FuzzSupport.h"
#include "cloud/AppUpdateService.h"
#include "cloud/AuthTypes.h"
#include "core/Locale.h"
#include "core/Preferences.h"
#include "core/SimpleLogger.h"
#include "settings/kelvarr/KelvarrSettingsPageState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using fuzzsupport::check;
using fuzzsupport::fault;

const QStringList kKeys = {
    "auth_user_id", "auth_user_email", "auth_user_name", "auth_user_company", "auth_dealer_env", "auth_use_prod_env",
    "dapp_device_unique_did", "app_locale", "app_locale_user_selected", "app_update_skipped_version",
    "app_update_skipped_at", "device_last_sn_suffix4", KelvarrSettingsPageState::pendingKey,
    KelvarrSettingsPageState::legacyPendingSerialKey};

// A private root (mode 0700, ours), removed at exit.
const QString& root() {
    static const QString folder = [] {
        const QString path = fuzzsupport::makePrivateFolder(QStringLiteral("fuzz-prefs-"));
        std::atexit([] { QDir(root()).removeRecursively(); });
        return path;
    }();
    return folder;
}

qsizetype g_inputSize = 0;
void bounded(const QString& text) { check(text.size() <= g_inputSize, "a text longer than the file"); }

void readAll(const std::shared_ptr<SettingsPreferences>& prefs) {
    for (const QString& key : kKeys) {
        if (const auto text = prefs->getString(key)) bounded(*text);
        (void)prefs->getInt(key);
        (void)prefs->getBool(key);
        (void)prefs->contains(key);
    }

    // Quiet while less than 7 days have passed from the skip to now, whatever the numbers.
    const std::optional<qint64> skippedAt = prefs->getInt(QStringLiteral("app_update_skipped_at"));
    for (const qint64 now : {qint64(1700000000000000LL), qint64(0), std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()}) {
        const bool quiet = isSkipStillActive(skippedAt, now);
        const bool expected = skippedAt && __int128(now) - __int128(*skippedAt) * 1000 < __int128(604800000000LL);
        check(quiet == expected, "a skip quiet when it should not be, or the other way round");
    }

    Preferences::setInstance(prefs);
    if (const std::optional<AppLocale> locale = savedLocale()) {
        bounded(locale->language);
        bounded(locale->country);
    }
    Preferences::setInstance(nullptr);

    // The pending distance, for the vehicle the file names and for another one.
    QStringList serials{QStringLiteral("ZUV-0001")};
    if (const auto text = prefs->getString(KelvarrSettingsPageState::pendingKey))
        if (const auto pending = KelvarrSettingsPageState::readPending(*text)) serials.append(pending->serial);
    if (const auto savedOn = prefs->getString(KelvarrSettingsPageState::legacyPendingSerialKey)) serials.append(*savedOn);
    for (const QString& serial : std::as_const(serials))
        if (const std::optional<qint64> d = KelvarrSettingsPageState::pendingFor(*prefs, serial))
            check(*d >= 0 && *d <= 20, "a pending foot extension outside 0..20");

    if (const std::optional<qint64> index = prefs->getInt(QStringLiteral("auth_dealer_env"))) {
        const DealerEnvType env = dealerEnvFromIndex(*index);
        check(env == DealerEnvType::test || env == DealerEnvType::gray || env == DealerEnvType::prod,
              "an environment that is none of the three");
        (void)dealerEnvText(env);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The readers' warnings about a broken value would flood the run's output.
    SimpleLogger::setConsoleSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_inputSize = qsizetype(size);
    // QSettings keeps what it read of a file until its time or size changes:
    // each input's file gets a time of its own. (A file name per input would
    // grow that cache, and make every input a leak check.)
    static qint64 count = 0;
    const QString path = QDir(root()).filePath(QStringLiteral("prefs.ini"));
    {
        QFile f(path);
        // Written over and cut to size: truncating at the open is slow on some file systems.
        if (!f.open(QIODevice::ReadWrite) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size) ||
            !f.resize(qint64(size)) ||
            !f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++count), QFileDevice::FileModificationTime))
            fault(QStringLiteral("cannot write the preferences file"));
    }
    try {
        readAll(std::make_shared<SettingsPreferences>(path));
    } catch (const std::exception& e) {
        fault(QStringLiteral("a reader threw: ") + QString::fromUtf8(e.what()));
    }
    return 0;
}
