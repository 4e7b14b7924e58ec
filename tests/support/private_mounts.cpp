/*
 * Builds emulated thermal zones, power supplies and a diagnostic device out of ordinary files on
 * tmpfs mounts. The mount functions come first and give an empty directory; the write functions
 * then fill it through the same fixed paths that the code under test reads. A supply needs both
 * the class and the platform directory mounted, since its files go in one and its link in the
 * other. Failures return false with the reason in `why`.
 */
#include "support/private_mounts.h"

#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bms::test {
namespace {

constexpr char kThermal[] = "/sys/devices/virtual/thermal";
constexpr char kPowerSupplies[] = "/sys/class/power_supply";
constexpr char kPlatformDevices[] = "/sys/devices/platform";
// Where the emulated supplies' devices are, as a driver's platform device holds its supplies.
constexpr char kSupplyDevices[] = "/sys/devices/platform/bms-test-bed/power_supply";

using bed::Fail;
using bed::WriteText;

// An empty `dir` under /sys, a tmpfs mounted over it. Where the machine has no such directory,
// sysfs cannot be given one: the tmpfs goes one level up, and `dir` is made in it.
bool MountEmpty(const char *dir, std::string *mounted, std::string *why) {
    struct stat status = {};
    const bool exists = stat(dir, &status) == 0;
    std::string top = dir;
    if (!exists) {
        // For a missing /sys/class/power_supply this leaves /sys/class, so the mount hides
        // everything else there too. `*mounted` then names that parent, the path that has to be
        // unmounted.
        top.erase(top.rfind('/'));
    }
    if (!bed::MountTmpfs(top, "mode=0755", why)) {
        return false;
    }
    if (!exists && mkdir(dir, 0755) != 0) {
        Fail(why, std::string("mkdir ") + dir);
        // Undoes the mount made above, so that a failure leaves nothing behind; MNT_DETACH works
        // even if the mount is busy.
        umount2(top.c_str(), MNT_DETACH);
        return false;
    }
    *mounted = top;
    return true;
}

}  // namespace

bool MountEmptyThermal(std::string *mounted, std::string *why) {
    return MountEmpty(kThermal, mounted, why);
}

bool MountEmptyPowerSupplies(std::string *mounted, std::string *why) {
    return MountEmpty(kPowerSupplies, mounted, why);
}

bool MountEmptyPlatformDevices(std::string *mounted, std::string *why) {
    return MountEmpty(kPlatformDevices, mounted, why);
}

bool WriteZone(int zone, const std::string &type, const std::string &temp, std::string *why) {
    const std::string dir = std::string(kThermal) + "/thermal_zone" + std::to_string(zone);
    // An existing directory is accepted, so a test can write the same zone again, for instance
    // with a new temperature.
    if ((mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) || !WriteText(dir + "/type", type) ||
        !WriteText(dir + "/temp", temp)) {
        return Fail(why, "cannot write " + dir);
    }
    return true;
}

bool WriteSupply(const std::string &name,
                 const std::vector<std::pair<std::string, std::string>> &attributes,
                 std::string *why) {
    std::string dir;
    // mkdir makes one level at a time, so the parents are made in order, outermost first. From the
    // second supply on they already exist, hence EEXIST is no error.
    for (const char *part : {"/bms-test-bed", "/power_supply"}) {
        dir = dir.empty() ? std::string(kPlatformDevices) + part : dir + part;
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            return Fail(why, "cannot make " + dir);
        }
    }
    dir = std::string(kSupplyDevices) + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fail(why, "cannot make " + dir);
    }
    for (const auto &attribute : attributes) {
        if (!WriteText(dir + "/" + attribute.first, attribute.second)) {
            return Fail(why, "cannot write " + dir + "/" + attribute.first);
        }
    }
    // Relative, as the kernel's: the class is two levels below /sys.
    const std::string link = std::string(kPowerSupplies) + "/" + name;
    // For a supply named "battery" the target is
    // ../../devices/platform/bms-test-bed/power_supply/battery, which from /sys/class/power_supply
    // climbs to /sys and goes down again.
    const std::string target = "../.." + dir.substr(strlen("/sys"));
    // A link left by an earlier call for the same name has the same target, so it can stay.
    if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        return Fail(why, "cannot link " + link);
    }
    return true;
}

bool WriteDiagnosticDevice(std::string *why) {
    // The length is given explicitly: a "\0" literal would convert to an empty string.
    if (!WriteText("/dev/vqr", std::string(1, '\0'))) {
        return Fail(why, "cannot write /dev/vqr");
    }
    return true;
}

bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why) {
    std::string mounted;
    if (!MountEmptyThermal(&mounted, why)) {
        return false;
    }
    for (size_t zone = 0; zone < types.size(); ++zone) {
        // The temperatures differ by zone, 30000 for zone 0 and 30002 for zone 2, so a reading
        // shows which zone it came from.
        if (!WriteZone(static_cast<int>(zone), types[zone] + "\n",
                       std::to_string(30000 + zone) + "\n", why)) {
            return false;
        }
    }
    return true;
}

bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why) {
    return bed::MountTmpfs(dir, "mode=0755,size=" + std::to_string(size), why);
}

bool EmulateDiagnosticDevice(std::string *why) {
    // The order matters: mounted second, the empty /dev would hide the file just written.
    return MountEmptyDev(why) && WriteDiagnosticDevice(why);
}

}  // namespace bms::test
