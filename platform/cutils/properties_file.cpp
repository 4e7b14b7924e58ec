// The shared store: a file of "name=value" lines that every process naming it reads, and that a
// set replaces whole. Readers take no lock: a set writes a new file beside the old one and
// renames it into place, so a reader sees either the old file or the new one, never a part.
// Sets serialise on an flock of a lock file beside the store and re-read the store under it, so
// concurrent sets, from threads or processes, lose nothing; the lock holder alone writes the
// one temporary file.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "properties_store.h"

namespace cutils_host {
namespace {

// The mode of a store file that a set creates.
constexpr mode_t kNewFileMode = 0644;

// One line of the store, its newline removed.
struct Line {
    const char *text = nullptr;
    size_t length = 0;
};

// The entry a line holds: it reads "name=value", with a name the store accepts (the text before
// the first '=') and a value that fits. Comments, blank and malformed lines hold none (no
// accepted name starts with '#'), and a set keeps them as they are.
struct Entry {
    const char *name = nullptr;
    size_t name_length = 0;
    const char *value = nullptr;
    size_t value_length = 0;  // as text: a NUL byte in the file ends the value

    bool Is(const char *other, size_t other_length) const {
        return name_length == other_length && memcmp(name, other, other_length) == 0;
    }
};

bool EntryOf(const Line &line, Entry *entry) {
    const void *equals = memchr(line.text, '=', line.length);
    if (equals == nullptr) {
        return false;
    }
    const size_t name_length = static_cast<size_t>(static_cast<const char *>(equals) - line.text);
    const size_t value_length = line.length - name_length - 1;
    if (!IsValidName(line.text, name_length) || value_length > kValueMax) {
        return false;
    }
    entry->name = line.text;
    entry->name_length = name_length;
    entry->value = line.text + name_length + 1;
    entry->value_length = strnlen(entry->value, value_length);
    return true;
}

// The names met so far, in an open-addressing table of twice as many slots as the store has
// lines, so that taking a store's entries in order stays linear in its size.
class NamesSeen {
  public:
    explicit NamesSeen(size_t lines) {
        while (capacity_ < 2 * lines) {
            capacity_ *= 2;
        }
        slots_ = static_cast<Entry *>(calloc(capacity_, sizeof(Entry)));
    }
    ~NamesSeen() { free(slots_); }
    NamesSeen(const NamesSeen &) = delete;
    NamesSeen &operator=(const NamesSeen &) = delete;

    bool ok() const { return slots_ != nullptr; }

    // True the first time `entry`'s name is met.
    bool Insert(const Entry &entry) {
        size_t hash = 14695981039346656037ULL;  // FNV-1a
        for (size_t i = 0; i < entry.name_length; ++i) {
            hash = (hash ^ static_cast<unsigned char>(entry.name[i])) * 1099511628211ULL;
        }
        for (size_t i = hash & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].name == nullptr) {
                slots_[i] = entry;
                return true;
            }
            if (slots_[i].Is(entry.name, entry.name_length)) {
                return false;
            }
        }
    }

  private:
    size_t capacity_ = 16;
    Entry *slots_ = nullptr;
};

// One version of the store file, read whole through one descriptor, so that what a get, a set or
// a list takes from it is of that version, never of an old file and the one a set renamed over
// it.
class StoreText {
  public:
    StoreText() = default;
    ~StoreText() { free(text_); }
    StoreText(const StoreText &) = delete;
    StoreText &operator=(const StoreText &) = delete;

    // False when the file is there but cannot be read (errno says why); a missing file is an
    // empty store.
    bool Read(const char *path);

    // The mode of the file read; kNewFileMode when there was none.
    mode_t mode() const { return mode_; }

    // Calls fn(line, entry, holds) for each line in order, until fn returns false. `entry` is
    // null for a line that holds none; `holds` says that it is the first entry of its name,
    // the one that holds. False when the names could not be tracked.
    template <typename Fn>
    bool ForEachLine(Fn fn) const {
        NamesSeen seen(static_cast<size_t>(std::count(text_, text_ + length_, '\n')) + 1);
        if (!seen.ok()) {
            return false;
        }
        for (size_t at = 0; at < length_;) {
            const void *newline = memchr(text_ + at, '\n', length_ - at);
            const size_t end = newline != nullptr
                                   ? static_cast<size_t>(static_cast<const char *>(newline) - text_)
                                   : length_;
            const Line line = {text_ + at, end - at};
            at = end + 1;
            Entry entry;
            const bool is_entry = EntryOf(line, &entry);
            if (!fn(line, is_entry ? &entry : nullptr, is_entry && seen.Insert(entry))) {
                break;
            }
        }
        return true;
    }

  private:
    char *text_ = nullptr;
    size_t length_ = 0;
    mode_t mode_ = kNewFileMode;
};

