/*
 * Builds the exception for a refused APN request, with its text composed once at construction. The
 * parts also stay available as separate members, so callers need not parse the text.
 */
#include "settings/apn/ApnException.h"

// The base class is initialised before the members, so the text is made while message still holds
// its value; the move into _message comes after.
ApnException::ApnException(ApnDetailCode detail, std::optional<qint64> outerCode, std::optional<QString> message)
    : std::runtime_error(textOf(detail, outerCode, message).toStdString()), _detail(detail),
      _outerCode(outerCode), _message(std::move(message)) {}

QString ApnException::textOf(ApnDetailCode detail, const std::optional<qint64>& outerCode,
                             const std::optional<QString>& message) {
    QString t = QStringLiteral("ApnException(") + apndetail::name(detail) + QLatin1Char('(') +
                QString::number(apndetail::code(detail)) + QLatin1Char(')');
    if (outerCode) t += QStringLiteral(", outer=") + QString::number(*outerCode);
    if (message) t += QStringLiteral(", ") + *message;
    return t + QLatin1Char(')');
}
