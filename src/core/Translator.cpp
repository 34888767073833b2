#include "core/Translator.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

namespace {

using Texts = QHash<QString, QString>;
using Tables = QHash<QString, Texts>;

// Every ":/i18n/<tag>.json" compiled in; a flat object key -> text each.
Tables loadTables() {
    Tables tables;
    const QDir dir(QStringLiteral(":/i18n"));
    for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray data = f.readAll();
        const auto doc = nlohmann::ordered_json::parse(data.constBegin(), data.constEnd(), nullptr, false);
        if (!doc.is_object()) continue;
        Texts texts;
        texts.reserve(static_cast<qsizetype>(doc.size()));
        for (const auto& [key, value] : doc.items()) {
            if (!value.is_string()) continue;
            const auto& text = value.get_ref<const std::string&>();
            texts.insert(QString::fromStdString(key), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        }
        tables.insert(file.chopped(5), std::move(texts));
    }
    return tables;
}

const Tables& tables() {
    static const Tables loaded = loadTables();
    return loaded;
}

const Texts* textsOf(const QString& tag) {
    const Tables& all = tables();
    const auto it = all.constFind(tag);
    return it == all.constEnd() ? nullptr : &it.value();
}

} // namespace

Translator::Translator(QString tag)
    : _tag(std::move(tag)), _texts(textsOf(_tag)), _fallback(textsOf(QStringLiteral("zh"))) {}

QString Translator::translate(const QString& key) const {
    for (const Texts* texts : {_texts, _fallback}) {
        if (!texts) continue;
        const auto it = texts->constFind(key);
        if (it != texts->constEnd()) return it.value();
    }
    return key;
}
