// The transport: packets appended to the spool file, one write(2) each, under an flock of the
// spool that every sender holds for its whole send.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <plovex.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

namespace plovex {
namespace {

// A send's id: 128 random bits in hex. Nothing a process counts could do: pids come back (reuse,
// a spool shared across pid namespaces), and a send killed part-way leaves its packets for good.
int NewSendId(char (&id)[kSendIdLength + 1]) {
    unsigned char bits[kSendIdLength / 2];
    ssize_t got = -1;
    do {
        got = getrandom(bits, sizeof(bits), 0);
    } while (got < 0 && errno == EINTR);
    // Up to 256 bytes come whole once the kernel's pool is ready.
    if (got != static_cast<ssize_t>(sizeof(bits))) {
        return got < 0 ? -errno : -EIO;
    }
    constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(bits); ++i) {
        id[2 * i] = kHex[bits[i] >> 4];
        id[2 * i + 1] = kHex[bits[i] & 0xf];
    }
    id[kSendIdLength] = '\0';
    return 0;
}

size_t Digits(size_t n) {
    size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The header "<magic><id> <index>/<count> " takes `fixed` bytes plus the digits of both
// numbers; the payload fills the rest of the packet but for its newline.
size_t PayloadRoom(size_t fixed, size_t index, size_t count) {
    return PLOVEX_PACKET_MAX - 1 - fixed - Digits(index) - Digits(count);
}

// The fewest packets that carry `size` bytes with every packet but the last one full. The
// count's width changes the room in each packet, so try each width until the count fits it.
size_t PacketCount(size_t fixed, size_t size) {
    for (size_t width = 1;; ++width) {
        size_t count = 0;
        size_t carried = 0;
        while (carried < size) {
            ++count;
            carried += PLOVEX_PACKET_MAX - 1 - fixed - Digits(count) - width;
        }
        if (Digits(count) <= width) {
            return count;
        }
    }
}

// Writes all of `size` bytes. A packet goes in one write(2); only a filesystem that runs out of
// room cuts one short, and then the write of the rest gives the reason.
int WriteAll(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? -errno : -EIO;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int WritePackets(int fd, const Text &json) {
    char id[kSendIdLength + 1];
    if (const int error = NewSendId(id)) {
        return error;
    }
    const size_t fixed = sizeof(kPacketMagic) - 1 + kSendIdLength + strlen(" / ");
    const size_t count = PacketCount(fixed, json.size());
    if (count > INT_MAX) {
        return -EMSGSIZE;
    }
    const char *next = json.data();
    size_t left = json.size();
    for (size_t index = 1; index <= count; ++index) {
        char packet[PLOVEX_PACKET_MAX];
        const int header =
            snprintf(packet, sizeof(packet), "%s%s %zu/%zu ", kPacketMagic, id, index, count);
        const size_t room = PayloadRoom(fixed, index, count);
        const size_t payload = left < room ? left : room;
        memcpy(packet + header, next, payload);
        packet[static_cast<size_t>(header) + payload] = '\n';
        if (const int result = WriteAll(fd, packet, static_cast<size_t>(header) + payload + 1)) {
            return result;
        }
        next += payload;
        left -= payload;
    }
    return static_cast<int>(count);
}

// Holds an exclusive flock on the spool for the scope. Every sender takes it, so that nobody
// appends while a failed send takes its bytes back out.
class SpoolLock {
  public:
    explicit SpoolLock(int fd) : fd_(fd) {
        int locked = -1;
        do {
            locked = flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        error_ = locked == 0 ? 0 : -errno;
    }
    // Unlocked before the close: a child forked meanwhile shares the descriptor, and would
    // hold the lock for as long as it keeps it open.
    ~SpoolLock() {
        if (error_ == 0) {
            (void)flock(fd_, LOCK_UN);
        }
    }
    SpoolLock(const SpoolLock &) = delete;
    SpoolLock &operator=(const SpoolLock &) = delete;

    int error() const { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// True when the spool ends inside a line: a sender was killed part-way through a packet, or a
// failed send could not take its bytes back. False when the spool cannot be read.
bool EndsInsideALine(int fd, off_t size) {
    char last = '\n';
    return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

int SendLocked(int fd, const Text &json) {
    const SpoolLock lock(fd);
    if (lock.error() != 0) {
        return lock.error();
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        return -errno;
    }
    // Only a file can be looked at and cut back; /dev/full or a pipe takes the packets as is.
    const bool file = S_ISREG(status.st_mode);
    int result = file && EndsInsideALine(fd, status.st_size) ? WriteAll(fd, "\n", 1) : 0;
    if (result == 0) {
        result = WritePackets(fd, json);
    }
    // A send that failed part-way takes back what it wrote: its packets would lack their rest,
    // and a torn one would swallow the next send's first packet.
    if (result < 0 && file && ftruncate(fd, status.st_size) != 0) {
        // Left torn, the spool still gets the next send on a line of its own; the error said
        // is the write's.
    }
    return result;
}

}  // namespace

int WriteSpool(const char *path, const Text &json) {
    // Telemetry may say things about the device: the spool is the owner's alone. Read access
    // lets a send see how the spool ends; a spool that may only be written is written all the
    // same.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int fd = open(path, O_RDWR | kFlags, 0600);
    if (fd < 0 && errno == EACCES) {
        fd = open(path, O_WRONLY | kFlags, 0600);
    }
    if (fd < 0) {
        return -errno;
    }
    const int result = SendLocked(fd, json);
    if (close(fd) != 0 && result >= 0) {
        return -errno;
    }
    return result;
}

}  // namespace plovex
