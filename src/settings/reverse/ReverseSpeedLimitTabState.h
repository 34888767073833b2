#pragma once

#include "core/Json.h"
#include "core/StateNotifier.h"

#include <QCoro/QCoroTask>
#include <optional>

// The page the reverse speed tab pushes; it resumes with the saved scale, or
// none when it was left without saving.
class ReverseSpeedLimitPages {
public:
    virtual ~ReverseSpeedLimitPages() = default;
    virtual QCoro::Task<std::optional<double>> pushReverseSpeedLimitPage(std::optional<double> scale) = 0;
};

// The reverse speed tab: reads the vehicle's scale once; any failure counts as
// firmware without the feature (the default shown, nothing to adjust).
class ReverseSpeedLimitTabState : public NotifierBase {
    Q_OBJECT
public:
    explicit ReverseSpeedLimitTabState(ReverseSpeedLimitPages& pages, QObject* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    std::optional<double> scale() const { return _scale; }
    bool isLegacy() const { return _isLegacy; }
    bool isDefault() const;
    // scale x 2 (1.0 without a scale).
    double limitKmh() const;

    QCoro::Task<void> loadScale();
    QCoro::Task<void> openPage();

    // "cur_scale" as a number 0..1, 1.0 when absent; json::TypeError otherwise.
    static double readScale(const Json& data);

private:
    ReverseSpeedLimitPages& _pages;
    bool _isLoading = true;
    std::optional<double> _scale;
    bool _isLegacy = false;
};
