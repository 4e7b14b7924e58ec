#define FUSE_USE_VERSION 34
#include "bed/host/served.h"

#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "bed/escape.h"
#include "bed/host/mounts.h"

namespace bms::bed {
namespace {

constexpr uint64_t kRoot = FUSE_ROOT_ID;
// An attribute's size, whatever its value, as sysfs reports it.
constexpr off_t kAttributeSize = 4096;
// The kernel keeps names and sizes until the server takes them back: they change only with a
// remove, which invalidates them.
constexpr double kForever = 365.0 * 24 * 3600;

int64_t NowNs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string Parent(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A bed path ("/sys/...", "/dev/...") as the served tree names it.
std::string Served(const std::string &path) {
    return path.substr(1);
}

}  // namespace

// Each answers one request of the kernel's on the server's thread, holding the tree's lock only
// while it reads or changes the tree.
struct Requests {
    static ServedBed *Of(fuse_req_t request) {
        return static_cast<ServedBed *>(fuse_req_userdata(request));
    }

    static void Stat(uint64_t inode, const ServedBed::Entry &entry, struct stat *status) {
        *status = {};
        status->st_ino = inode;
        status->st_nlink = 1;
        switch (entry.kind) {
            case ServedBed::Kind::kDirectory:
                status->st_mode = S_IFDIR | 0755;
                status->st_nlink = 2;
                break;
            case ServedBed::Kind::kAttribute:
                status->st_mode = S_IFREG | 0644;
                status->st_size = kAttributeSize;
                break;
            case ServedBed::Kind::kNode:
                status->st_mode = S_IFREG | 0644;
                status->st_size = static_cast<off_t>(entry.value.size());
                break;
            case ServedBed::Kind::kLink:
                status->st_mode = S_IFLNK | 0777;
                status->st_size = static_cast<off_t>(entry.value.size());
                break;
        }
        status->st_blksize = kAttributeSize;
    }

    // The kernel keeps each link's target as it keeps names: the class links are read on every
    // path through /sys/class. There is no flush: the kernel stops asking once told so.
    static void Init(void *, fuse_conn_info *connection) {
        if ((connection->capable & FUSE_CAP_CACHE_SYMLINKS) != 0) {
            connection->want |= FUSE_CAP_CACHE_SYMLINKS;
        }
    }

    static void Lookup(fuse_req_t request, fuse_ino_t parent, const char *name) {
        ServedBed *bed = Of(request);
        fuse_entry_param found = {};
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto dir = bed->entries_.find(parent);
            if (dir == bed->entries_.end()) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            const auto child = dir->second.children.find(name);
            if (child == dir->second.children.end()) {
                // Not cached: an add may make it.
                fuse_reply_err(request, ENOENT);
                return;
            }
            found.ino = child->second;
            Stat(child->second, bed->entries_.at(child->second), &found.attr);
        }
        found.attr_timeout = kForever;
        found.entry_timeout = kForever;
        fuse_reply_entry(request, &found);
    }

    static void GetAttr(fuse_req_t request, fuse_ino_t inode, fuse_file_info *) {
        ServedBed *bed = Of(request);
        struct stat status = {};
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto entry = bed->entries_.find(inode);
            if (entry == bed->entries_.end()) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            Stat(inode, entry->second, &status);
        }
        fuse_reply_attr(request, &status, kForever);
    }

    // A truncation (the shell's `>`) changes nothing: the write that follows is the value.
    static void SetAttr(fuse_req_t request, fuse_ino_t inode, struct stat *, int valid,
                        fuse_file_info *info) {
        if ((valid & ~(FUSE_SET_ATTR_SIZE | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME |
                       FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME)) !=
            0) {
            fuse_reply_err(request, EPERM);
            return;
        }
        GetAttr(request, inode, info);
    }

