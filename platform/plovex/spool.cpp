// The transport: packets appended to the spool file, one write(2) each.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <plovex.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "internal.h"

namespace plovex {
namespace {

// Tells the sends of one process apart, so that a reader can join the packets of each.
std::atomic<unsigned long long> g_serial{0};

size_t Digits(size_t n) {
    size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The header "plovex1 <id> <index>/<count> " takes `fixed` bytes plus the digits of both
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

// One whole packet with one write(2), so that it lands in the file in one piece; with
// O_APPEND, concurrent writers' packets never mix.
int WritePacket(int fd, const char *packet, size_t size) {
    ssize_t written = -1;
    do {
        written = write(fd, packet, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return -errno;
    }
    return static_cast<size_t>(written) == size ? 0 : -EIO;
}

int WritePackets(int fd, const Text &json) {
    char id[48];
    const int id_length =
        snprintf(id, sizeof(id), "%d-%llu", static_cast<int>(getpid()), ++g_serial);
    if (id_length < 0 || static_cast<size_t>(id_length) >= sizeof(id)) {
        return -EOVERFLOW;
    }
    const size_t fixed = strlen("plovex1 ") + static_cast<size_t>(id_length) + strlen(" / ");
    const size_t count = PacketCount(fixed, json.size());
    if (count > INT_MAX) {
        return -EMSGSIZE;
    }
    const char *next = json.data();
    size_t left = json.size();
    for (size_t index = 1; index <= count; ++index) {
        char packet[PLOVEX_PACKET_MAX];
        const int header =
            snprintf(packet, sizeof(packet), "plovex1 %s %zu/%zu ", id, index, count);
        const size_t room = PayloadRoom(fixed, index, count);
        const size_t payload = left < room ? left : room;
        memcpy(packet + header, next, payload);
        packet[static_cast<size_t>(header) + payload] = '\n';
        if (const int result = WritePacket(fd, packet, static_cast<size_t>(header) + payload + 1)) {
            return result;
        }
        next += payload;
        left -= payload;
    }
    return static_cast<int>(count);
}

}  // namespace

int WriteSpool(const char *path, const Text &json) {
    // Telemetry may say things about the device: the spool is the owner's alone.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return -errno;
    }
    const int result = WritePackets(fd, json);
    if (close(fd) != 0 && result >= 0) {
        return -errno;
    }
    return result;
}

}  // namespace plovex
