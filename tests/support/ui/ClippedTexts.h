#pragma once
// For ui/ tests: the texts of a dialog or page that do not fit where they are
// drawn, and widgets that stick out of it.

#include "ButtonTexts.h"
#include "core/ui/AppWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocumentFragment>
#include <QWidget>

inline QString shownText(const QAbstractButton* b) { return QString(b->text()).replace(QLatin1String("&&"), QLatin1String("&")); }

inline QRect contentArea(QPushButton* b) { return appwidgets::buttonContents(b); }

// What a label draws, decided as the label decides it: a text that looks
// like markup is drawn as rich text unless the label is plain text.
inline QString drawnText(const QLabel* l) {
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    return rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
}

// The labels of root that do not draw their text as written.
inline QStringList labelsNotAsWritten(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (!l->text().isEmpty() && drawnText(l) != l->text())
            out << QStringLiteral("\"%1\" drawn as \"%2\"").arg(l->text(), drawnText(l));
    return out;
}

// Every text of root that does not fit where it is drawn: a label cut off (a
// wrapped one by its height, another by its width), a button whose text and
// icon are wider than its content area (an elided text counts as fitting when
// it is the start of the full one), a radio row narrower than it needs, a
// field's hint wider than the field, a button drawn without an "&" of its text.
inline QStringList clippedTexts(QWidget* root, const QString& elidedFrom = {}) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root) || l->text().isEmpty()) continue;
        const bool cut = l->wordWrap() ? l->heightForWidth(l->width()) > l->height()
                                       : l->sizeHint().width() > l->width();
        if (cut) out << QStringLiteral("label \"%1\" %2x%3").arg(l->text()).arg(l->width()).arg(l->height());
    }
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(root) || b->text().isEmpty()) continue;
        const QString text = shownText(b);
        int needed = b->fontMetrics().horizontalAdvance(text);
        if (!b->icon().isNull()) needed += b->iconSize().width() + 4;
        if (needed > contentArea(b).width())
            out << QStringLiteral("button \"%1\" needs %2 of %3").arg(text).arg(needed).arg(contentArea(b).width());
        if (text != elidedFrom && text.endsWith(QChar(0x2026)) && !elidedFrom.startsWith(text.chopped(1)))
            out << QStringLiteral("button \"%1\" elided but not from its text").arg(text);
    }
    for (QRadioButton* r : root->findChildren<QRadioButton*>()) {
        if (!r->isVisibleTo(root)) continue;
        if (r->sizeHint().width() > r->width() || r->sizeHint().height() > r->height())
            out << QStringLiteral("radio \"%1\" %2x%3").arg(shownText(r)).arg(r->width()).arg(r->height());
    }
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        QStyleOptionFrame option;
        option.initFrom(e);
        const int room = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e).width();
        if (e->fontMetrics().horizontalAdvance(e->placeholderText()) > room)
            out << QStringLiteral("hint \"%1\"").arg(e->placeholderText());
    }
    out << buttonsNotAsWritten(root); // a text drawn without its "&" is cut too
    return out;
}

// The shown widgets of root that reach beyond its own rectangle.
inline QStringList outsideOf(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!root->rect().contains(r))
            out << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return out;
}