    static void ReadLink(fuse_req_t request, fuse_ino_t inode) {
        ServedBed *bed = Of(request);
        std::string target;
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto entry = bed->entries_.find(inode);
            if (entry == bed->entries_.end() || entry->second.kind != ServedBed::Kind::kLink) {
                fuse_reply_err(request, entry == bed->entries_.end() ? ENOENT : EINVAL);
                return;
            }
            target = entry->second.value;
        }
        fuse_reply_readlink(request, target.c_str());
    }

    static void ReadDir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
                        fuse_file_info *) {
        ServedBed *bed = Of(request);
        std::vector<std::pair<std::string, struct stat>> names;
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto dir = bed->entries_.find(inode);
            if (dir == bed->entries_.end()) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            struct stat status = {};
            Stat(inode, dir->second, &status);
            names.emplace_back(".", status);
            names.emplace_back("..", status);
            for (const auto &child : dir->second.children) {
                Stat(child.second, bed->entries_.at(child.second), &status);
                names.emplace_back(child.first, status);
            }
        }
        std::string buffer(size, '\0');
        size_t used = 0;
        for (size_t i = static_cast<size_t>(offset); i < names.size(); ++i) {
            const size_t needed =
                fuse_add_direntry(request, &buffer[used], size - used, names[i].first.c_str(),
                                  &names[i].second, static_cast<off_t>(i + 1));
            if (needed > size - used) {
                break;
            }
            used += needed;
        }
        fuse_reply_buf(request, buffer.data(), used);
    }

    static void OpenFile(fuse_req_t request, fuse_ino_t inode, fuse_file_info *info) {
        ServedBed *bed = Of(request);
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto entry = bed->entries_.find(inode);
            if (entry == bed->entries_.end()) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            ServedBed::Open &open = bed->opens_[bed->next_open_];
            open.entry = inode;
            open.seen = entry->second.changes;
            info->fh = bed->next_open_++;
        }
        // Every read is the server's, so that it sees each change, and the size stays 4096.
        info->direct_io = 1;
        fuse_reply_open(request, info);
    }

    // A read from the start takes the value as it is; the reads after it go on in that one, as
    // sysfs reads a value once for an open file.
    static void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset,
                     fuse_file_info *info) {
        ServedBed *bed = Of(request);
        std::string part;
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            ServedBed::Open &open = bed->opens_.at(info->fh);
            const auto entry = bed->entries_.find(open.entry);
            if (entry == bed->entries_.end()) {
                fuse_reply_err(request, ENODEV);
                return;
            }
            if (offset == 0) {
                open.value = entry->second.value;
                open.seen = entry->second.changes;
            }
            if (static_cast<size_t>(offset) < open.value.size()) {
                part = open.value.substr(static_cast<size_t>(offset), size);
            }
        }
        fuse_reply_buf(request, part.data(), part.size());
    }

    // The command's write is the attribute's new value whole, as a driver's store takes it, or
    // the node's next record.
    static void Write(fuse_req_t request, fuse_ino_t, const char *data, size_t size, off_t,
                      fuse_file_info *info) {
        ServedBed *bed = Of(request);
        std::vector<fuse_pollhandle *> woken;
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto entry = bed->entries_.find(bed->opens_.at(info->fh).entry);
            if (entry == bed->entries_.end()) {
                fuse_reply_err(request, ENODEV);
                return;
            }
            entry->second.value.assign(data, size);
            if (entry->second.kind == ServedBed::Kind::kNode) {
                bed->Record(entry->second, entry->second.value);
            } else {
                bed->Changed(entry->first, &woken);
            }
        }
        ServedBed::Wake(woken);
        fuse_reply_write(request, size);
    }

    static void Release(fuse_req_t request, fuse_ino_t, fuse_file_info *info) {
        ServedBed *bed = Of(request);
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            const auto open = bed->opens_.find(info->fh);
            if (open != bed->opens_.end()) {
                if (open->second.poll != nullptr) {
                    fuse_pollhandle_destroy(open->second.poll);
                }
                bed->opens_.erase(open);
            }
        }
        fuse_reply_err(request, 0);
    }

    // As sysfs answers: readable always, and POLLPRI | POLLERR once the value changed since
    // this file's last read from the start.
    static void Poll(fuse_req_t request, fuse_ino_t, fuse_file_info *info,
                     fuse_pollhandle *handle) {
        ServedBed *bed = Of(request);
        unsigned events = POLLIN | POLLRDNORM;
        {
            std::lock_guard<std::mutex> lock(bed->mutex_);
            ServedBed::Open &open = bed->opens_.at(info->fh);
            if (handle != nullptr) {
                if (open.poll != nullptr) {
                    fuse_pollhandle_destroy(open.poll);
                }
                open.poll = handle;
            }
            const auto entry = bed->entries_.find(open.entry);
            if (entry == bed->entries_.end() || entry->second.changes != open.seen) {
                events |= POLLPRI | POLLERR;
            }
        }
        fuse_reply_poll(request, events);
    }

    // The bed's entries are the description's: nothing is made, renamed or taken away by the
    // command, as in sysfs.
    static void Refuse(fuse_req_t request) { fuse_reply_err(request, EPERM); }
};

