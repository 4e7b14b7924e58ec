#include "support/private_mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <iterator>

namespace bms::test {
namespace {

constexpr char kThermal[] = "/sys/devices/virtual/thermal";
constexpr char kPowerSupplies[] = "/sys/class/power_supply";
constexpr char kPlatformDevices[] = "/sys/devices/platform";
// Where the emulated supplies' devices are, as a driver's platform device holds its supplies.
constexpr char kSupplyDevices[] = "/sys/devices/platform/bms-test-bed/power_supply";
// What programs may expect of any /dev, the tests' and bmsctl's among them.
constexpr const char *kDevNodes[] = {"null", "zero", "full", "random", "urandom"};
constexpr const char *kDevLinks[][2] = {{"fd", "/proc/self/fd"},
                                        {"stdin", "/proc/self/fd/0"},
                                        {"stdout", "/proc/self/fd/1"},
                                        {"stderr", "/proc/self/fd/2"}};
using DevNodes = std::array<int, std::size(kDevNodes)>;

bool Fail(std::string *why, const std::string &what) {
    *why = what + ": " + strerror(errno);
    return false;
}

bool WriteText(const std::string &path, const std::string &text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

bool MountTmpfs(const char *dir, std::string *why, const std::string &options = "mode=0755") {
    struct stat before = {};
    struct stat after = {};
    if (stat(dir, &before) != 0) {
        return Fail(why, std::string("no ") + dir);
    }
    if (mount("bms-emulated", dir, "tmpfs", 0, options.c_str()) != 0) {
        return Fail(why, std::string("cannot mount a tmpfs on ") + dir);
    }
    // Whatever is written next goes to the machine's own directory unless this holds.
    if (stat(dir, &after) != 0 || after.st_dev == before.st_dev) {
        errno = EXDEV;
        return Fail(why, std::string("the tmpfs on ") + dir + " is not in place");
    }
    return true;
}

// The machine's device nodes, each bound onto a file of the new /dev through a descriptor
// opened before the tmpfs hides them.
bool FillDev(const DevNodes &nodes, std::string *why) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] < 0) {
            continue;
        }
        const std::string path = std::string("/dev/") + kDevNodes[i];
        const std::string source = "/proc/self/fd/" + std::to_string(nodes[i]);
        if (!WriteText(path, "") ||
            mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return Fail(why, "cannot bind the machine's node onto " + path);
        }
    }
    for (const auto &link : kDevLinks) {
        const std::string path = std::string("/dev/") + link[0];
        if (symlink(link[1], path.c_str()) != 0) {
            return Fail(why, "cannot link " + path);
        }
    }
    return true;
}

// An empty `dir` under /sys, a tmpfs mounted over it. Where the machine has no such directory,
// sysfs cannot be given one: the tmpfs goes one level up, and `dir` is made in it.
bool MountEmpty(const char *dir, std::string *mounted, std::string *why) {
    struct stat status = {};
    const bool exists = stat(dir, &status) == 0;
    std::string top = dir;
    if (!exists) {
        top.erase(top.rfind('/'));
    }
    if (!MountTmpfs(top.c_str(), why)) {
        return false;
    }
    if (!exists && mkdir(dir, 0755) != 0) {
        Fail(why, std::string("mkdir ") + dir);
        umount2(top.c_str(), MNT_DETACH);
        return false;
    }
    *mounted = top;
    return true;
}

}  // namespace

bool EnterUserNamespace(int clone_flags, uid_t inside, std::string *why) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | clone_flags) != 0) {
        return Fail(why, errno == EINVAL ? "a process with threads (any under qemu-user) is "
                                           "given no user namespace (unshare)"
                                         : "the machine gives it no user namespace (unshare)");
    }
    const std::string id = std::to_string(inside) + " ";
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", id + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", id + std::to_string(gid) + " 1")) {
        return Fail(why, "cannot map the user into its namespace");
    }
    return true;
}

bool EnterPrivateMounts(std::string *why) {
    if (unshare(CLONE_NEWNS) != 0) {
        std::string refused;
        if (!EnterUserNamespace(CLONE_NEWNS, 0, &refused)) {
            *why = "not privileged, and " + refused;
            return false;
        }
    }
    // Nothing mounted from here on may propagate to the machine's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Fail(why, "cannot make the mounts private");
    }
    return true;
}

bool MountEmptyThermal(std::string *mounted, std::string *why) {
    return MountEmpty(kThermal, mounted, why);
}

bool MountEmptyPowerSupplies(std::string *mounted, std::string *why) {
    return MountEmpty(kPowerSupplies, mounted, why);
}

bool MountEmptyPlatformDevices(std::string *mounted, std::string *why) {
    return MountEmpty(kPlatformDevices, mounted, why);
}

bool MountEmptyDev(std::string *why) {
    DevNodes nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i] = open((std::string("/dev/") + kDevNodes[i]).c_str(), O_PATH | O_CLOEXEC);
    }
    bool made = MountTmpfs("/dev", why);
    if (made && !FillDev(nodes, why)) {
        umount2("/dev", MNT_DETACH);
        made = false;
    }
    for (const int fd : nodes) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return made;
}

bool WriteZone(int zone, const std::string &type, const std::string &temp, std::string *why) {
    const std::string dir = std::string(kThermal) + "/thermal_zone" + std::to_string(zone);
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
    const std::string target = "../.." + dir.substr(strlen("/sys"));
    if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        return Fail(why, "cannot link " + link);
    }
    return true;
}

bool WriteDiagnosticDevice(std::string *why) {
    if (!WriteText("/dev/vqr", std::string(1, '\0'))) {
        return Fail(why, "cannot write /dev/vqr");
    }
    return true;
}

bool Unmount(const std::string &dir, std::string *why) {
    if (umount2(dir.c_str(), MNT_DETACH) != 0) {
        return Fail(why, "cannot unmount " + dir);
    }
    return true;
}

bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why) {
    std::string mounted;
    if (!MountEmptyThermal(&mounted, why)) {
        return false;
    }
    for (size_t zone = 0; zone < types.size(); ++zone) {
        if (!WriteZone(static_cast<int>(zone), types[zone] + "\n",
                       std::to_string(30000 + zone) + "\n", why)) {
            return false;
        }
    }
    return true;
}

bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why) {
    return MountTmpfs(dir.c_str(), why, "mode=0755,size=" + std::to_string(size));
}

bool EmulateDiagnosticDevice(std::string *why) {
    return MountEmptyDev(why) && WriteDiagnosticDevice(why);
}

}  // namespace bms::test
