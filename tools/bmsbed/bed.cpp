/*
 * Builds and edits a device tree on tmpfs mounts at /sys and /dev. BuildBed mounts both, then
 * passes each device that is not excluded to AddDevice; RemoveDevice takes the same entries out
 * again, and SetInPlace changes one file's content. The helpers create parent directories on
 * demand and prune the ones left empty, so the file system itself is the only state. A failure
 * ends the work with false and does not undo the steps before it.
 */
#include "bmsbed/bed.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bmsbed/mounts.h"

namespace bms::bed {
namespace {

// A path without a slash comes back whole, so the loops that climb with this need absolute paths
// to get shorter at each step.
std::string Parent(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

// `path`'s missing directories, then the file itself with `text`.
bool WriteFile(const std::string &path, const std::string &text, std::string *why) {
    if (!MakeDirectories(Parent(path), why)) {
        return false;
    }
    if (!WriteText(path, text)) {
        return Fail(why, "cannot write " + path);
    }
    return true;
}

bool Link(const std::string &target, const std::string &path, std::string *why) {
    if (!MakeDirectories(Parent(path), why)) {
        return false;
    }
    // The target is stored as text and need not exist yet. An existing `path` makes this fail, so
    // a device with links must be removed before it is added again.
    if (symlink(target.c_str(), path.c_str()) != 0) {
        return Fail(why, "cannot link " + path);
    }
    return true;
}

// `path` gone, then each directory above it that is left empty, up to `top` (kept).
bool RemoveUpTo(const std::string &path, const std::string &top, std::string *why) {
    // An entry already gone counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Fail(why, "cannot remove " + path);
    }
    // Comparing lengths is enough because `path` lies below `top`. A directory that rmdir refuses,
    // typically one still in use by another entry, ends the climb without an error.
    for (std::string dir = Parent(path); dir.size() > top.size(); dir = Parent(dir)) {
        if (rmdir(dir.c_str()) != 0) {
            break;
        }
    }
    return true;
}

// What the class link's target is relative to: the class directory, two levels below /sys.
std::string ClassTarget(const Device &device) {
    return "../.." + device.path;
}

}  // namespace

bool BuildBed(const Description &description, const std::set<std::string> &absent,
              std::string *why) {
    if (!MountTmpfs("/sys", "mode=0755", why) || !MountEmptyDev(why)) {
        return false;
    }
    for (const Device &device : description.devices) {
        if (absent.count(device.path) == 0 && !AddDevice(device, why)) {
            return false;
        }
    }
    return true;
}

bool AddDevice(const Device &device, std::string *why) {
    const std::string dir = "/sys" + device.path;
    const auto write = [&](const auto &attribute) {
        return WriteFile(dir + "/" + attribute.first, attribute.second, why);
    };
    const auto link = [&](const auto &entry) {
        return Link(entry.second, dir + "/" + entry.first, why);
    };
    // As udev makes a node's links: relative to the link's own directory.
    const auto node_link = [&](const std::string &path) {
        // One "../" per slash in the link's name: "a/b/c" for node "n" gives "../../n", which from
        // /dev/a/b leads to /dev/n.
        std::string target;
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
            target += "../";
        }
        return Link(target + device.node, "/dev/" + path, why);
    };
    return MakeDirectories(dir, why) &&
           std::all_of(device.attributes.begin(), device.attributes.end(), write) &&
           std::all_of(device.links.begin(), device.links.end(), link) &&
           (device.subsystem.empty() || Link(ClassTarget(device), device.ClassLink(), why)) &&
           (device.node.empty() ||
            (WriteFile("/dev/" + device.node, device.node_content, why) &&
             std::all_of(device.node_links.begin(), device.node_links.end(), node_link)));
}

bool RemoveDevice(const Device &device, std::string *why) {
    const std::string dir = "/sys" + device.path;
    const auto remove = [&](const auto &entry) {
        return RemoveUpTo(dir + "/" + entry.first, dir, why);
    };
    const auto remove_node_link = [&](const std::string &path) {
        return RemoveUpTo("/dev/" + path, "/dev", why);
    };
    if (!std::all_of(device.attributes.begin(), device.attributes.end(), remove) ||
        !std::all_of(device.links.begin(), device.links.end(), remove) ||
        (!device.subsystem.empty() && !RemoveUpTo(device.ClassLink(), "/sys/class", why)) ||
        (!device.node.empty() &&
         (!std::all_of(device.node_links.begin(), device.node_links.end(), remove_node_link) ||
          !RemoveUpTo("/dev/" + device.node, "/dev", why)))) {
        return false;
    }
    // The directory itself, and the empty ones above it, but never /sys/devices.
    if (rmdir(dir.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
        return Fail(why, "cannot remove " + dir);
    }
    // The bound is the 12 characters of "/sys/devices". If `dir` itself stayed, its parent is not
    // empty either and the first rmdir stops the loop.
    for (std::string up = Parent(dir); up.size() > sizeof("/sys/devices") - 1; up = Parent(up)) {
        if (rmdir(up.c_str()) != 0) {
            break;
        }
    }
    return true;
}

bool SetInPlace(const std::string &path, const std::string &value, std::string *why) {
    // Without O_TRUNC the old content survives the open, and without O_CREAT a missing file is an
    // error.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(why, "cannot open " + path);
    }
    // Writing "42" over "100" gives "420", then the cut leaves "42". A short write counts as
    // failure and skips the cut.
    const bool done =
        pwrite(fd, value.data(), value.size(), 0) == static_cast<ssize_t>(value.size()) &&
        ftruncate(fd, static_cast<off_t>(value.size())) == 0;
    if (!done) {
        Fail(why, "cannot write " + path);
    }
    close(fd);
    return done;
}

}  // namespace bms::bed
