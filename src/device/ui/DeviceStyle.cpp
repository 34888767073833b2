#include "device/ui/DeviceStyle.h"

#include "core/ui/AppTheme.h"

#include <QLabel>
#include <QPushButton>

namespace devicestyle {

QColor toneColor(DeviceDisplay::Tone tone) {
    switch (tone) {
    case DeviceDisplay::Tone::dark: return QColor::fromRgba(appcolors::bodyText);
    case DeviceDisplay::Tone::grey: return QColor::fromRgba(grey);
    case DeviceDisplay::Tone::green: return QColor::fromRgba(green);
    case DeviceDisplay::Tone::orange: return QColor::fromRgba(orange);
    case DeviceDisplay::Tone::red: return QColor::fromRgba(red);
    case DeviceDisplay::Tone::blue: return QColor::fromRgba(blue);
    }
    return QColor::fromRgba(appcolors::bodyText);
}

QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(iconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

QPushButton* filledButton(IconName icon, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent) {
    auto* b = new QPushButton(appIcon(icon, foreground, 18), QStringLiteral(" ") + text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("look", "text"); // keeps its own colours inside a dialog too
    b->setMinimumHeight(42);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                    " padding: 0 20px; font-weight: 600; }"
                                    "QPushButton:hover { background: %3; }"
                                    "QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }")
                         .arg(background.name(), foreground.name(), background.lighter(110).name()));
    return b;
}

void styleAsCard(QWidget* card) {
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(card->objectName(), QColor::fromRgba(appcolors::border).name()));
}

} // namespace devicestyle
