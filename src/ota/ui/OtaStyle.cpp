/*
 * Builds the section and dialog pieces by wrapping the shared widget factories and giving the
 * result a style sheet. Colours enter those sheets as text, either through name(), which drops the
 * alpha, or through rgba(), which writes an opacity. The label helpers put the transparent ground
 * ahead of the caller's style, so a background or border the caller names later still wins.
 */
#include "ota/ui/OtaStyle.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"
#include "core/ui/OutsideLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>


namespace otastyle {

QColor color(QRgb rgb) { return QColor::fromRgba(rgb); }

QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel* icon(IconName name, const QColor& c, int size, QWidget* parent) {
    QLabel* l = appwidgets::iconLabel(name, c, size, parent);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

QLabel* plainText(const QString& text, const QString& style, QWidget* parent) {
    return appwidgets::plainLabel(text, QStringLiteral("background: transparent; border: none; ") + style, parent);
}

OutsideLabel* outsideText(const QString& text, const QString& style, QWidget* parent) {
    return appwidgets::outsideLabel(text, QStringLiteral("background: transparent; border: none; ") + style, parent);
}

// The label is created empty and gets its text through setOutsideLines(), so the text never passes
// through outsideText().
OutsideLabel* outsideLines(const QString& text, const QString& style, QWidget* parent) {
    OutsideLabel* l = outsideText(QString(), style, parent);
    l->setOutsideLines(text);
    return l;
}

QPushButton* filledButton(IconName name, const QString& text, const QColor& background, const QColor& foreground,
                          QWidget* parent) {
    return appwidgets::filledButton(name, text, background, foreground, parent, appwidgets::ButtonSize::compact);
}

QPushButton* outlinedButton(IconName name, const QString& text, const QColor& c, QWidget* parent) {
    auto* b = appwidgets::pushButton(appIcon(name, c, 16), QStringLiteral(" ") + text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("look", "text");
    b->setMinimumHeight(34);
    // %1 fills the text and the border colour alike, and the hover ground is the same colour at
    // 0.08 opacity.
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 8px;"
                                    " padding: 0 12px; font-weight: 600; }"
                                    "QPushButton:hover { background: %2; }"
                                    "QPushButton:disabled { color: #9E9E9E; border-color: #E0E0E0; }")
                         .arg(c.name(), rgba(c, 0.08)));
    return b;
}

// The background goes through rgba() with its own alpha, so a translucent ground stays
// translucent; name() would make it opaque.
QLabel* badge(const QString& text, const QColor& fg, const QColor& bg, QWidget* parent) {
    auto* l = new OutsideLabel(text, parent);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: none; border-radius: 4px;"
                                    " padding: 1px 6px; font-size: 11px; font-weight: 600; }")
                         .arg(fg.name(), rgba(bg, bg.alphaF())));
    // Maximum keeps the badge from growing past its size hint, so it hugs its text in a wide row.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

// One tone colours the whole box: ground at 0.1, border at 0.4, text darkened by a factor of 1.3.
// The object name becomes the id selector, so it must be valid as one.
QWidget* noteBox(IconName name, const QColor& tone, const QString& text, const QString& objectName, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(objectName);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(objectName, rgba(tone, 0.1), rgba(tone, 0.4)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(icon(name, tone, 18, box), 0, Qt::AlignTop);
    QLabel* l = plainText(text, QStringLiteral("color: %1; font-size: 12px;").arg(tone.darker(130).name()), box);
    l->setWordWrap(true);
    row->addWidget(l, 1);
    return box;
}

QWidget* separator(const QColor& c, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.name()));
    return line;
}

} // namespace otastyle