int OpenFuseDevice() {
    return open("/dev/fuse", O_RDWR | O_CLOEXEC);
}

ServedBed::ServedBed(int fuse, int records) {
    fuse_.reset(fuse);
    records_.reset(records);
}

ServedBed::~ServedBed() {
    if (session_ != nullptr) {
        fuse_session_destroy(session_);
    }
}

bool ServedBed::Build(const Description &description, const std::set<std::string> &absent,
                      std::string *why) {
    description_ = &description;
    start_ns_ = NowNs();
    if (!tmpfs_.Build(description, absent, why)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[kRoot] = Entry();
        Make("sys", Kind::kDirectory, "");
        Make("dev", Kind::kDirectory, "");
        for (const Device &device : description.devices) {
            if (absent.count(device.path) == 0) {
                Put(device);
            }
        }
    }
    static const fuse_lowlevel_ops kOps = [] {
        fuse_lowlevel_ops ops = {};
        ops.init = Requests::Init;
        ops.lookup = Requests::Lookup;
        ops.getattr = Requests::GetAttr;
        ops.setattr = Requests::SetAttr;
        ops.readlink = Requests::ReadLink;
        ops.readdir = Requests::ReadDir;
        ops.open = Requests::OpenFile;
        ops.read = Requests::Read;
        ops.write = Requests::Write;
        ops.release = Requests::Release;
        ops.poll = Requests::Poll;
        ops.mknod = [](fuse_req_t request, fuse_ino_t, const char *, mode_t, dev_t) {
            Requests::Refuse(request);
        };
        ops.mkdir = [](fuse_req_t request, fuse_ino_t, const char *, mode_t) {
            Requests::Refuse(request);
        };
        ops.unlink = [](fuse_req_t request, fuse_ino_t, const char *) {
            Requests::Refuse(request);
        };
        ops.rmdir = ops.unlink;
        ops.symlink = [](fuse_req_t request, const char *, fuse_ino_t, const char *) {
            Requests::Refuse(request);
        };
        ops.rename = [](fuse_req_t request, fuse_ino_t, const char *, fuse_ino_t, const char *,
                        unsigned int) { Requests::Refuse(request); };
        ops.link = [](fuse_req_t request, fuse_ino_t, fuse_ino_t, const char *) {
            Requests::Refuse(request);
        };
        ops.create = [](fuse_req_t request, fuse_ino_t, const char *, mode_t, fuse_file_info *) {
            Requests::Refuse(request);
        };
        return ops;
    }();
    char name[] = "bmsbed";
    char *argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    session_ = fuse_session_new(&args, &kOps, sizeof(kOps), this);
    if (session_ == nullptr) {
        *why = "cannot start the bed's FUSE server";
        return false;
    }
    // Mounted here rather than by libfuse, which would try fusermount3 where it may not.
    const std::string options =
        "fd=" + std::to_string(fuse_.get()) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (mount("bmsbed", "/sys", "fuse.bmsbed", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) !=
        0) {
        return Fail(why, "cannot mount the bed's FUSE /sys");
    }
    const std::string held = "/dev/fd/" + std::to_string(fuse_.get());
    if (fuse_session_mount(session_, held.c_str()) != 0) {
        *why = "libfuse takes no descriptor for the bed's /sys";
        return false;
    }
    server_ = std::thread([this] { fuse_session_loop(session_); });
    nodes_.reset(open("/sys/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!nodes_.ok()) {
        return Fail(why, "cannot open the served nodes");
    }
    for (const Device &device : description.devices) {
        if (!device.node.empty() && absent.count(device.path) == 0 && !Bind(device, why)) {
            return false;
        }
    }
    // The served root's "sys" on top, so that the nodes are reached through /dev alone.
    if (mount("/sys/sys", "/sys", nullptr, MS_BIND, nullptr) != 0) {
        return Fail(why, "cannot put the served /sys in place");
    }
    return true;
}

bool ServedBed::AddDevice(const Device &device, std::string *why) {
    if (!tmpfs_.AddDevice(device, why)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Put(device);
    }
    return device.node.empty() || Bind(device, why);
}

bool ServedBed::RemoveDevice(const Device &device, std::string *why) {
    if ((!device.node.empty() && !Unbind(device, why)) || !tmpfs_.RemoveDevice(device, why)) {
        return false;
    }
    std::vector<std::pair<uint64_t, std::string>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string dir = Served("/sys" + device.path);
        for (const auto &entry : device.attributes) {
            Unmake(dir + "/" + entry.first, dir, &gone);
        }
        for (const auto &entry : device.links) {
            Unmake(dir + "/" + entry.first, dir, &gone);
        }
        if (!device.subsystem.empty()) {
            Unmake(Served(device.ClassLink()), "sys/class", &gone);
        }
        if (!device.node.empty()) {
            Unmake(NodeName(device), "dev", &gone);
        }
        // Its directory, and the empty ones above it, but never /sys/devices; one that holds
        // another device stays.
        Unmake(dir, "sys/devices", &gone);
    }
    Forget(gone);
    return true;
}

