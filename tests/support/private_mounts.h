// Mounts of the process's own, so a test or a benchmark can put emulated files at the fixed
// device paths without an interposed library: the kernel serves them as any other file, and
// nobody outside the process sees them. Needs no GoogleTest. The namespaces, the tmpfs and the
// emulated /dev are bmsbed's own mechanism (bed/host/mounts.h), which its bed shares.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bed/host/mounts.h"

namespace bms::test {

using bed::EnterPrivateMounts;
using bed::EnterUserNamespace;
using bed::MountEmptyDev;
using bed::Unmount;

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

// After EnterPrivateMounts: /sys/devices/virtual/thermal holding exactly thermal_zone0 to
// thermal_zone<N-1>, zone i with type `types[i]` plus a newline and temp `30000 + i`.
bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why);

// After EnterPrivateMounts: a tmpfs of `size` bytes (whole pages) on the existing directory
// `dir`, so that writes there run out of room for real.
bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why);

// After EnterPrivateMounts: MountEmptyDev, then WriteDiagnosticDevice.
bool EmulateDiagnosticDevice(std::string *why);

}  // namespace bms::test
