#include "diagnostics/ui/LogReportPage.h"

LogReportPage::LogReportPage(QString serial, QWidget* parent)
    : TabPlaceholderPage(QStringLiteral("tabLogReport"), parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("LogReportPage"));
}
