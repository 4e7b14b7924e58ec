// Mounts of the process's own, so a test or a benchmark can put emulated files at the fixed
// device paths without an interposed library: the kernel serves them as any other file, and
// nobody outside the process sees them. Needs no GoogleTest.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace bms::test {

// Moves the calling process into a mount namespace of its own, inside a user namespace of its
// own when it lacks the privilege (the process must then be single-threaded), with every mount
// private. False, with the reason in `why`, when the machine refuses both.
bool EnterPrivateMounts(std::string *why);

// Moves the calling single-threaded process into a new user namespace, and into the new
// namespaces of `clone_flags` (CLONE_NEWNS, CLONE_NEWNET, ...) owned by it, where its user and
// group are `inside`: it has every capability over those namespaces, and a uid the parent
// namespace knows as this process's is seen as `inside` there. False, with the reason in `why`,
// when the machine refuses.
bool EnterUserNamespace(int clone_flags, uid_t inside, std::string *why);

// After EnterPrivateMounts: an empty /sys/devices/virtual/thermal, a tmpfs mounted over
// whatever was there (the machine's directory or an earlier emulation). `*mounted` is the mount
// point to hand to Unmount. Here and below, a false leaves nothing mounted.
bool MountEmptyThermal(std::string *mounted, std::string *why);

// After EnterPrivateMounts: an empty /sys/class/power_supply, as MountEmptyThermal makes the
// thermal directory.
bool MountEmptyPowerSupplies(std::string *mounted, std::string *why);

// After EnterPrivateMounts: an empty /sys/devices/platform, where the emulated supplies'
// devices go.
bool MountEmptyPlatformDevices(std::string *mounted, std::string *why);

// After EnterPrivateMounts: /dev as a tmpfs holding nothing but null, zero, full, random and
// urandom (the machine's own nodes, bound in) and the fd, stdin, stdout and stderr links.
bool MountEmptyDev(std::string *why);

// thermal_zone<zone> in the emulated thermal directory, with exactly these type and temp files.
bool WriteZone(int zone, const std::string &type, const std::string &temp, std::string *why);

// power_supply/<name> in the emulated class directory with exactly these attribute files, each
// (attribute, content) in the order given: as the kernel makes it, a link to the supply's
// device directory, /sys/devices/platform/bms-test-bed/power_supply/<name>.
bool WriteSupply(const std::string &name,
                 const std::vector<std::pair<std::string, std::string>> &attributes,
                 std::string *why);

// /dev/vqr in the emulated /dev: a regular file of one zero byte.
bool WriteDiagnosticDevice(std::string *why);

// Takes away the last mount at `dir`, with everything mounted below it.
bool Unmount(const std::string &dir, std::string *why);

// After EnterPrivateMounts: /sys/devices/virtual/thermal holding exactly thermal_zone0 to
// thermal_zone<N-1>, zone i with type `types[i]` plus a newline and temp `30000 + i`.
bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why);

// After EnterPrivateMounts: a tmpfs of `size` bytes (whole pages) on the existing directory
// `dir`, so that writes there run out of room for real.
bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why);

// After EnterPrivateMounts: MountEmptyDev, then WriteDiagnosticDevice.
bool EmulateDiagnosticDevice(std::string *why);

}  // namespace bms::test
