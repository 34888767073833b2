#include "core/Translator.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace {

using Texts = QHash<QString, QString>;

// ":/i18n/<tag>.json", a flat object key -> text; nullptr when there is none.
std::unique_ptr<Texts> loadTable(const QString& tag) {
    // A tag is a file name, never a path.
    if (tag.isEmpty() || tag.contains(QLatin1Char('/')) || tag.contains(QLatin1Char('\\')) || tag.startsWith(QLatin1Char('.')))
        return nullptr;
    QFile f(QStringLiteral(":/i18n/") + tag + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray data = f.readAll();
    // Plain json, not ordered_json: its sorted map builds in n log n, where the
    // ordered one searches every key it already holds on each insert.
    const auto doc = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!doc.is_object()) return nullptr;
    auto texts = std::make_unique<Texts>();
    texts->reserve(static_cast<qsizetype>(doc.size()));
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) continue;
        const auto& text = value.get_ref<const std::string&>();
        texts->insert(QString::fromStdString(key), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    return texts;
}

// Each table is parsed the first time a translator needs it (the start needs
// only the current language; the Chinese one waits for a missing key), then
// kept for the process; the map's nodes never move, so the pointers handed out stay valid.
const Texts* textsOf(const QString& tag) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<Texts>> loaded;
    const std::lock_guard lock(mutex);
    auto it = loaded.find(tag);
    if (it == loaded.end()) it = loaded.emplace(tag, loadTable(tag)).first;
    return it->second.get();
}

} // namespace

Translator::Translator(QString tag)
    : _tag(std::move(tag)), _texts(textsOf(_tag)) {}

QString Translator::translate(const QString& key) const {
    if (_texts) {
        if (const auto it = _texts->constFind(key); it != _texts->constEnd()) return it.value();
    }
    if (const Texts* fallback = textsOf(QStringLiteral("zh")); fallback && fallback != _texts) {
        if (const auto it = fallback->constFind(key); it != fallback->constEnd()) return it.value();
    }
    return key;
}
