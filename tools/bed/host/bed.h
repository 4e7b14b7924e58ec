// A device description made real in the calling process's mount namespace: /sys a tmpfs
// holding the described devices, each in its directory under /sys/devices with its attributes
// and links, and linked from /sys/class/SUBSYSTEM as the kernel links a class's devices; /dev a
// tmpfs holding the emulated /dev of mounts.h and each device's node as a regular file. The
// namespace must be private (EnterPrivateMounts).
//
// Every entry the bed makes, changes or takes away is reached from its root's descriptor one
// part at a time, never through a link and never onto another file system, so neither a bed
// file nor what the command does to the bed can have it touch anything outside /sys and /dev.
// It takes away only what it made: an entry the command put in its place stays.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bed/description.h"
#include "common/unique_fd.h"

namespace bms::bed {

// What the bed's /sys and /dev are made of: the tmpfs bed below, or bmsbed's own FUSE server
// (served.h).
class Store {
  public:
    Store() = default;
    virtual ~Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    Store(Store &&) = delete;
    Store &operator=(Store &&) = delete;
    // Mounts the bed's /sys and /dev and puts in every device of `description` but those in
    // `absent`.
    virtual bool Build(const Description &description, const std::set<std::string> &absent,
                       std::string *why) = 0;
    virtual bool AddDevice(const Device &device, std::string *why) = 0;
    virtual bool RemoveDevice(const Device &device, std::string *why) = 0;
    // Gives the existing attribute `path` ("/sys/...") the content `value`.
    virtual bool Set(const std::string &path, const std::string &value, std::string *why) = 0;
};

class Bed : public Store {
  public:
    Bed() = default;
    ~Bed() override = default;
    Bed(const Bed &) = delete;
    Bed &operator=(const Bed &) = delete;
    Bed(Bed &&) = delete;
    Bed &operator=(Bed &&) = delete;

    // Mounts the bed's /sys and /dev and puts in every device of `description` but those in
    // `absent`.
    bool Build(const Description &description, const std::set<std::string> &absent,
               std::string *why) override;

    // The bed on directories the caller has mounted, each a root as /sys and /dev are Build's:
    // an entry goes below the deepest root that holds its path, and never onto another file
    // system, so a path below none is refused. For emulated device paths beside the machine's
    // own /sys (the tests').
    bool Open(const std::vector<std::string> &roots, std::string *why);

    // Puts `device` in the bed as its description has it.
    bool AddDevice(const Device &device, std::string *why) override;

    // Takes `device` out of the bed: its attributes, links, node and class link, and its
    // directory and those above it that it leaves empty (a directory that holds another device
    // stays).
    bool RemoveDevice(const Device &device, std::string *why) override;

    // Gives the existing attribute `path` ("/sys/...") the content `value` as a sysfs attribute
    // changes: written at its start, then cut to its length, the same file all along, so a
    // reader that opens it sees the old value, the new one, or (when shorter) the new one
    // followed by the old one's tail, never an empty file.
    bool Set(const std::string &path, const std::string &value, std::string *why) override;

    // The bed's own directory that holds `path`'s last part, with that part in `name`.
    bool OpenParent(const std::string &path, UniqueFd *dir, std::string *name, std::string *why) {
        return OpenParent(path, false, dir, name, why);
    }

  private:
    struct Root {
        std::string dir;
        UniqueFd fd;
        dev_t device = 0;
    };

    bool OpenRoot(const std::string &dir, std::string *why);
    // The deepest root that holds `path`, or null.
    const Root *RootOf(const std::string &path) const;
    // The directory that holds `path`'s last part, with that part in `name`; its missing
    // directories made first when `make` says so.
    bool OpenParent(const std::string &path, bool make, UniqueFd *dir, std::string *name,
                    std::string *why);
    bool MakeDirectories(const std::string &dir, std::string *why);
    bool WriteFile(const std::string &path, const std::string &text, std::string *why);
    bool Link(const std::string &target, const std::string &path, std::string *why);
    // Takes away `path` when it is what the bed made there, then each directory above it that
    // the bed made and that it leaves empty, up to `top` (kept).
    bool Unmake(const std::string &path, const std::string &top, std::string *why);
    // Takes away `path` when it is what the bed made there: 0, ENOENT when it is gone, EPERM
    // when something else stands there, or the errno of the failure.
    int Unlink(const std::string &path);
    bool Remember(int dir, const std::string &name, const std::string &path, std::string *why);

    std::deque<Root> roots_;             // never moved: each holds its descriptor
    std::map<std::string, ino_t> made_;  // what the bed made, by path, and its inode
};

}  // namespace bms::bed