bool ServedBed::Set(const std::string &path, const std::string &value, std::string *why) {
    std::vector<fuse_pollhandle *> woken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t found = Find(Served(path));
        if (found == 0 || entries_.at(found).kind != Kind::kAttribute) {
            *why = "cannot write " + path + ": the bed holds no such attribute";
            return false;
        }
        entries_.at(found).value = value;
        Changed(found, &woken);
    }
    Wake(woken);
    return true;
}

uint64_t ServedBed::Find(const std::string &path) const {
    uint64_t at = kRoot;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const Entry &entry = entries_.at(at);
        const auto child = entry.children.find(path.substr(start, end - start));
        if (child == entry.children.end()) {
            return 0;
        }
        at = child->second;
        start = end + 1;
    }
    return at;
}

void ServedBed::Changed(uint64_t entry, std::vector<fuse_pollhandle *> *woken) {
    ++entries_.at(entry).changes;
    for (auto &open : opens_) {
        if (open.second.entry == entry && open.second.poll != nullptr) {
            woken->push_back(open.second.poll);
            open.second.poll = nullptr;
        }
    }
}

void ServedBed::Wake(const std::vector<fuse_pollhandle *> &woken) {
    for (fuse_pollhandle *handle : woken) {
        fuse_lowlevel_notify_poll(handle);
        fuse_pollhandle_destroy(handle);
    }
}

