/*
 * Derives the texts a stored package is listed with from its file name and size. The labels may
 * hold language-neutral codes, which localizeOtaLabel turns into words for display, so a label can
 * be built without a translator.
 */
#include "ota/OtaLocalPackage.h"

#include "core/Translator.h"
#include "ota/OtaStorage.h"

#include <QRegularExpression>

QString OtaLocalPackage::modelLabel() const {
    static const QRegularExpression model(QStringLiteral("(KT[-_][A-Z][-_][A-Z0-9]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Matches anywhere in the name and in either case: "ota_kt_v_q07e_1.zip" captures "kt_v_q07e"
    // and gives "KT-V-Q07E".
    if (const auto m = model.match(fileName); m.hasMatch())
        return m.captured(1).toUpper().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (fileName.startsWith(QLatin1String("ota1"))) return QStringLiteral("KT-V-Q07E");
    return QStringLiteral("__ota_model_generic__");
}

QString OtaLocalPackage::displayLabel() const {
    return QLatin1Char('[') + modelLabel() + QStringLiteral("] ") + OtaStorage::versionOf(*this);
}

QString OtaLocalPackage::sizeText() const {
    // 1048576 bytes read "1.0 MB"; one byte less still reads in KB.
    if (size > 1048575) return QString::number(double(size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString localizeOtaLabel(const QString& label, const Translator& translator) {
    QString out = label;
    out.replace(QStringLiteral("__ota_model_generic__"), translator.translate(QStringLiteral("otaModelGeneric")));
    out.replace(QStringLiteral("__ota_version_unknown__"), translator.translate(QStringLiteral("otaVersionUnknown")));
    return out;
}
