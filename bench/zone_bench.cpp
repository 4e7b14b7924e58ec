// BmsTzGetNo over ten emulated zones, against the same zone reads written by hand.
//
// The zones live on a tmpfs at /sys/devices/virtual/thermal in a mount namespace of this
// process: the library and the hand-written reads go through the very same paths and the same
// kernel code, and nothing is interposed on either, so the comparison measures the library and
// not an emulator.
#include <android/log.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <bms/file.h>
#include <bms/tz.h>

#include <string>
#include <vector>

#include "bench.h"
#include "support/private_mounts.h"

namespace bms::bench {
namespace {

constexpr char kThermal[] = "/sys/devices/virtual/thermal";
constexpr int kZones = 10;
constexpr int kMaxZones = 32;
constexpr int kTypeChars = 32;
constexpr char kLastType[] = "battery";
constexpr char kMissingType[] = "no-such-zone";

// The lookup's loop, each zone's type read into `text` by `read(path, text)`.
template <typename Read>
int FindZone(const char *type, Read read) {
    for (int zone = 0; zone < kMaxZones; ++zone) {
        char path[129];
        snprintf(path, sizeof(path), "%s/thermal_zone%d/type", kThermal, zone);
        char text[kTypeChars + 1] = {};
        if (!read(path, text)) {
            continue;
        }
        const size_t length = strlen(text);
        if (length > 0 && text[length - 1] == '\n') {
            text[length - 1] = '\0';
        }
        if (strncasecmp(text, type, kTypeChars) == 0) {
            __android_log_print(ANDROID_LOG_INFO, "bms_tz", "find tz type %s in tzn %d\n", type,
                                zone);
            return zone;
        }
    }
    return -1;
}

// Each zone read by hand, with the library's own lines, through the same logger.
int FloorTzGetNo(const char *type) {
    return FindZone(type, [](const char *path, char *text) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, "bms_file", "file %s is invalid\n", path);
            return false;
        }
        const int fd = open(resolved, O_RDONLY);
        if (fd < 0) {
            __android_log_print(ANDROID_LOG_ERROR, "bms_file", "file %s open failed\n", resolved);
            return false;
        }
        const ssize_t count = read(fd, text, kTypeChars);
        close(fd);
        return count >= 0;
    });
}

// Each zone read by the library's own read.
int LibraryReads(const char *type) {
    return FindZone(type, [](const char *path, char *text) {
        return BmsFileReadStr(false, path, text, kTypeChars);
    });
}

void ZoneRows(const char *title, const char *type, int expected, const std::string &unavailable) {
    AddGroup(title, 1.05);
    struct Entry {
        const char *label;
        Role role;
        int (*find)(bool, const char *);
    };
    const Entry entries[] = {
        {"BmsTzGetNo, debug false", Role::kLibrary, BmsTzGetNo},
        {"floor: the same zone reads and lines by hand", Role::kFloor,
         [](bool, const char *t) { return FloorTzGetNo(t); }},
        {"the same loop over BmsFileReadStr", Role::kReference,
         [](bool, const char *t) { return LibraryReads(t); }},
    };
    for (const Entry &entry : entries) {
        if (!unavailable.empty()) {
            AddSkippedRow(entry.label, entry.role, unavailable);
            continue;
        }
        const auto find = entry.find;
        AddRow(entry.label, entry.role,
               [find, type, expected] { return find(false, type) == expected; });
    }
}

}  // namespace

bool EmulateZones(std::string *why) {
    std::vector<std::string> types;
    for (int zone = 0; zone < kZones - 1; ++zone) {
        types.push_back("zone-" + std::to_string(zone));
    }
    types.push_back(kLastType);
    return test::EnterPrivateMounts(why) && test::EmulateThermalZones(types, why);
}

void RegisterZoneRows(const std::string &unavailable) {
    ZoneRows("BmsTzGetNo, 10 zones, the type in the last", kLastType, kZones - 1, unavailable);
    ZoneRows("BmsTzGetNo, 10 zones, a type none has (22 missing zones logged)", kMissingType, -1,
             unavailable);
}

}  // namespace bms::bench
