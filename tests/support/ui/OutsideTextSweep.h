#pragma once
// For ui/ tests: the widgets of a screen that show outside text without the
// one display helper (OutsideLabel). A test seeds hostile text holding a
// marker (control characters, a bidirectional override, markup, a length no
// screen fits) and sweeps the screen: every label showing the marker must be
// an OutsideLabel showing its own cut, and no text anywhere (label, tooltip,
// button, tab, window title, combo entry) may hold a raw control character
// or override.

#include "core/ui/OutsideLabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

namespace outsidesweep {

// A text of the vehicle or the cloud as hostile as it gets, with the marker.
inline QString hostile(const QString& marker, int length = 300) {
    QString s = marker + QStringLiteral("\u202E\u0007<b>b</b>\t\u2066x\u0085");
    while (s.size() < length) s += QLatin1Char('W');
    return s;
}

inline bool isRaw(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

inline bool holdsRaw(const QString& text) {
    // Line feeds a text of several lines breaks at are the tool's own.
    for (QChar c : text)
        if (c != QLatin1Char('\n') && isRaw(c)) return true;
    return false;
}

inline QString describe(const QWidget* w, const QString& text) {
    return QStringLiteral("%1 \"%2\" \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                                   text.left(40));
}

struct Sweep {
    QStringList bypasses;
    int helperLabels = 0; // labels that showed the marker through the helper
};

inline Sweep sweep(QWidget* root, const QString& marker) {
    Sweep out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible()) continue;
        if (holdsRaw(w->toolTip()) || holdsRaw(w->windowTitle())) out.bypasses << describe(w, w->toolTip() + w->windowTitle());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (holdsRaw(l->text())) out.bypasses << describe(w, l->text());
            if (!l->text().contains(marker)) continue;
            auto* o = qobject_cast<OutsideLabel*>(l);
            if (!o || !o->showsOwnCut() || o->textFormat() != Qt::PlainText) {
                out.bypasses << describe(w, l->text());
                continue;
            }
            ++out.helperLabels;
            // Cut to what it is given: a line never runs past its label.
            if (!o->wordWrap() && o->fontMetrics().horizontalAdvance(o->text()) > o->contentsRect().width() + 1)
                out.bypasses << describe(w, QStringLiteral("not cut: ") + o->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (holdsRaw(b->text())) out.bypasses << describe(w, b->text());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                if (holdsRaw(t->tabText(i))) out.bypasses << describe(w, t->tabText(i));
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                if (holdsRaw(c->itemText(i))) out.bypasses << describe(w, c->itemText(i));
        }
    }
    return out;
}

} // namespace outsidesweep
