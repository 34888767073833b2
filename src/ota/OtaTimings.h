#pragma once

#include <chrono>

// Every wait and limit of a firmware flash, its reboot and the firmware page,
// at their product values. Tests shrink them through otaTimings().
struct OtaTimings {
    // USB watch during a flash.
    std::chrono::milliseconds usbWatchPeriod{2000};
    // Push progress estimate: a tick and the assumed rate.
    std::chrono::milliseconds pushProgressPeriod{200};
    double pushMegabytesPerSecond = 25.0;
    // The vehicle's installer run.
    std::chrono::milliseconds updateEngineTimeout{180000};

    // Controller image: start attempts and status poll.
    int ecuStartAttempts = 3;
    std::chrono::milliseconds ecuStartRetryDelay{3000};
    std::chrono::milliseconds ecuStartTimeout{30000};
    int ecuPollRounds = 60;
    std::chrono::milliseconds ecuPollDelay{3000};
    std::chrono::milliseconds ecuStatusTimeout{15000};

    // Reboot after a flash: the wait's tick, when the vehicle may count as back,
    // when the wait gives up, and the pause before the connect trigger.
    std::chrono::milliseconds rebootTickPeriod{2000};
    int rebootBackFromTick = 5;
    int rebootLastTick = 26;
    std::chrono::milliseconds reconnectTriggerDelay{300};

    // Firmware page: reset of a success whose vehicle was unplugged.
    std::chrono::milliseconds pageResetDelay{3000};
};

// The process-wide timings; tests replace fields with ValueOverride.
OtaTimings& otaTimings();
