#pragma once

#include "core/Json.h"

// What "get_sim_info" reports that the tab uses: a SIM card in the slot.
struct SimInfo {
    bool inserted = false;

    // true only for the JSON value true or the number 1; never fails.
    static SimInfo fromJson(const Json& data);
};
