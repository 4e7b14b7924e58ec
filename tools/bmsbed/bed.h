// A device description made real in the calling process's mount namespace: /sys a tmpfs
// holding the described devices, each in its directory under /sys/devices with its attributes
// and links, and linked from /sys/class/SUBSYSTEM as the kernel links a class's devices; /dev a
// tmpfs holding the emulated /dev of mounts.h and each device's node as a regular file. The
// namespace must be private (EnterPrivateMounts).
#pragma once

#include <set>
#include <string>

#include "bmsbed/description.h"

namespace bms::bed {

// Mounts the bed's /sys and /dev and puts in every device of `description` but those in
// `absent`.
bool BuildBed(const Description &description, const std::set<std::string> &absent,
              std::string *why);

// Puts `device` in the bed as its description has it.
bool AddDevice(const Device &device, std::string *why);

// Takes `device` out of the bed: its attributes, links, node and class link, and its directory
// and those above it that it leaves empty (a directory that holds another device stays).
bool RemoveDevice(const Device &device, std::string *why);

// Gives the existing file `path` the content `value` as a sysfs attribute changes: written at
// its start, then cut to its length, the same file all along, so a reader that opens it sees
// the old value, the new one, or (when shorter) the new one followed by the old one's tail,
// never an empty file.
bool SetInPlace(const std::string &path, const std::string &value, std::string *why);

}  // namespace bms::bed
