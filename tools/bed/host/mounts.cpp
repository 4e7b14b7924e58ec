/*
 * Gives a process mounts of its own and lays a tmpfs over directories such as /dev, with small
 * helpers for errors, files and directories. EnterPrivateMounts has to come before MountTmpfs or
 * MountEmptyDev, or their mounts could reach the machine. Without the privilege for that, it goes
 * through EnterUserNamespace, which maps the caller to root inside.
 */
#include "bed/host/mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "bed/description.h"

namespace bms::bed {
namespace {

constexpr const auto &kDevNodes = kBedDevNodes;
constexpr const auto &kDevLinks = kBedDevLinks;
using DevNodes = std::array<int, std::size(kDevNodes)>;

// The machine's device nodes, each bound onto a file of the new /dev through a descriptor
// opened before the tmpfs hides them.
bool FillDev(const DevNodes &nodes, std::string *why) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        // A node that could not be opened is left out of the new /dev, and the rest are still
        // bound.
        if (nodes[i] < 0) {
            continue;
        }
        const std::string path = std::string("/dev/") + kDevNodes[i];
        const std::string source = "/proc/self/fd/" + std::to_string(nodes[i]);
        // A bind mount needs an existing target, hence the empty file. The source goes through
        // /proc/self/fd because the node's old path is now covered.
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

}  // namespace

// Reads errno, so it must run before another call changes it. It returns false so that callers can
// return its result directly.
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

bool MakeDirectories(const std::string &dir, std::string *why) {
    // The search starts at 1 to pass the leading slash. "/a/b" makes "/a", then, with no slash
    // left, "/a/b" itself.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return Fail(why, "cannot make " + part);
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

bool EnterUserNamespace(int clone_flags, uid_t inside, std::string *why) {
    // Read before unshare: in the new namespace, until the maps are written, the ids show as the
    // overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | clone_flags) != 0) {
        return Fail(why, errno == EINVAL ? "a process with threads (any under qemu-user) is "
                                           "given no user namespace (unshare)"
                                         : "the machine gives it no user namespace (unshare)");
    }
    const std::string id = std::to_string(inside) + " ";
    // The order matters, as the kernel refuses an unprivileged gid_map until setgroups is denied.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", id + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", id + std::to_string(gid) + " 1")) {
        return Fail(why, "cannot map the user into its namespace");
    }
    return true;
}

bool InNestedUserNamespace() {
    // The first namespace maps every id to itself; any other maps fewer.
    std::ifstream map("/proc/self/uid_map");
    // The count for the first namespace is 2^32 - 1, every id but the last. A file that cannot be
    // read counts as nested.
    unsigned long long inside = 1;
    unsigned long long outside = 1;
    unsigned long long count = 0;
    return !(map >> inside >> outside >> count) || inside != 0 || outside != 0 ||
           count != 4294967295ULL;
}

bool EnterPrivateMounts(std::string *why) {
    // The plain call needs privilege. The fallback asks for both namespaces at once, so that the
    // new user namespace owns the mounts.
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

bool MountTmpfs(const std::string &dir, const std::string &options, std::string *why) {
    struct stat before = {};
    struct stat after = {};
    if (stat(dir.c_str(), &before) != 0) {
        return Fail(why, "no " + dir);
    }
    if (mount("bms-emulated", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return Fail(why, "cannot mount a tmpfs on " + dir);
    }
    // A changed device number shows that the path now leads to the new tmpfs. A successful stat
    // sets no errno, so one is given for Fail.
    if (stat(dir.c_str(), &after) != 0 || after.st_dev == before.st_dev) {
        errno = EXDEV;
        return Fail(why, "the tmpfs on " + dir + " is not in place");
    }
    return true;
}

bool MountEmptyDev(std::string *why) {
    DevNodes nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // O_PATH gets a handle on the node without opening the device behind it, so no read or
        // write permission on it is needed.
        nodes[i] = open((std::string("/dev/") + kDevNodes[i]).c_str(), O_PATH | O_CLOEXEC);
    }
    bool made = MountTmpfs("/dev", "mode=0755", why);
    if (made && !FillDev(nodes, why)) {
        // Takes the half-filled tmpfs away, so the machine's /dev shows again.
        umount2("/dev", MNT_DETACH);
        made = false;
    }
    // The bind mounts stay without these descriptors.
    for (const int fd : nodes) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return made;
}

bool Unmount(const std::string &dir, std::string *why) {
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are open.
    if (umount2(dir.c_str(), MNT_DETACH) != 0) {
        return Fail(why, "cannot unmount " + dir);
    }
    return true;
}

}  // namespace bms::bed
