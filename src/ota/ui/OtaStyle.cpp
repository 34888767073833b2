#include "ota/ui/OtaStyle.h"

#include "core/ui/AppTheme.h"
#include "core/ui/AppWidgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
// Cuts its text to its width whenever it is resized.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setToolTip(appwidgets::plainToolTip(_full));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QLabel::setText(_full);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()}; }
    // It may shrink to a few letters and its ellipsis.
    QSize minimumSizeHint() const override { return {40, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QLabel::setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            QLabel::setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};
} // namespace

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

QLabel* elidedText(const QString& text, const QString& style, QWidget* parent) {
    auto* l = new ElidedLabel(text, parent);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none; ") + style);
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
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 8px;"
                                    " padding: 0 12px; font-weight: 600; }"
                                    "QPushButton:hover { background: %2; }"
                                    "QPushButton:disabled { color: #9E9E9E; border-color: #E0E0E0; }")
                         .arg(c.name(), rgba(c, 0.08)));
    return b;
}

QLabel* badge(const QString& text, const QColor& fg, const QColor& bg, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: none; border-radius: 4px;"
                                    " padding: 1px 6px; font-size: 11px; font-weight: 600; }")
                         .arg(fg.name(), rgba(bg, bg.alphaF())));
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

QWidget* noteBox(IconName name, const QColor& tone, const QString& text, const QString& objectName, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(objectName);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(objectName, rgba(tone, 0.1), rgba(tone, 0.4)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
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
