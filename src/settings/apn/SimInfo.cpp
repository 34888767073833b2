/*
 * Reads the "inserted" flag leniently: the text "1", the number 2 or a non-object all give false.
 */
#include "settings/apn/SimInfo.h"

SimInfo SimInfo::fromJson(const Json& data) {
    SimInfo s;
    if (data.is_object()) {
        const auto it = data.find("inserted");
        if (it != data.end()) s.inserted = it->is_boolean() ? it->get<bool>() : (it->is_number() && *it == 1);
    }
    return s;
}
