#pragma once

#include "settings/common/ParamPageState.h"

#include <QString>
#include <array>
#include <optional>

// The reverse speed limit page: the limit in km/h from 1.0 to 2.0 in tenths
// (the vehicle's scale times 2), written with "set_reverse_vel_scale" once the
// vehicle stands still; it applies at once.
class ReverseSpeedLimitPageState : public ParamPageState {
    Q_OBJECT
public:
    static constexpr double minKmh = 1.0;
    static constexpr double maxKmh = 2.0;
    static constexpr double defaultKmh = 2.0;

    struct Gear {
        const char* name;
        double factor;
    };
    // Each gear's share of the limit, in the order shown.
    static const std::array<Gear, 6>& gearTable();

    // checkNotMoving says whether the vehicle stands still; when it does not it
    // has shown the moving notice.
    class Prompts {
    public:
        virtual ~Prompts() = default;
        virtual bool checkNotMoving() = 0;
    };

    ReverseSpeedLimitPageState(std::optional<double> scale, ParamPageView& view, Prompts& prompts,
                               QObject* parent = nullptr);

    double current() const { return _current; }
    double saved() const { return _saved; }
    bool isDirty() const override;
    bool isDefault() const;
    bool canDecrease() const { return _current > minKmh; }
    bool canIncrease() const { return _current < maxKmh; }

    // Every value is rounded to a tenth on its way in. Edits are ignored
    // while a save runs.
    void setCurrent(double kmh);
    void decrease();
    void increase();

    bool checkNotMoving() { return _prompts.checkNotMoving(); }
    // Closes the page with the saved scale (current / 2) on success.
    QCoro::Task<void> save() override;
    // Queues "max_reverse_speed_set" for a save from savedKmh to sentKmh.
    static void trackSave(double savedKmh, double sentKmh, int status);

    // The value by tenths, halves away from zero, read back from its text
    // with one decimal (1.2000000000000002 becomes 1.2).
    static double roundToTenth(double value);
    // The scale a limit is sent as: kmh / 2 with four decimals, read back.
    static double scaleOf(double kmh);

private:
    Prompts& _prompts;
    double _current;
    double _saved;
};
