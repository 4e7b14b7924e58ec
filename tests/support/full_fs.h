// A filesystem that runs out of room for real: a small tmpfs, in a child process with mounts of
// its own, nearly filled by a file that can be removed to give the room back.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

#include "support/child.h"

namespace bms::test {

struct FullFilesystem {
    std::string dir;     // where it is mounted
    std::string filler;  // the file that takes the room; unlinking it gives the room back
};

// Runs `body` in a forked child in which `dir`, an existing empty directory, is a tmpfs of `size`
// bytes, all but `room` of them taken by a file (both in whole pages). `body` checks with
// GoogleTest's assertions, whose messages appear as the child makes them. Returns 0 when they all
// passed, kSkippedStatus when the machine gives the child no mounts of its own, anything else
// when a check failed.
int RunOnFullFilesystem(const std::string &dir, size_t size, size_t room,
                        const std::function<void(const FullFilesystem &)> &body);

// How many more bytes the file at `path` can take before its filesystem is full: the free blocks,
// and the unused end of its own last block.
size_t RoomLeft(const std::string &path);

}  // namespace bms::test
