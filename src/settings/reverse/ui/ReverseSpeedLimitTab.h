#pragma once

#include "core/StateNotifier.h"
#include "settings/reverse/ReverseSpeedLimitTabState.h"

#include <QWidget>

class ParamReadingView;
class ParamSettingCard;
class QLabel;
class QStackedLayout;

// The device screen's reverse speed tab: reads the scale after its first
// frame; the reading view, then the limit with the hint of old firmware or the
// banner of a custom limit, and the Adjust button.
class ReverseSpeedLimitTab : public QWidget, public ReverseSpeedLimitPages {
    Q_OBJECT
public:
    explicit ReverseSpeedLimitTab(QWidget* parent = nullptr);
    ~ReverseSpeedLimitTab() override;

    ReverseSpeedLimitTabState& state() { return *_state; }
    bool showsReading() const;
    ParamSettingCard* card() const { return _card; }
    QWidget* legacyHint() const { return _legacyHint; }
    QWidget* banner() const { return _banner; }

    QCoro::Task<std::optional<double>> pushReverseSpeedLimitPage(std::optional<double> scale) override;

private:
    void refresh();
    void retranslate();

    ReverseSpeedLimitTabState* _state = nullptr;
    QStackedLayout* _stack = nullptr;
    ParamReadingView* _reading = nullptr;
    QWidget* _content = nullptr;
    QWidget* _legacyHint = nullptr;
    QLabel* _legacyText = nullptr;
    QWidget* _banner = nullptr;
    QLabel* _bannerText = nullptr;
    QLabel* _desc = nullptr;
    ParamSettingCard* _card = nullptr;
    Subscription _trSub;
};
