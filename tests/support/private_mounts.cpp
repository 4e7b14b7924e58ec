/*
 * Puts emulated devices at fixed /sys and /dev paths in two steps: a fresh tmpfs hides what the
 * machine has there, then a bed opened on those directories as its roots makes the devices. The
 * device builders only fill in descriptions and touch no file. The Emulate functions join both
 * steps, mounts first, because the devices have to land in the tmpfs. A failing step ends the
 * chain and leaves its reason in `why`.
 */
#include "support/private_mounts.h"

#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bed/host/bed.h"

namespace bms::test {
namespace {

// The test bed's platform device, which holds the emulated supplies and the diagnostic node's
// device, as a driver's does.
constexpr char kBedDevice[] = "/devices/platform/bms-test-bed";

using bed::Fail;

// An empty `dir` under /sys, a tmpfs mounted over it. Where the machine has no such directory,
// sysfs cannot be given one: the tmpfs goes one level up, and `dir` is made in it.
bool MountEmpty(const char *dir, std::string *mounted, std::string *why) {
    struct stat status = {};
    // Asked before the mount, which may cover the parent and would change the answer.
    const bool exists = stat(dir, &status) == 0;
    std::string top = dir;
    if (!exists) {
        // Without /sys/class/power_supply, for example, `top` becomes /sys/class, so the tmpfs
        // also hides every other class from this process.
        top.erase(top.rfind('/'));
    }
    if (!bed::MountTmpfs(top, "mode=0755", why)) {
        return false;
    }
    if (!exists && mkdir(dir, 0755) != 0) {
        // Reported before the unmount, which could overwrite the errno that mkdir left.
        Fail(why, std::string("mkdir ") + dir);
        umount2(top.c_str(), MNT_DETACH);
        return false;
    }
    *mounted = top;
    return true;
}

// The devices of `devices` in a bed on `roots`.
bool AddDevices(const std::vector<std::string> &roots, const std::vector<bed::Device> &devices,
                std::string *why) {
    bed::Bed bed;
    return bed.Open(roots, why) &&
           std::all_of(devices.begin(), devices.end(),
                       [&](const bed::Device &device) { return bed.AddDevice(device, why); });
}

}  // namespace

const char kThermal[] = "/sys/devices/virtual/thermal";
const char kPowerSupplies[] = "/sys/class/power_supply";
const char kPlatformDevices[] = "/sys/devices/platform";

bool MountEmptyThermal(std::string *mounted, std::string *why) {
    return MountEmpty(kThermal, mounted, why);
}

bool MountEmptyPowerSupplies(std::string *mounted, std::string *why) {
    return MountEmpty(kPowerSupplies, mounted, why);
}

bool MountEmptyPlatformDevices(std::string *mounted, std::string *why) {
    return MountEmpty(kPlatformDevices, mounted, why);
}

bed::Device ZoneDevice(int zone, const std::string &type, const std::string &temp) {
    bed::Device device;
    // Device paths are relative to /sys, so its four characters are skipped: zone 3 gives
    // /devices/virtual/thermal/thermal_zone3.
    device.path = std::string(kThermal + strlen("/sys")) + "/thermal_zone" + std::to_string(zone);
    device.attributes = {{"type", type}, {"temp", temp}};
    return device;
}

bed::Device SupplyDevice(const std::string &name, const bed::Pairs &attributes) {
    bed::Device device;
    device.path = std::string(kBedDevice) + "/power_supply/" + name;
    device.subsystem = "power_supply";
    device.properties = {{"SUBSYSTEM", device.subsystem}};
    device.attributes = attributes;
    return device;
}

bed::Device DiagnosticDevice() {
    bed::Device device;
    device.path = std::string(kBedDevice) + "/misc/vqr";
    device.node = "vqr";
    // Given as a count and a character, since assigning the literal "\0" would yield an empty
    // string.
    device.node_content.assign(1, '\0');
    return device;
}

bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why) {
    std::string mounted;
    if (!MountEmptyThermal(&mounted, why)) {
        return false;
    }
    std::vector<bed::Device> zones;
    for (size_t zone = 0; zone < types.size(); ++zone) {
        // Each zone gets its own reading, zone 2 "30002\n", so a value read from the wrong zone
        // shows.
        zones.push_back(ZoneDevice(static_cast<int>(zone), types[zone] + "\n",
                                   std::to_string(30000 + zone) + "\n"));
    }
    return AddDevices({kThermal}, zones, why);
}

bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why) {
    return bed::MountTmpfs(dir, "mode=0755,size=" + std::to_string(size), why);
}

bool EmulateDiagnosticDevice(std::string *why) {
    std::string mounted;
    return MountEmptyDev(why) && MountEmptyPlatformDevices(&mounted, why) &&
           AddDevices({kPlatformDevices, "/dev"}, {DiagnosticDevice()}, why);
}

}  // namespace bms::test
