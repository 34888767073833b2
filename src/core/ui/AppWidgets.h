#pragma once

#include "core/ui/Icons.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <optional>

class OutsideLabel;
class QAbstractButton;
class QIcon;
class QLabel;
class QPushButton;
class QWidget;

// Small building blocks every page draws with.
namespace appwidgets {
// A label holding an icon of the given size.
QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent = nullptr);
// The tool's own text, never read as markup: every plain label is made here,
// or, for a label class of its own, set plain by keepPlain in its constructor.
QLabel* plainLabel(QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, QWidget* parent);
QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent = nullptr);
void keepPlain(QLabel* label);
// Text from the vehicle, the cloud or an archive: see OutsideLabel.
OutsideLabel* outsideLabel(const QString& text, const QString& style, QWidget* parent = nullptr);
// A text for a button: "&" shown as itself, not as a shortcut mark. Every
// button the tool makes takes its text through here, by the three below.
QString buttonText(QString text);
void setButtonText(QAbstractButton* button, const QString& text);
QPushButton* pushButton(const QString& text, QWidget* parent = nullptr);
QPushButton* pushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
// The area the style draws a button's icon and text in, at its present size.
QRect buttonContents(QPushButton* button);
// Sets the style sheet only when it differs: a live screen restyles on every
// push, and each new sheet repolishes the widget.
void restyle(QWidget* widget, const QString& style);

// The device screen's full-size button, or the firmware page's compact one.
enum class ButtonSize { regular, compact };
// A filled button, with an icon when one is given: the colour as background, text as given.
QPushButton* filledButton(std::optional<IconName> icon, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent = nullptr, ButtonSize size = ButtonSize::regular);
} // namespace appwidgets
