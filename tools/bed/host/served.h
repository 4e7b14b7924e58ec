// The bed's /sys and device nodes served by bmsbed itself, through FUSE, as sysfs and a driver
// serve a device's: a read gives a value whole as it stood at one instant, a set replaces it at
// once and wakes poll(POLLPRI | POLLERR) as sysfs_notify does, an attribute's size is 4096, and
// each write to a node is one record. The server holds the description's entries and nothing
// else: the command can write an attribute but make, rename or remove nothing, so no name leads
// anywhere but to what the bed holds.
//
// /dev stays the tmpfs bed's (bed.h), which also keeps a /sys of its own under the served one,
// so that what it checks and makes is the same in both; each node there has the served node
// bound over it.
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bed/host/bed.h"
#include "common/unique_fd.h"

struct fuse_session;
struct fuse_pollhandle;

namespace bms::bed {

// /dev/fuse opened: its descriptor, or -1 with errno.
int OpenFuseDevice();

class ServedBed : public Store {
  public:
    // Serves through `fuse` (OpenFuseDevice), and writes each record with its offset to
    // `records` unless it is -1; takes both descriptors.
    ServedBed(int fuse, int records);
    // Never run in the bed's first process, which ends with the server still serving.
    ~ServedBed() override;
    ServedBed(const ServedBed &) = delete;
    ServedBed &operator=(const ServedBed &) = delete;
    ServedBed(ServedBed &&) = delete;
    ServedBed &operator=(ServedBed &&) = delete;

    bool Build(const Description &description, const std::set<std::string> &absent,
               std::string *why) override;
    bool AddDevice(const Device &device, std::string *why) override;
    bool RemoveDevice(const Device &device, std::string *why) override;
    bool Set(const std::string &path, const std::string &value, std::string *why) override;

  private:
    // The FUSE requests, answered on the server's thread.
    friend struct Requests;

    enum class Kind { kDirectory, kAttribute, kLink, kNode };
    struct Entry {
        Kind kind = Kind::kDirectory;
        uint64_t parent = 0;
        std::string name;
        std::string value;  // an attribute's value, a node's last record, a link's target
        std::map<std::string, uint64_t> children;
        uint64_t changes = 0;  // an attribute's, as sysfs counts its notifications
    };
    struct Open {
        uint64_t entry = 0;
        uint64_t seen = 0;  // the changes as its last read from the start saw them
        std::string value;  // as that read saw it, for the reads after it
        fuse_pollhandle *poll = nullptr;
    };
    std::mutex mutex_;
    std::map<uint64_t, Entry> entries_;  // by inode number; 1 is the root
    std::map<uint64_t, Open> opens_;     // by file handle
    uint64_t next_entry_ = 2;
    uint64_t next_open_ = 1;

    // Under mutex_: the entry at `path` (relative to the root, no link followed), or 0.
    uint64_t Find(const std::string &path) const;
    // Under mutex_: `value` changed at `entry`; the waiters to wake once unlocked are added to
    // `woken`.
    void Changed(uint64_t entry, std::vector<fuse_pollhandle *> *woken);
    // Wakes them, unlocked.
    static void Wake(const std::vector<fuse_pollhandle *> &woken);
    // A record written to node `entry`, kept in the records file.
    void Record(const Entry &entry, const std::string &record);
    // Under mutex_: `path` made as `kind` with `value`, its missing directories first.
    void Make(const std::string &path, Kind kind, const std::string &value);
    // Under mutex_: `path` taken away, then each directory above it that it leaves empty, up
    // to `top` (kept); what the kernel caches of them is added to `gone`.
    void Unmake(const std::string &path, const std::string &top,
                std::vector<std::pair<uint64_t, std::string>> *gone);
    void Forget(const std::vector<std::pair<uint64_t, std::string>> &gone);
    void Put(const Device &device);
    // The served node of `device` bound over its /dev file, and taken off it.
    bool Bind(const Device &device, std::string *why);
    bool Unbind(const Device &device, std::string *why);
    std::string NodeName(const Device &device) const;

    Bed tmpfs_;
    const Description *description_ = nullptr;
    UniqueFd fuse_;
    UniqueFd records_;
    UniqueFd nodes_;  // the served root's "dev", which holds the nodes
    fuse_session *session_ = nullptr;
    std::thread server_;
    int64_t start_ns_ = 0;
};

}  // namespace bms::bed
