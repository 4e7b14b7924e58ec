// Thermal zones under BMS_TZ_ROOT, read through the file family.
#include <string.h>
#include <strings.h>

#include <bms/file.h>
#include <bms/tz.h>
#include <safestr.h>

#include <array>

#include "common/export.h"
#include "common/format.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kTz;
constexpr int kZones = BMS_TZ_ZONE_LAST + 1;
constexpr int kTypeChars = BMS_TZ_TYPE_MAX;

// A zone's path has at most 127 characters.
using ZonePath = std::array<char, 129>;
constexpr char kPathFailure[] = "file copy failed\n";

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsTzGetTemp(bool debug, int tzn, int *temp) {
    bms::ZonePath path{};
    if (!BMS_FORMAT_INTO(path, kFamily, bms::kPathFailure, BMS_TZ_ZONE_PATH "%d/temp", tzn)) {
        return false;
    }
    return BmsFileReadInt(debug, path.data(), temp);
}

BMS_EXPORT int BmsTzGetNo(bool debug, const char *type) {
    if (type == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "type is null\n");
        return -1;
    }
    std::array<char, bms::kTypeChars + 1> zone_type{};
    for (int zone = 0; zone < bms::kZones; ++zone) {
        bms::ZonePath path{};
        if (!BMS_FORMAT_INTO(path, kFamily, bms::kPathFailure, BMS_TZ_ZONE_PATH "%d/type", zone)) {
            continue;
        }
        // A zone that does not exist fails to resolve; the read has logged it.
        if (!BmsFileReadStr(debug, path.data(), zone_type.data(), bms::kTypeChars)) {
            continue;
        }
        // The kernel ends the type with a newline; a file without one keeps its last character.
        const size_t length = strlen(zone_type.data());
        if (length > 0 && zone_type[length - 1] == '\n') {
            zone_type[length - 1] = '\0';
        }
        if (strncasecmp(zone_type.data(), type, bms::kTypeChars) == 0) {
            BMS_LOG(Priority::kInfo, kFamily, "find tz type %s in tzn %d\n", type, zone);
            return zone;
        }
        // Cannot fail with this buffer and count; kept for a device library that reports more.
        if (memset_s(zone_type.data(), bms::kTypeChars, 0, bms::kTypeChars) != 0) {
            BMS_LOG(Priority::kError, kFamily, "buf memset failed\n");
            return -1;
        }
    }
    return -1;
}
