#pragma once
// For ui/ and e2e/ tests: buttons whose drawn text is not their text as
// written. Qt reads a lone "&" in a button's text as the mark of a shortcut
// and draws the text without it ("Save & leave" as "Save _leave"); the tool's
// one function for button texts writes it as "&&".

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

// What Qt draws of a button's text: "&&" as "&", a lone "&" dropped.
inline QString drawnButtonText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i; // "&&" draws one "&"; "&x" draws "x", underlined
        }
        out += text[i];
    }
    return out;
}

// The text as the tool wrote it: every "&&" one "&".
inline QString writtenButtonText(const QString& text) { return QString(text).replace(QLatin1String("&&"), QLatin1String("&")); }

// Every button under root, shown or not (a tab's page that is not selected
// holds its buttons too), whose drawn text loses a character of the written one.
inline QStringList buttonsNotAsWritten(QWidget* root) {
    QStringList out;
    QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(root)) buttons.prepend(self);
    for (QAbstractButton* b : std::as_const(buttons)) {
        const QString drawn = drawnButtonText(b->text());
        if (drawn != writtenButtonText(b->text()))
            out << QStringLiteral("%1 \"%2\" drawn as \"%3\"").arg(b->objectName(), writtenButtonText(b->text()), drawn);
    }
    return out;
}
