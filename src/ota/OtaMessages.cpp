/*
 * Turns message codes such as "__progress__|3.5|80.0" into text of the current language.
 * translateOtaMessage looks the code up in four tables, and fill puts the arguments into the
 * translated sentence by position. States and logs can therefore keep codes and still follow a
 * change of language, as translation happens at each call. A new code needs a row here, or it
 * reaches the screen as it is.
 */
#include "ota/OtaMessages.h"

#include "core/Locale.h"
#include "core/Translator.h"

#include <array>
#include <initializer_list>

namespace {

// One known code: its name, its translation key and the placeholders its
// arguments fill, in argument order. Codes without placeholders match only
// exactly; the others match their name followed by "|".
struct MessageRow {
    const char* code;
    const char* key;
    // The order is part of the contract with the sender: the first name takes the text after the
    // first "|", the second the text after the next. Each name must equal the one in braces in the
    // translation.
    std::initializer_list<const char*> placeholders;
};

// Download and check codes of the package manager.
const MessageRow kDownloadRows[] = {
    {"__checking__", "otaChecking", {}},
    {"__no_updates__", "otaNoUpdates", {}},
    {"__no_new_version__", "otaNoNewVersion", {}},
    {"__cancelled__", "otaDownloadCancelled", {}},
    {"__new_version__", "otaNewVersionFound", {"version", "size"}},
    {"__downloading__", "otaDownloading", {"version"}},
    {"__progress__", "otaDownloadProgress", {"received", "total"}},
    {"__done__", "otaDownloadDone", {"version"}},
    {"__check_failed__", "otaCheckFailed", {"error"}},
    {"__ota_err_download__", "otaErrDownload", {}},
    {"__ota_err_file_type__", "otaErrFileType", {"name"}},
};

// Stage messages of a flash.
const MessageRow kStageRows[] = {
    {"__ota_extracting__", "otaMsgExtracting", {}},
    {"__ota_extracting_nested__", "otaMsgExtractingNested", {}},
    {"__ota_pushing__", "otaMsgPushing", {}},
    {"__ota_verifying__", "otaMsgVerifying", {}},
    {"__ota_installing__", "otaMsgInstalling", {}},
    {"__ota_success_reauth__", "otaMsgSuccessReauth", {}},
    {"__ota_ecu_pushing__", "otaMsgEcuPushing", {}},
    {"__ota_ecu_installing__", "otaMsgEcuInstalling", {}},
};

// Why a flash failed. The controller's detail is for the log, not the screen.
const MessageRow kErrorRows[] = {
    {"__ota_err_sn_empty__", "otaErrSnEmpty", {}},
    {"__ota_err_file_not_found__", "otaErrFileNotFound", {"path"}},
    {"__ota_err_zip_corrupted__", "otaErrZipCorrupted", {}},
    {"__ota_err_no_img_in_zip__", "otaErrNoImgInZip", {}},
    {"__ota_err_extract__", "otaErrExtract", {"error"}},
    {"__ota_err_push_failed__", "otaErrPushFailed", {"exitCode"}},
    {"__ota_err_file_not_on_device__", "otaErrFileNotOnDevice", {}},
    {"__ota_err_engine_failed__", "otaErrEngineFailed", {"output"}},
    {"__ota_err_upgrade_timeout__", "otaErrUpgradeTimeout", {}},
    {"__ota_err_usb_disconnected__", "otaErrUsbDisconnected", {}},
    {"__ota_err_ecu__", "otaErrEcuFailed", {"detail"}},
};

// Lines of the on-screen flash log.
const MessageRow kLogRows[] = {
    {"__ota_log_start__", "otaLogStart", {"sn"}},
    {"__ota_log_firmware__", "otaLogFirmware", {"filename"}},
    {"__ota_log_uncaught__", "otaLogUncaught", {"error"}},
    {"__ota_log_zip_corrupted__", "otaLogZipCorrupted", {}},
    {"__ota_log_extract_error__", "otaLogExtractError", {"error"}},
    {"__ota_log_extract_done__", "otaLogExtractDone", {"ms"}},
    {"__ota_log_nested_done__", "otaLogNestedDone", {"ms"}},
    {"__ota_err_no_img_in_zip__", "otaErrNoImgInZip", {}},
    {"__ota_log_using_img__", "otaLogUsingImg", {"filename", "sizeMb"}},
    {"__ota_log_sn_mismatch_multi__", "otaLogSnMismatchMulti", {}},
    {"__ota_log_device_offline__", "otaLogDeviceOffline", {}},
    {"__ota_log_push_progress__", "otaLogPushProgress", {"pct"}},
    {"__ota_log_push_failed__", "otaLogPushFailed", {"exitCode"}},
    {"__ota_log_push_done__", "otaLogPushDone", {"sec"}},
    {"__ota_log_verify_failed__", "otaLogVerifyFailed", {}},
    {"__ota_log_verify_ok__", "otaLogVerifyOk", {"lsOut"}},
    {"__ota_log_verify_warn__", "otaLogVerifyWarn", {"error"}},
    {"__ota_log_engine_failed__", "otaLogEngineFailed", {}},
    {"__ota_log_upgrade_timeout__", "otaLogUpgradeTimeout", {}},
    {"__ota_log_upgrade_done_reboot__", "otaLogUpgradeDoneReboot", {}},
    {"__ota_log_ecu_found__", "otaLogEcuFound", {"filename", "sizeMb"}},
    {"__ota_log_ecu_push_done__", "otaLogEcuPushDone", {"sec"}},
    {"__ota_log_ecu_push_failed__", "otaLogEcuPushFailed", {"exitCode"}},
    {"__ota_log_ecu_failed__", "otaLogEcuFailed", {"detail"}},
    {"__ota_log_ecu_done__", "otaLogEcuDone", {}},
};

// Finds the row a code belongs to, or null. "__checking__" must match whole, so "__checking__|x"
// finds nothing, and "__done__" without an argument finds nothing either. The returned pointer
// stays valid, as the tables live for the whole run.
template <std::size_t N>
const MessageRow* findRow(const MessageRow (&rows)[N], const QString& code) {
    for (const MessageRow& row : rows) {
        const QLatin1StringView name(row.code);
        if (row.placeholders.size() == 0) {
            if (code == name) return &row;
        } else if (code.size() > name.size() && code.startsWith(name) && code[name.size()] == QLatin1Char('|')) {
            return &row;
        }
    }
    return nullptr;
}

// Fills "{name}" marks from the code's arguments. "__new_version__|V1.3|" yields the parts name,
// "V1.3" and "", so the version is V1.3 and the empty size becomes the words for an unknown size.
QString fill(const MessageRow& row, const QString& code, const Translator& translator) {
    QString text = translator.translate(QString::fromLatin1(row.key));
    // Empty parts are kept, so a missing middle argument does not shift the later ones. A "|"
    // inside an argument splits it, and surplus parts are dropped; senders must replace it
    // beforehand.
    const QStringList parts = code.split(QLatin1Char('|'));
    const bool progress = qstrcmp(row.code, "__progress__") == 0;
    const bool newVersion = qstrcmp(row.code, "__new_version__") == 0;
    // Part 0 is the code's own name, so arguments begin at 1.
    qsizetype index = 1;
    for (const char* placeholder : row.placeholders) {
        // A missing argument becomes empty text, but "?" for progress: "__progress__|3.5" shows
        // 3.5 of "?".
        QString value = index < parts.size() ? parts[index] : (progress ? QStringLiteral("?") : QString());
        if (newVersion && index == 2 && value.isEmpty()) value = translator.translate(QStringLiteral("otaUnknownSize"));
        text.replace(QLatin1Char('{') + QLatin1StringView(placeholder) + QLatin1Char('}'), value);
        ++index;
    }
    return text;
}

} // namespace

QString translateOtaMessage(const QString& code) {
    // Plain text, such as a raw error, passes through without a lookup.
    if (!code.startsWith(QLatin1String("__"))) return code;
    const MessageRow* row = findRow(kDownloadRows, code);
    if (!row) row = findRow(kStageRows, code);
    if (!row) row = findRow(kErrorRows, code);
    // Tables are tried in turn and the first hit wins. "__ota_err_no_img_in_zip__" stands in both
    // the error and the log table with the same key, so the order does not change its text.
    if (!row) row = findRow(kLogRows, code);
    if (!row) return code;
    return fill(*row, code, translatorProvider().state());
}
