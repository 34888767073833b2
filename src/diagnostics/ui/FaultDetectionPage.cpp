#include "diagnostics/ui/FaultDetectionPage.h"

FaultDetectionPage::FaultDetectionPage(QString serial, QWidget* parent)
    : TabPlaceholderPage(QStringLiteral("tabFaultDetection"), parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("FaultDetectionPage"));
}
