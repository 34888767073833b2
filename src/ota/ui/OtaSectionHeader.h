#pragma once

#include "core/ui/Icons.h"

#include <QWidget>

// The section's icon in slate grey beside its title in semi-bold dark text.
class OtaSectionHeader : public QWidget {
    Q_OBJECT
public:
    OtaSectionHeader(IconName icon, const QString& title, QWidget* parent = nullptr);
};
