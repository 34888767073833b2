#include "core/Preferences.h"

#include <QSettings>

#include <stdexcept>

// QSettings' INI format writes integers and booleans as bare text and reads
// them back as strings, so the type would be lost on the next start. Each
// value therefore lives in a group named after its type; a key is in at most
// one group.
namespace {

const QString kText = QStringLiteral("text/");
const QString kInt = QStringLiteral("int/");
const QString kBool = QStringLiteral("bool/");

} // namespace

std::shared_ptr<Preferences> Preferences::makeDefaultInstance() { return std::make_shared<SettingsPreferences>(); }

// --- SettingsPreferences ---

SettingsPreferences::SettingsPreferences()
    : _settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Dravenly"), QStringLiteral("Dravenly"))) {}

SettingsPreferences::SettingsPreferences(const QString& iniPath)
    : _settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsPreferences::~SettingsPreferences() = default;

namespace {

// QSettings keeps the first error it met for its whole life, so after one
// failed write every later one would look failed too. A write after a failure
// starts from a fresh object on the same file; Qt's per-file cache still holds
// the changes that did not reach the disk, and they go out with it.
void freshAfterFailure(std::unique_ptr<QSettings>& s) {
    if (s->status() == QSettings::AccessError)
        s = std::make_unique<QSettings>(s->fileName(), s->format());
}

void syncOrThrow(QSettings& s) {
    s.sync();
    if (s.status() == QSettings::AccessError)
        throw std::runtime_error("preferences could not be written to " + s.fileName().toStdString());
}

bool alreadyStored(const QSettings& s, const QString& group, const QString& key, const QString& value) {
    const QVariant current = s.value(group + key);
    if (!current.isValid() || current.toString() != value) return false;
    for (const QString& g : {kText, kInt, kBool}) {
        if (g != group && s.contains(g + key)) return false;
    }
    return true;
}

void writeTyped(std::unique_ptr<QSettings>& s, const QString& group, const QString& key, const QString& value) {
    // Every write syncs the file to disk; the start rewrites a few keys with the
    // values they already hold, which need no sync.
    if (s->status() == QSettings::NoError && alreadyStored(*s, group, key, value)) return;
    freshAfterFailure(s);
    for (const QString& g : {kText, kInt, kBool}) {
        if (g != group)
            s->remove(g + key);
    }
    s->setValue(group + key, value);
    syncOrThrow(*s);
}

} // namespace

std::optional<QString> SettingsPreferences::getString(const QString& key) const {
    const QVariant v = _settings->value(kText + key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsPreferences::getInt(const QString& key) const {
    const QVariant v = _settings->value(kInt + key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<bool> SettingsPreferences::getBool(const QString& key) const {
    const QVariant v = _settings->value(kBool + key);
    if (!v.isValid())
        return std::nullopt;
    const QString t = v.toString();
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void SettingsPreferences::setString(const QString& key, const QString& value) {
    writeTyped(_settings, kText, key, value);
}

void SettingsPreferences::setInt(const QString& key, qint64 value) {
    writeTyped(_settings, kInt, key, QString::number(value));
}

void SettingsPreferences::setBool(const QString& key, bool value) {
    writeTyped(_settings, kBool, key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SettingsPreferences::remove(const QString& key) {
    freshAfterFailure(_settings);
    for (const QString& g : {kText, kInt, kBool})
        _settings->remove(g + key);
    syncOrThrow(*_settings);
}

bool SettingsPreferences::contains(const QString& key) const {
    return _settings->contains(kText + key) || _settings->contains(kInt + key) ||
           _settings->contains(kBool + key);
}

// --- MemoryPreferences ---

std::optional<QString> MemoryPreferences::getString(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.cend() || it->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<qint64> MemoryPreferences::getInt(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.cend() || it->metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    return it->toLongLong();
}

std::optional<bool> MemoryPreferences::getBool(const QString& key) const {
    const auto it = _values.constFind(key);
    if (it == _values.cend() || it->metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

void MemoryPreferences::setString(const QString& key, const QString& value) {
    _values.insert(key, QVariant(value));
}

void MemoryPreferences::setInt(const QString& key, qint64 value) {
    _values.insert(key, QVariant(qlonglong(value)));
}

void MemoryPreferences::setBool(const QString& key, bool value) {
    _values.insert(key, QVariant(value));
}

void MemoryPreferences::remove(const QString& key) {
    _values.remove(key);
}

bool MemoryPreferences::contains(const QString& key) const {
    return _values.contains(key);
}
