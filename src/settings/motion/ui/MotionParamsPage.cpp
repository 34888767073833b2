#include "settings/motion/ui/MotionParamsPage.h"

MotionParamsPage::MotionParamsPage(QString serial, QWidget* parent)
    : TabPlaceholderPage(QStringLiteral("tabMotionParams"), parent), _serial(std::move(serial)) {
    setObjectName(QStringLiteral("MotionParamsPage"));
}
