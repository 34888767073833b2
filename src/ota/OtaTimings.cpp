/*
 * Hands out one shared, mutable object, built on the first call.
 */
#include "ota/OtaTimings.h"

OtaTimings& otaTimings() {
    static OtaTimings timings;
    return timings;
}
