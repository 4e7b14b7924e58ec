// What a device of a bed is to those who read one: the system battery, a charger, the battery
// zone. bmsctl's views and the chart's series (series.h) take each from here; the library's own
// zone lookup (BmsTzGetNo) is the device's, and the tests hold this one to it.
#pragma once

#include <string>
#include <string_view>

#include <bms/tz.h>

namespace bms::bed {

// A supply's attribute without the white space a driver pads it with, the kernel's newline
// included: what its type and scope are compared as.
inline std::string Trimmed(std::string_view text) {
    constexpr char kSpace[] = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return "";
    }
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// The system battery as Android's battery service tells it from the others: a supply of type
// Battery whose scope is not Device (a stylus's, a mouse's, a headset's). Of several, the first
// by name is the one reported. Both trimmed.
inline bool IsSystemBattery(std::string_view type, std::string_view scope) {
    return type == "Battery" && scope != "Device";
}

// A charger: a supply of any other type than Battery (trimmed), one without a type included.
inline bool IsCharger(std::string_view type) {
    return type != "Battery";
}

// The zones a lookup by type searches, 0 to this, in order.
constexpr int kZoneLast = BMS_TZ_ZONE_LAST;

// The battery zone's type, as the library's lookup of "battery" takes it: the kernel's one
// newline off the end, then "battery" in any case.
inline bool IsBatteryZoneType(std::string_view type) {
    if (!type.empty() && type.back() == '\n') {
        type.remove_suffix(1);
    }
    constexpr std::string_view kBattery = "battery";
    if (type.size() != kBattery.size()) {
        return false;
    }
    for (size_t i = 0; i < type.size(); ++i) {
        const char c = type[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kBattery[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace bms::bed
