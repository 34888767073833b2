/*
 * Makes labels and buttons that show their text literally. Labels get the plain text format, so
 * angle brackets are not taken as markup, and button texts get their ampersands doubled, so none
 * turns into a shortcut mark. The setters for button text and style sheet compare first and leave
 * an unchanged widget alone. The functions hold no state, and ownership of a new widget follows
 * Qt's parent rule.
 */
#include "core/ui/AppWidgets.h"

#include "core/ui/OutsideLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

namespace appwidgets {

QLabel* iconLabel(IconName icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(iconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

// QLabel's default format guesses from the text whether it is rich text; this turns the guess off.
void keepPlain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

QLabel* plainLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    keepPlain(l);
    return l;
}

QLabel* plainLabel(const QString& text, QWidget* parent) { return plainLabel(text, QString(), parent); }

QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent) {
    QLabel* l = plainLabel(parent);
    l->setText(text);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

OutsideLabel* outsideLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* l = new OutsideLabel(text, parent);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

// "A & B" becomes "A && B", which Qt draws as "A & B". Pass the raw text just once: a second pass
// would double the marks again and show two.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// Compares the escaped forms, because button->text() returns the doubled ampersands.
void setButtonText(QAbstractButton* button, const QString& text) {
    const QString shown = buttonText(text);
    if (button->text() != shown) button->setText(shown); // a live screen sets it on every push
}

QPushButton* pushButton(const QString& text, QWidget* parent) { return new QPushButton(buttonText(text), parent); }

QPushButton* pushButton(const QIcon& icon, const QString& text, QWidget* parent) {
    return new QPushButton(icon, buttonText(text), parent);
}

// initFrom fills in only what all widgets share, such as state and rectangle; text, icon and icon
// size must be copied by hand.
QRect buttonContents(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

void restyle(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style) widget->setStyleSheet(style);
}

QPushButton* filledButton(std::optional<IconName> icon, const QString& text, const QColor& background,
                          const QColor& foreground, QWidget* parent, ButtonSize size) {
    const bool compact = size == ButtonSize::compact;
    // The leading space sets the text off from the icon.
    auto* b = icon ? pushButton(appIcon(*icon, foreground, 18), QStringLiteral(" ") + text, parent) : pushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("look", "text"); // keeps its own colours inside a dialog too
    b->setMinimumHeight(compact ? 38 : 42);
    // The first arg call fills %1 to %3 with the colours, leaving %4 for the padding number in the
    // second.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                    " padding: 0 %4px; font-weight: 600; }"
                                    "QPushButton:hover { background: %3; }"
                                    "QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }")
                         .arg(background.name(), foreground.name(), background.lighter(compact ? 108 : 110).name())
                         .arg(compact ? 16 : 20));
    return b;
}

} // namespace appwidgets