bool StoreText::Read(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat status = {};
    bool whole = fstat(fd, &status) == 0;
    mode_ = status.st_mode & 07777;
    size_t capacity = 0;
    while (whole) {
        if (length_ == capacity) {
            const size_t grown = capacity == 0 ? 4096 : capacity * 2;
            char *bigger = static_cast<char *>(realloc(text_, grown));
            if (bigger == nullptr) {
                whole = false;
                break;
            }
            text_ = bigger;
            capacity = grown;
        }
        const ssize_t got = read(fd, text_ + length_, capacity - length_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        length_ += static_cast<size_t>(got);
    }
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return whole;
}

// Holds an exclusive flock on the lock file beside the store for the scope.
class StoreLock {
  public:
    explicit StoreLock(const char *path) {
        char lock_path[PATH_MAX];
        if (snprintf(lock_path, sizeof(lock_path), "%s.lock", path) >=
            static_cast<int>(sizeof(lock_path))) {
            errno = ENAMETOOLONG;
            return;
        }
        fd_ = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode);
        if (fd_ < 0) {
            return;
        }
        int locked = -1;
        do {
            locked = flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        held_ = locked == 0;
    }
    // Closing the descriptor releases the lock; errno stays the failed step's.
    ~StoreLock() {
        if (fd_ >= 0) {
            const int saved_errno = errno;
            close(fd_);
            errno = saved_errno;
        }
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// The new store file, written beside the old one and renamed over it on Commit; removed when
// it is not committed. It has one name, "PATH.tmp", which only the holder of the store's lock
// uses: what a set killed before its rename left there is removed by the next set, so the
// directory never holds more than one.
class Replacement {
  public:
    explicit Replacement(const char *path) : path_(path) {
        if (snprintf(temp_path_, sizeof(temp_path_), "%s.tmp", path) >=
            static_cast<int>(sizeof(temp_path_))) {
            errno = ENAMETOOLONG;
            return;
        }
        // Removed and made anew rather than truncated: a link left at that name would
        // otherwise lead the write to another file.
        if (unlink(temp_path_) != 0 && errno != ENOENT) {
            return;
        }
        const int fd = open(temp_path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        file_ = fdopen(fd, "w");
        if (file_ == nullptr) {
            const int saved_errno = errno;
            close(fd);
            unlink(temp_path_);
            errno = saved_errno;
        }
    }
    ~Replacement() {
        if (file_ != nullptr) {
            const int saved_errno = errno;
            (void)fclose(file_);  // never committed: the file goes anyway
            unlink(temp_path_);
            errno = saved_errno;
        }
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    bool ok() const { return file_ != nullptr; }

    // A failed write leaves the stream's error set, which Commit refuses.
    void Write(const char *text, size_t length) {
        (void)fwrite(text, 1, length, file_);
        (void)fputc('\n', file_);
    }

    // Flushed and synced before the rename, so the store is never replaced by a file that is
    // not whole yet. False with errno of the first step that failed.
    bool Commit(mode_t mode) {
        const int fd = fileno(file_);
        // A write that failed earlier left its errno, and the stream's error set.
        bool done =
            fflush(file_) == 0 && ferror(file_) == 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
        int error = done ? 0 : errno;
        if (fclose(file_) != 0 && done) {
            done = false;
            error = errno;
        }
        file_ = nullptr;
        if (done && rename(temp_path_, path_) == 0) {
            return true;
        }
        if (done) {
            error = errno;
        }
        unlink(temp_path_);
        errno = error != 0 ? error : EIO;
        return false;
    }

  private:
    const char *path_;
    char temp_path_[PATH_MAX] = {};
    FILE *file_ = nullptr;
};

}  // namespace

int FileGet(const char *path, const char *name, char *value) {
    StoreText store;
    if (!store.Read(path)) {
        return kStoreFailed;
    }
    const size_t name_length = strlen(name);
    int found = -1;
    const bool read = store.ForEachLine([&](const Line &, const Entry *entry, bool holds) {
        if (entry == nullptr || !holds || !entry->Is(name, name_length)) {
            return true;
        }
        memcpy(value, entry->value, entry->value_length);
        value[entry->value_length] = '\0';
        found = static_cast<int>(entry->value_length);
        return false;
    });
    return read ? found : kStoreFailed;
}

int FileList(const char *path, ListFn propfn, void *cookie) {
    StoreText store;
    if (!store.Read(path)) {
        return kStoreFailed;
    }
    // The store's text is this call's own copy: propfn may set properties meanwhile.
    return store.ForEachLine([&](const Line &, const Entry *entry, bool holds) {
        if (entry != nullptr && holds) {
            char name[kNameMax + 1] = {};
            char value[kValueMax + 1] = {};
            memcpy(name, entry->name, entry->name_length);
            memcpy(value, entry->value, entry->value_length);
            propfn(name, value, cookie);
        }
        return true;
    })
               ? 0
               : kStoreFailed;
}

int FileSet(const char *path, const char *name, const char *value) {
    const StoreLock lock(path);
    if (!lock.held()) {
        return kStoreFailed;
    }
    // Re-read under the lock: what another set committed a moment ago is kept.
    StoreText old;
    if (!old.Read(path)) {
        return kStoreFailed;
    }
    Replacement replacement(path);
    if (!replacement.ok()) {
        return kStoreFailed;
    }
    char entry[kNameMax + 1 + kValueMax + 1];
    const int entry_length = snprintf(entry, sizeof(entry), "%s=%s", name, value);
    const size_t name_length = strlen(name);
    // The new entry takes the place of the one that holds; later ones of the name go.
    bool written = false;
    bool refused = false;
    const bool read = old.ForEachLine([&](const Line &line, const Entry *found, bool holds) {
        if (found == nullptr || !found->Is(name, name_length)) {
            replacement.Write(line.text, line.length);
            return true;
        }
        refused = IsReadOnly(name);
        if (holds && !refused) {
            replacement.Write(entry, static_cast<size_t>(entry_length));
            written = true;
        }
        return !refused;
    });
    if (!read) {
        return kStoreFailed;
    }
    if (refused) {
        return -1;
    }
    if (!written) {
        replacement.Write(entry, static_cast<size_t>(entry_length));
    }
    return replacement.Commit(old.mode()) ? 0 : kStoreFailed;
}

}  // namespace cutils_host
