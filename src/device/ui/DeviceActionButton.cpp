/*
 * Styles a push button from one base colour and runs the given callback on each click.
 */
#include "device/ui/DeviceActionButton.h"
#include "core/ui/AppWidgets.h"

DeviceActionButton::DeviceActionButton(const QString& label, IconName icon, const QColor& color,
                                       std::function<void()> action, QWidget* parent)
    : QPushButton(appIcon(icon, color, 18), QString(), parent), _action(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    QColor half = color;
    half.setAlphaF(0.5);
    // The HexArgb form keeps the alpha, which a plain name() would drop, leaving border and hover
    // fill opaque.
    setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 8px;"
                                 " padding: 0 18px; font-weight: 600; }"
                                 "QPushButton:hover { background: %3; }")
                      .arg(color.name(), half.name(QColor::HexArgb), QColor(color.red(), color.green(), color.blue(), 20).name(QColor::HexArgb)));
    setLabel(label);
    connect(this, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a button without an action ignores the click.
        if (_action) _action();
    });
}

// The leading space sets the text apart from the icon.
void DeviceActionButton::setLabel(const QString& label) { appwidgets::setButtonText(this, QStringLiteral(" ") + label); }
