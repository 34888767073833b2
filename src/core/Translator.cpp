#include "core/Translator.h"

#include <QFile>
#include <QtEndian>

#include <map>
#include <memory>
#include <mutex>

namespace {

using Texts = QHash<QString, QString>;

// ":/i18n/<tag>.tr", the table as the build baked it from "<tag>.json": for
// each text, the key's and the text's UTF-8 length as a little-endian uint32
// followed by its bytes. Null when there is none or it is cut short.
std::unique_ptr<Texts> loadTable(const QString& tag) {
    // A tag is a file name, never a path.
    if (tag.isEmpty() || tag.contains(QLatin1Char('/')) || tag.contains(QLatin1Char('\\')) || tag.startsWith(QLatin1Char('.')))
        return nullptr;
    QFile f(QStringLiteral(":/i18n/") + tag + QStringLiteral(".tr"));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray data = f.readAll();
    const char* p = data.constData();
    const char* const end = p + data.size();
    const auto next = [&p, end](QString* text) {
        if (end - p < 4) return false;
        const quint32 n = qFromLittleEndian<quint32>(p);
        p += 4;
        if (quint64(end - p) < n) return false;
        *text = QString::fromUtf8(p, qsizetype(n));
        p += n;
        return true;
    };
    auto texts = std::make_unique<Texts>();
    texts->reserve(data.size() / 48); // a key and its text take some 60 bytes
    QString key, text;
    while (p != end) {
        if (!next(&key) || !next(&text)) return nullptr;
        texts->insert(key, text);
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
