// Mounts of the process's own, so a test or a benchmark can put emulated files at the fixed
// device paths without an interposed library: the kernel serves them as any other file, and
// nobody outside the process sees them. Needs no GoogleTest.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace bms::test {

// Moves the calling process into a mount namespace of its own, inside a user namespace of its
// own when it lacks the privilege (the process must then be single-threaded), with every mount
// private. False, with the reason in `why`, when the machine refuses both.
bool EnterPrivateMounts(std::string *why);

// After EnterPrivateMounts: /sys/devices/virtual/thermal holding exactly thermal_zone0 to
// thermal_zone<N-1>, zone i with type `types[i]` plus a newline and temp `30000 + i`.
bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why);

// After EnterPrivateMounts: a tmpfs of `size` bytes (whole pages) on the existing directory
// `dir`, so that writes there run out of room for real.
bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why);

// After EnterPrivateMounts: /dev as an empty tmpfs holding /dev/vqr, a regular file of one zero
// byte. The machine's other device nodes are no longer reachable by path.
bool EmulateDiagnosticDevice(std::string *why);

}  // namespace bms::test
