#pragma once

#include <QHash>
#include <QString>

// Looks up the visible texts of one language. A small immutable value: make one
// wherever a text is needed; the tables themselves are loaded once per process.
class Translator {
public:
    explicit Translator(QString tag = QStringLiteral("zh"));

    const QString& tag() const { return _tag; }

    // The text of key in this language, else the Chinese text, else the key.
    QString translate(const QString& key) const;

    bool operator==(const Translator& other) const { return _tag == other._tag; }

private:
    using Texts = QHash<QString, QString>;
    QString _tag;
    const Texts* _texts = nullptr;
};
