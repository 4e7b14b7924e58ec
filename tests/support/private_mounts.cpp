#include "support/private_mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bms::test {
namespace {

constexpr char kThermal[] = "/sys/devices/virtual/thermal";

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
    if (mount("bms-emulated", dir, "tmpfs", 0, options.c_str()) != 0) {
        return Fail(why, std::string("cannot mount a tmpfs on ") + dir);
    }
    return true;
}

}  // namespace

bool EnterPrivateMounts(std::string *why) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return Fail(why, "no mount namespace of its own (unshare)");
        }
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return Fail(why, "cannot map the user into its namespace");
        }
    }
    // Nothing mounted from here on may propagate to the machine's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Fail(why, "cannot make the mounts private");
    }
    return true;
}

bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why) {
    // Where the machine has no thermal directory, sysfs cannot be given one: the tmpfs goes one
    // level up.
    struct stat status = {};
    const bool has_thermal = stat(kThermal, &status) == 0;
    if (!MountTmpfs(has_thermal ? kThermal : "/sys/devices/virtual", why)) {
        return false;
    }
    if (!has_thermal && mkdir(kThermal, 0755) != 0) {
        return Fail(why, std::string("mkdir ") + kThermal);
    }
    for (size_t zone = 0; zone < types.size(); ++zone) {
        const std::string dir = std::string(kThermal) + "/thermal_zone" + std::to_string(zone);
        if (mkdir(dir.c_str(), 0755) != 0 || !WriteText(dir + "/type", types[zone] + "\n") ||
            !WriteText(dir + "/temp", std::to_string(30000 + zone) + "\n")) {
            return Fail(why, "cannot write " + dir);
        }
    }
    return true;
}

bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why) {
    return MountTmpfs(dir.c_str(), why, "mode=0755,size=" + std::to_string(size));
}

bool EmulateDiagnosticDevice(std::string *why) {
    if (!MountTmpfs("/dev", why)) {
        return false;
    }
    if (!WriteText("/dev/vqr", std::string(1, '\0'))) {
        return Fail(why, "cannot write /dev/vqr");
    }
    return true;
}

}  // namespace bms::test
