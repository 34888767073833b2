#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class Preferences;

// The two pages the smart-passage tab pushes; each resumes with the value it
// saved, or none when it was left without saving.
class KelvarrSettingsPages {
public:
    virtual ~KelvarrSettingsPages() = default;
    virtual QCoro::Task<std::optional<qint64>> pushFootWallPage(std::optional<qint64> distanceCm) = 0;
    virtual QCoro::Task<std::optional<qint64>> pushSensitivityPage(std::optional<qint64> levelIndex) = 0;
};

// The smart-passage tab: reads the sensitivity and the foot extension, and
// keeps a saved foot extension as pending (in the preferences, for the
// vehicle it was saved on) until that vehicle reports it.
class KelvarrSettingsPageState : public NotifierBase {
    Q_OBJECT
public:
    // The pending distance and the vehicle it was saved on, one text value.
    static inline const QString pendingKey = QStringLiteral("kelvarr_foot_wall_pending");
    // Earlier versions kept the serial apart, beside an integer pendingKey.
    static inline const QString legacyPendingSerialKey = QStringLiteral("kelvarr_foot_wall_pending_sn");
    static constexpr qint64 defaultDistance = 10;
    static constexpr qint64 defaultLevelIndex = 1;

    explicit KelvarrSettingsPageState(KelvarrSettingsPages& pages, QObject* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& errorText() const { return _errorText; }
    std::optional<qint64> levelIndex() const { return _levelIndex; }
    std::optional<qint64> distanceCm() const { return _distanceCm; }
    std::optional<qint64> pendingDistanceCm() const { return _pendingDistanceCm; }

    bool sensitivityIsDefault() const { return !_levelIndex || *_levelIndex == defaultLevelIndex; }
    bool footIsPending() const { return _pendingDistanceCm.has_value(); }
    bool footIsDefault() const { return !_pendingDistanceCm && (!_distanceCm || *_distanceCm == defaultDistance); }
    bool footIsActive() const { return !_pendingDistanceCm && _distanceCm && *_distanceCm != defaultDistance; }
    bool isCustomised() const { return !sensitivityIsDefault() || !footIsDefault(); }

    QCoro::Task<void> load();
    QCoro::Task<void> openFootWallPage();
    QCoro::Task<void> openSensitivityPage();

    // The reading rules of the two replies' data: the distance 0..20 (10 when
    // absent), the level index of "mode" (standard when absent or unknown).
    // json::TypeError for a value that is not an integer.
    static qint64 readDistance(const Json& data);

    struct Pending {
        QString serial;
        qint64 distanceCm = 0;
    };
    // {"sn": serial, "distance_cm": distance}; none for text of another form
    // or a distance outside 0..20.
    static QString pendingText(const Pending& pending);
    static std::optional<Pending> readPending(const QString& text);
    // The pending distance of the vehicle serial in the preferences, if one
    // was saved on it; a read that fails counts as none.
    static std::optional<qint64> pendingFor(const Preferences& prefs, const QString& serial);
    static qint64 readLevelIndex(const Json& data, qint64* mode = nullptr);

private:
    KelvarrSettingsPages& _pages;
    bool _isLoading = true;
    std::optional<QString> _errorText;
    std::optional<qint64> _levelIndex;
    std::optional<qint64> _distanceCm;
    std::optional<qint64> _pendingDistanceCm;
};
