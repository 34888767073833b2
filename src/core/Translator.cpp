#include "core/Translator.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace {

using Texts = QHash<QString, QString>;

// Takes the text members of a flat object straight into the table, without
// building the document first; anything else in it is skipped.
class TableReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TableReader(Texts& texts) : _texts(texts) {}
    bool isTable() const { return _wasObject; }

    bool start_object(std::size_t) override {
        if (_depth == 0) _wasObject = true;
        return enter();
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool key(string_t& k) override {
        if (_depth == 1) _key = QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size()));
        return true;
    }
    bool string(string_t& v) override {
        if (_depth == 1) _texts.insert(_key, QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())));
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool enter() {
        ++_depth;
        return true;
    }
    bool leave() {
        --_depth;
        return true;
    }

    Texts& _texts;
    QString _key;
    int _depth = 0;
    bool _wasObject = false;
};

// ":/i18n/<tag>.json", a flat object key -> text; nullptr when there is none.
std::unique_ptr<Texts> loadTable(const QString& tag) {
    // A tag is a file name, never a path.
    if (tag.isEmpty() || tag.contains(QLatin1Char('/')) || tag.contains(QLatin1Char('\\')) || tag.startsWith(QLatin1Char('.')))
        return nullptr;
    QFile f(QStringLiteral(":/i18n/") + tag + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray data = f.readAll();
    auto texts = std::make_unique<Texts>();
    texts->reserve(data.size() / 48); // a key and its text take some 60 bytes of the file
    TableReader reader(*texts);
    if (!nlohmann::json::sax_parse(data.constBegin(), data.constEnd(), &reader) || !reader.isTable()) return nullptr;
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
