#pragma once

#include <QPointer>
#include <QString>

class AppDialog;
class QWidget;

// The two ends of a submission. Both open at once and return without waiting
// for the dialog to close; neither closes on a tap outside.
// deviceAccepted: the vehicle took the log command, so the dialog says so.
QPointer<AppDialog> showReportSuccessDialog(QWidget* context, const QString& rawTaskId, bool deviceAccepted);
QPointer<AppDialog> showNotBoundDialog(QWidget* context);
