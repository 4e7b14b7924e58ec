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

#include "properties_store.h"

namespace cutils_host {
namespace {

// The mode of a store file that a set creates.
constexpr mode_t kNewFileMode = 0644;

// One line of the store, its newline removed. It is an entry when it reads "name=value" with a
// name the store accepts and a value that fits; comments, blank and malformed lines are not (no
// accepted name starts with '#'), and a set keeps them as they are.
struct Line {
    const char *text = nullptr;
    size_t length = 0;

    // The value when the line is an entry for `name`; null otherwise.
    const char *ValueFor(const char *name, size_t *value_length) const {
        const size_t name_length = strlen(name);
        if (length <= name_length || text[name_length] != '=' ||
            memcmp(text, name, name_length) != 0 || length - name_length - 1 > kValueMax) {
            return nullptr;
        }
        *value_length = length - name_length - 1;
        return text + name_length + 1;
    }
};

// Reads a store line by line; getline's buffer lives as long as the reader.
class LineReader {
  public:
    explicit LineReader(FILE *file) : file_(file) {}
    ~LineReader() {
        free(buffer_);
        if (file_ != nullptr) {
            (void)fclose(file_);  // read only: nothing is lost when the close fails
        }
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    FILE *file() const { return file_; }

    // The next line; false at the end of the file, on a read error (see failed()), and at once
    // for a file that did not open.
    bool Next(Line *line) {
        if (file_ == nullptr) {
            return false;
        }
        const ssize_t read = getline(&buffer_, &capacity_, file_);
        if (read < 0) {
            return false;
        }
        size_t length = static_cast<size_t>(read);
        if (length > 0 && buffer_[length - 1] == '\n') {
            buffer_[--length] = '\0';
        }
        line->text = buffer_;
        line->length = length;
        return true;
    }
    bool failed() const { return file_ != nullptr && ferror(file_) != 0; }

  private:
    FILE *file_;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
};

// Holds an exclusive flock on the lock file beside the store for the scope.
class StoreLock {
  public:
    explicit StoreLock(const char *path) {
        char lock_path[PATH_MAX];
        if (snprintf(lock_path, sizeof(lock_path), "%s.lock", path) >=
            static_cast<int>(sizeof(lock_path))) {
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
    // Closing the descriptor releases the lock.
    ~StoreLock() {
        if (fd_ >= 0) {
            close(fd_);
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
            close(fd);
            unlink(temp_path_);
        }
    }
    ~Replacement() {
        if (file_ != nullptr) {
            (void)fclose(file_);  // never committed: the file goes anyway
            unlink(temp_path_);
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
    // not whole yet.
    bool Commit(mode_t mode) {
        const int fd = fileno(file_);
        bool done =
            fflush(file_) == 0 && ferror(file_) == 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
        done = fclose(file_) == 0 && done;
        file_ = nullptr;
        if (done && rename(temp_path_, path_) == 0) {
            return true;
        }
        unlink(temp_path_);
        return false;
    }

  private:
    const char *path_;
    char temp_path_[PATH_MAX] = {};
    FILE *file_ = nullptr;
};

}  // namespace

int FileGet(const char *path, const char *name, char *value) {
    LineReader reader(fopen(path, "re"));
    // The first entry of a name holds.
    Line line;
    while (reader.Next(&line)) {
        size_t length = 0;
        if (const char *found = line.ValueFor(name, &length)) {
            // A value is text: a NUL byte in the file ends it, and the length said is its own.
            length = strnlen(found, length);
            memcpy(value, found, length);
            value[length] = '\0';
            return static_cast<int>(length);
        }
    }
    return -1;
}

namespace {

// The whole store through one open file: a list is of one version of the store, never of an old
// file and the one a set renamed over it. A missing file is an empty store. False when the file
// cannot be read; otherwise `*text` (null when empty) is the caller's to free.
bool ReadStore(const char *path, char **text, size_t *length) {
    *text = nullptr;
    *length = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    size_t capacity = 0;
    bool whole = false;
    for (;;) {
        if (*length == capacity) {
            const size_t grown = capacity == 0 ? 4096 : capacity * 2;
            char *bigger = static_cast<char *>(realloc(*text, grown));
            if (bigger == nullptr) {
                break;
            }
            *text = bigger;
            capacity = grown;
        }
        const ssize_t got = read(fd, *text + *length, capacity - *length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        *length += static_cast<size_t>(got);
    }
    close(fd);
    if (!whole) {
        free(*text);
        *text = nullptr;
        *length = 0;
    }
    return whole;
}

// The line of `text` that starts at `at`, without its newline.
Line LineAt(const char *text, size_t length, size_t at) {
    const void *newline = memchr(text + at, '\n', length - at);
    const size_t end = newline != nullptr
                           ? static_cast<size_t>(static_cast<const char *>(newline) - text)
                           : length;
    return Line{text + at, end - at};
}

// True when a line of text before `end` is already an entry for `name`.
bool EntryBefore(const char *text, size_t end, const char *name) {
    for (size_t at = 0; at < end;) {
        const Line line = LineAt(text, end, at);
        size_t length = 0;
        if (line.ValueFor(name, &length) != nullptr) {
            return true;
        }
        at += line.length + 1;
    }
    return false;
}

}  // namespace

int FileList(const char *path, ListFn propfn, void *cookie) {
    char *text = nullptr;
    size_t length = 0;
    if (!ReadStore(path, &text, &length)) {
        return -1;
    }
    // Each line is taken as FileGet would take it for the name before its '=': an entry when it
    // is the first one of that name, the value cut at a NUL as FileGet cuts it.
    for (size_t at = 0; at < length;) {
        const Line line = LineAt(text, length, at);
        at += line.length + 1;
        const void *equals = memchr(line.text, '=', line.length);
        const size_t name_length =
            equals != nullptr ? static_cast<size_t>(static_cast<const char *>(equals) - line.text)
                              : 0;
        if (name_length == 0 || name_length > kNameMax) {
            continue;
        }
        char name[kNameMax + 1] = {};
        memcpy(name, line.text, name_length);
        size_t value_length = 0;
        const char *value = line.ValueFor(name, &value_length);
        if (value == nullptr || !IsValidName(name) ||
            EntryBefore(text, static_cast<size_t>(line.text - text), name)) {
            continue;
        }
        char copy[kValueMax + 1] = {};
        memcpy(copy, value, strnlen(value, value_length));
        propfn(name, copy, cookie);
    }
    free(text);
    return 0;
}

int FileSet(const char *path, const char *name, const char *value) {
    const StoreLock lock(path);
    if (!lock.held()) {
        return -1;
    }
    // Re-read under the lock: what another set committed a moment ago is kept.
    LineReader old(fopen(path, "re"));
    if (old.file() == nullptr && errno != ENOENT) {
        return -1;
    }
    mode_t mode = kNewFileMode;
    struct stat status = {};
    if (old.file() != nullptr && fstat(fileno(old.file()), &status) == 0) {
        mode = status.st_mode & 07777;
    }
    Replacement replacement(path);
    if (!replacement.ok()) {
        return -1;
    }
    char entry[kNameMax + 1 + kValueMax + 1];
    const int entry_length = snprintf(entry, sizeof(entry), "%s=%s", name, value);
    // The new entry takes the place of the first one of its name; later ones go.
    bool written = false;
    Line line;
    while (old.Next(&line)) {
        size_t length = 0;
        if (line.ValueFor(name, &length) == nullptr) {
            replacement.Write(line.text, line.length);
            continue;
        }
        if (IsReadOnly(name)) {
            return -1;
        }
        if (!written) {
            replacement.Write(entry, static_cast<size_t>(entry_length));
            written = true;
        }
    }
    if (old.failed()) {
        return -1;
    }
    if (!written) {
        replacement.Write(entry, static_cast<size_t>(entry_length));
    }
    return replacement.Commit(mode) ? 0 : -1;
}

}  // namespace cutils_host
