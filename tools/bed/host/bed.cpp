/*
 * Builds a tree of device directories, attributes, links and nodes below a few root directories,
 * and later changes or removes its entries. Each entry is reached through OpenParent, which walks
 * down from the descriptor of a root, so Build or Open must fill roots_ before anything else can
 * work. Remember records in made_ the inode of what is made, and Unlink checks that record before
 * it takes an entry away. Failures come back as false with a reason, except from Unlink, whose
 * errno value its callers interpret.
 */
#include "bed/host/bed.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bed/host/mounts.h"

namespace bms::bed {
namespace {

// "/sys/class" gives "/sys", and "/sys" gives an empty string. Without a slash the path comes back
// whole, so a climbing loop would never end.
std::string Parent(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

// What the class link's target is relative to: the class directory, two levels below /sys.
std::string ClassTarget(const Device &device) {
    return "../.." + device.path;
}

// O_NOFOLLOW lets ".." through, as it is a real directory, so it is refused by name. An empty part
// or "." would give one entry several spellings, and made_ is keyed by spelling.
bool IsWalkablePart(const std::string &part) {
    return !part.empty() && part != "." && part != "..";
}

// Where O_NOFOLLOW or the device check refused: said as such, since errno's words for it
// ("Not a directory", "Too many levels of symbolic links") would puzzle.
bool Refused(std::string *why, const std::string &what, const std::string &path) {
    // With O_DIRECTORY and O_NOFOLLOW a link gives ENOTDIR, without O_DIRECTORY it gives ELOOP,
    // hence the choice of word. Where a device check fails, the caller sets errno itself.
    if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV) {
        *why = what + " " + path + ": not the bed's own " +
               (errno == ELOOP ? "file" : "directory") + " (the bed follows no link out of it)";
        return false;
    }
    return Fail(why, what + " " + path);
}

}  // namespace

bool Bed::Build(const Description &description, const std::set<std::string> &absent,
                std::string *why) {
    // Open comes last because its descriptors must be of the new mounts; opened earlier, they
    // would hold the directories underneath.
    if (!MountTmpfs("/sys", "mode=0755", why) || !MountEmptyDev(why) ||
        !Open({"/sys", "/dev"}, why)) {
        return false;
    }
    for (const Device &device : description.devices) {
        if (absent.count(device.path) == 0 && !AddDevice(device, why)) {
            return false;
        }
    }
    return true;
}

bool Bed::Open(const std::vector<std::string> &roots, std::string *why) {
    roots_.clear();
    return std::all_of(roots.begin(), roots.end(),
                       [&](const std::string &dir) { return OpenRoot(dir, why); });
}

bool Bed::AddDevice(const Device &device, std::string *why) {
    const std::string dir = "/sys" + device.path;
    const auto write = [&](const auto &attribute) {
        return WriteFile(dir + "/" + attribute.first, attribute.second, why);
    };
    const auto link = [&](const auto &entry) {
        return Link(entry.second, dir + "/" + entry.first, why);
    };
    const auto node_link = [&](const std::string &path) {
        return Link(device.NodeLinkTarget(path), "/dev/" + path, why);
    };
    // The first failure ends the chain. The class link follows the attributes and links, so
    // whoever finds the device through its class finds them in place.
    return MakeDirectories(dir, why) &&
           std::all_of(device.attributes.begin(), device.attributes.end(), write) &&
           std::all_of(device.links.begin(), device.links.end(), link) &&
           (device.subsystem.empty() || Link(ClassTarget(device), device.ClassLink(), why)) &&
           (device.node.empty() ||
            (WriteFile("/dev/" + device.node, device.node_content, why) &&
             std::all_of(device.node_links.begin(), device.node_links.end(), node_link)));
}

bool Bed::RemoveDevice(const Device &device, std::string *why) {
    const std::string dir = "/sys" + device.path;
    const auto remove = [&](const auto &entry) {
        return Unmake(dir + "/" + entry.first, dir, why);
    };
    const auto remove_node_link = [&](const std::string &path) {
        return Unmake("/dev/" + path, "/dev", why);
    };
    if (!std::all_of(device.attributes.begin(), device.attributes.end(), remove) ||
        !std::all_of(device.links.begin(), device.links.end(), remove) ||
        (!device.subsystem.empty() && !Unmake(device.ClassLink(), "/sys/class", why)) ||
        (!device.node.empty() &&
         (!std::all_of(device.node_links.begin(), device.node_links.end(), remove_node_link) ||
          !Unmake("/dev/" + device.node, "/dev", why)))) {
        return false;
    }
    // The directory itself, and the empty ones above it, but never /sys/devices; one that
    // holds another device stays.
    const int error = Unlink(dir);
    // rmdir may answer ENOTEMPTY or EEXIST for a directory that still holds something. EPERM, for
    // a directory the bed has no record of making, is a failure.
    if (error != 0 && error != ENOENT && error != ENOTEMPTY && error != EEXIST) {
        errno = error;
        return Fail(why, "cannot remove " + dir);
    }
    // sizeof counts the closing null, so the bound is 12, the length of "/sys/devices". From
    // "/sys/devices/a/b" the loop tries "/sys/devices/a", then stops.
    for (std::string up = Parent(dir); up.size() > sizeof("/sys/devices") - 1; up = Parent(up)) {
        if (Unlink(up) != 0) {
            break;
        }
    }
    return true;
}

bool Bed::Set(const std::string &path, const std::string &value, std::string *why) {
    UniqueFd dir;
    std::string name;
    if (!OpenParent(path, false, &dir, &name, why)) {
        return false;
    }
    UniqueFd file;
    file.reset(openat(dir.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (!file.ok() || fstat(file.get(), &status) != 0) {
        return Refused(why, "cannot write", path);
    }
    // RootOf cannot give null here, as OpenParent has just found a root for this path. This
    // refuses a file mounted over the attribute, and ELOOP makes Refused say "file".
    if (status.st_dev != RootOf(path)->device) {
        errno = ELOOP;
        return Refused(why, "cannot write", path);
    }
    // Going from "Discharging" to "Full", the file reads "Fullharging" until ftruncate cuts it to
    // 4 bytes.
    if (pwrite(file.get(), value.data(), value.size(), 0) != static_cast<ssize_t>(value.size()) ||
        ftruncate(file.get(), static_cast<off_t>(value.size())) != 0) {
        return Fail(why, "cannot write " + path);
    }
    return true;
}

bool Bed::OpenRoot(const std::string &dir, std::string *why) {
    Root &root = roots_.emplace_back();
    root.dir = dir;
    root.fd.reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status = {};
    if (!root.fd.ok() || fstat(root.fd.get(), &status) != 0) {
        return Fail(why, "cannot open the bed's " + dir);
    }
    root.device = status.st_dev;
    return true;
}

const Bed::Root *Bed::RootOf(const std::string &path) const {
    const Root *deepest = nullptr;
    for (const Root &root : roots_) {
        // The slash test keeps "/sysx/a" out of the root "/sys", and the size test refuses the
        // root itself. With roots "/a" and "/a/b", "/a/b/c" goes to "/a/b".
        if (path.size() > root.dir.size() + 1 && path.compare(0, root.dir.size(), root.dir) == 0 &&
            path[root.dir.size()] == '/' &&
            (deepest == nullptr || root.dir.size() > deepest->dir.size())) {
            deepest = &root;
        }
    }
    return deepest;
}

bool Bed::OpenParent(const std::string &path, bool make, UniqueFd *dir, std::string *name,
                     std::string *why) {
    const Root *root = RootOf(path);
    if (root == nullptr) {
        errno = EXDEV;
        return Fail(why, path + " is outside the bed");
    }
    // A duplicate, because the walk closes each descriptor as it moves down, and the root's must
    // stay open.
    dir->reset(fcntl(root->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir->ok()) {
        return Fail(why, "cannot open the bed's root");
    }
    size_t start = root->dir.size() + 1;
    // For "/sys/devices/a/b" under "/sys", start is 5: the loop opens "devices" and "a", and "b"
    // is left for `name`, unopened.
    for (size_t end = path.find('/', start); end != std::string::npos;
         start = end + 1, end = path.find('/', start)) {
        const std::string part = path.substr(start, end - start);
        const std::string so_far = path.substr(0, end);
        if (!IsWalkablePart(part)) {
            errno = EINVAL;
            return Fail(why, "cannot open " + so_far);
        }
        if (make) {
            // Only a directory made by this call is recorded. One already there is walked through,
            // and unless the bed made it earlier, Unlink will refuse to remove it.
            if (mkdirat(dir->get(), part.c_str(), 0755) == 0) {
                if (!Remember(dir->get(), part, so_far, why)) {
                    return false;
                }
            } else if (errno != EEXIST) {
                return Fail(why, "cannot make " + so_far);
            }
        }
        // O_NOFOLLOW refuses a link where a directory should be, and the device check a
        // file system mounted over one.
        dir->reset(
            openat(dir->get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};
        if (!dir->ok() || fstat(dir->get(), &status) != 0) {
            return Refused(why, "cannot go through", so_far);
        }
        if (status.st_dev != root->device) {
            errno = EXDEV;
            return Refused(why, "cannot go through", so_far);
        }
    }
    *name = path.substr(start);
    if (!IsWalkablePart(*name)) {
        errno = EINVAL;
        return Fail(why, "cannot open " + path);
    }
    return true;
}

bool Bed::MakeDirectories(const std::string &dir, std::string *why) {
    UniqueFd parent;
    std::string name;
    if (!OpenParent(dir, true, &parent, &name, why)) {
        return false;
    }
    if (mkdirat(parent.get(), name.c_str(), 0755) == 0) {
        return Remember(parent.get(), name, dir, why);
    }
    return errno == EEXIST || Fail(why, "cannot make " + dir);
}

bool Bed::WriteFile(const std::string &path, const std::string &text, std::string *why) {
    UniqueFd dir;
    std::string name;
    if (!OpenParent(path, true, &dir, &name, why)) {
        return false;
    }
    // O_EXCL: a file already there is not the bed's to write over.
    UniqueFd file;
    file.reset(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644));
    if (!file.ok()) {
        return Fail(why, "cannot write " + path);
    }
    // Recorded before the content is written, so that a file whose write fails can still be
    // removed as the bed's own.
    if (!Remember(dir.get(), name, path, why)) {
        return false;
    }
    if (write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return Fail(why, "cannot write " + path);
    }
    return true;
}

bool Bed::Link(const std::string &target, const std::string &path, std::string *why) {
    UniqueFd dir;
    std::string name;
    if (!OpenParent(path, true, &dir, &name, why)) {
        return false;
    }
    if (symlinkat(target.c_str(), dir.get(), name.c_str()) != 0) {
        return Fail(why, "cannot link " + path);
    }
    return Remember(dir.get(), name, path, why);
}

bool Bed::Remember(int dir, const std::string &name, const std::string &path, std::string *why) {
    struct stat status = {};
    // A link is recorded by its own inode, not its target's, and Unlink compares it the same way.
    if (fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(why, "cannot stat " + path);
    }
    made_[path] = status.st_ino;
    return true;
}

int Bed::Unlink(const std::string &path) {
    UniqueFd dir;
    std::string name;
    std::string ignored;
    if (!OpenParent(path, false, &dir, &name, &ignored)) {
        return errno;
    }
    struct stat status = {};
    if (fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    const auto made = made_.find(path);
    // The path alone does not prove ownership: a file deleted and replaced by the command usually
    // has another inode. EPERM tells Unmake that the entry must stay.
    if (made == made_.end() || made->second != status.st_ino) {
        return EPERM;
    }
    if (unlinkat(dir.get(), name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        return errno;
    }
    made_.erase(made);
    return 0;
}

bool Bed::Unmake(const std::string &path, const std::string &top, std::string *why) {
    const int error = Unlink(path);
    if (error == EPERM) {
        *why = "cannot remove " + path + ": it is not what the bed made there, so it stays";
        return false;
    }
    if (error != 0 && error != ENOENT) {
        errno = error;
        return Refused(why, "cannot remove", path);
    }
    // Also runs when the entry was already gone. After "/sys/class/x/y" with top "/sys/class", it
    // tries "/sys/class/x" and stops; a directory that cannot go keeps those above it from being
    // empty.
    for (std::string dir = Parent(path); dir.size() > top.size(); dir = Parent(dir)) {
        if (Unlink(dir) != 0) {
            break;
        }
    }
    return true;
}

}  // namespace bms::bed
