#pragma once

#include "core/ReplaceableInstance.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

// Key-value preferences (text, integer, boolean; remove). A value of another
// type than asked for reads as absent. The process-wide instance, kept since
// start-up, is a SettingsPreferences unless replaced.
class Preferences : public ReplaceableInstance<Preferences> {
public:
    virtual ~Preferences() = default;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;

private:
    friend class ReplaceableInstance<Preferences>;
    static std::shared_ptr<Preferences> makeDefaultInstance();
};

// Every write reaches the file at once; a file that cannot be written makes
// the write throw std::runtime_error.
class SettingsPreferences : public Preferences {
public:
    SettingsPreferences();                        // the application's own QSettings
    explicit SettingsPreferences(const QString& iniPath);
    ~SettingsPreferences() override;
    std::optional<QString> getString(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setInt(const QString& key, qint64 value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;

private:
    std::unique_ptr<QSettings> _settings;
};

class MemoryPreferences : public Preferences {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setInt(const QString& key, qint64 value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    const QHash<QString, QVariant>& values() const { return _values; }

private:
    QHash<QString, QVariant> _values;
};