void ServedBed::Record(const Entry &entry, const std::string &record) {
    if (!records_.ok()) {
        return;
    }
    const int64_t offset = NowNs() - start_ns_;
    char seconds[32];
    snprintf(seconds, sizeof(seconds), "%lld.%09lld", static_cast<long long>(offset / 1000000000),
             static_cast<long long>(offset % 1000000000));
    const Device &device = description_->devices.at(std::stoul(entry.name));
    const std::string line = std::string(seconds) + " " + device.node + " " + Escape(record) + "\n";
    // One write a line, so that a run killed at any point leaves whole lines.
    if (write(records_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        fprintf(stderr, "bmsbed: cannot write a record: %s\n", strerror(errno));
    }
}

void ServedBed::Make(const std::string &path, Kind kind, const std::string &value) {
    uint64_t at = kRoot;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const bool last = end == path.size();
        const std::string name = path.substr(start, end - start);
        const auto child = entries_.at(at).children.find(name);
        if (child != entries_.at(at).children.end()) {
            at = child->second;
        } else {
            const uint64_t made = next_entry_++;
            Entry &entry = entries_[made];
            entry.kind = last ? kind : Kind::kDirectory;
            entry.parent = at;
            entry.name = name;
            entry.value = last ? value : std::string();
            entries_.at(at).children[name] = made;
            at = made;
        }
        start = end + 1;
    }
}

void ServedBed::Unmake(const std::string &path, const std::string &top,
                       std::vector<std::pair<uint64_t, std::string>> *gone) {
    for (std::string at = path; at.size() > top.size(); at = Parent(at)) {
        const uint64_t found = Find(at);
        if (found == 0) {
            continue;
        }
        Entry &entry = entries_.at(found);
        if (!entry.children.empty()) {
            return;
        }
        gone->emplace_back(entry.parent, entry.name);
        entries_.at(entry.parent).children.erase(entry.name);
        entries_.erase(found);
    }
}

// Told while the server serves, with the tree unlocked: the kernel waits for its lookups in
// the directory to be answered before it forgets the name.
void ServedBed::Forget(const std::vector<std::pair<uint64_t, std::string>> &gone) {
    for (const auto &entry : gone) {
        fuse_lowlevel_notify_inval_entry(session_, entry.first, entry.second.c_str(),
                                         entry.second.size());
    }
}

void ServedBed::Put(const Device &device) {
    const std::string dir = Served("/sys" + device.path);
    Make(dir, Kind::kDirectory, "");
    for (const auto &attribute : device.attributes) {
        Make(dir + "/" + attribute.first, Kind::kAttribute, attribute.second);
    }
    for (const auto &link : device.links) {
        Make(dir + "/" + link.first, Kind::kLink, link.second);
    }
    if (!device.subsystem.empty()) {
        Make(Served(device.ClassLink()), Kind::kLink, "../.." + device.path);
    }
    if (!device.node.empty()) {
        Make(NodeName(device), Kind::kNode, device.node_content);
    }
}

// By the device's place in the description: a node's name may have parts.
std::string ServedBed::NodeName(const Device &device) const {
    return "dev/" + std::to_string(&device - description_->devices.data());
}

bool ServedBed::Bind(const Device &device, std::string *why) {
    const std::string path = "/dev/" + device.node;
    UniqueFd dir;
    std::string name;
    if (!tmpfs_.OpenParent(path, &dir, &name, why)) {
        return false;
    }
    UniqueFd file;
    file.reset(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (!file.ok() || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return Fail(why, "cannot bind the served node onto " + path);
    }
    const std::string source = "/proc/self/fd/" + std::to_string(nodes_.get()) + "/" +
                               NodeName(device).substr(sizeof("dev/") - 1);
    const std::string target = "/proc/self/fd/" + std::to_string(file.get());
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return Fail(why, "cannot bind the served node onto " + path);
    }
    return true;
}

bool ServedBed::Unbind(const Device &device, std::string *why) {
    const std::string path = "/dev/" + device.node;
    UniqueFd dir;
    std::string name;
    if (!tmpfs_.OpenParent(path, &dir, &name, why)) {
        return false;
    }
    const std::string target = "/proc/self/fd/" + std::to_string(dir.get()) + "/" + name;
    if (umount2(target.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0 && errno != EINVAL) {
        return Fail(why, "cannot take the served node off " + path);
    }
    return true;
}

}  // namespace bms::bed
