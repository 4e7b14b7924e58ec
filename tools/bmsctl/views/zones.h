// The thermal zones 0 to BMS_TZ_ZONE_LAST that exist, as status and tzlist report them.
#pragma once

#include <string>
#include <vector>

#include "views/json.h"

namespace bmsctl {

// BMS_TZ_ZONE_PATH "<number>", and whether it exists (found with stat, so that a list is not
// buried in the library's lines about the numbers that do not).
std::string ZoneDirectory(int number);
bool ZoneExists(int number);

struct Zone {
    int number;
    std::string type;  // whole, without the kernel's final newline
    bool has_temp;     // false when the temperature could not be read (the library said why)
    int temp;          // millidegrees Celsius, as the kernel reports it
};

struct Zones {
    std::vector<Zone> list;
    bool complete = true;  // every zone's type and temperature read
};

// What could not be read is named under `command`, by the library's line or bmsctl's.
Zones ReadZones(bool debug, const char *command);
// BmsTzGetTemp of zone `number`, unless its temp is a file the library must not be given (then
// false, and named under `command`).
bool ReadTemp(bool debug, const char *command, int number, int *temp);
// "number<TAB>type<TAB>temperature", a line each, an inner newline of the type as \n; "?" for
// a temperature not read.
void PrintZones(const Zones &zones);
// [{"zone":0,"type":"cpu","temp":41000},...], null for a temperature not read.
void WriteZones(JsonWriter *json, const Zones &zones);

}  // namespace bmsctl
