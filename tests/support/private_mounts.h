// Mounts of the process's own, so a test or a benchmark can put emulated files at the fixed
// device paths without an interposed library: the kernel serves them as any other file, and
// nobody outside the process sees them. Needs no GoogleTest. The namespaces, the tmpfs and the
// emulated /dev are bmsbed's own mechanism (bed/host/mounts.h), which its bed shares.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bed/description.h"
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

// The emulated directories, each a root of the bed that makes the devices below (bed.h's
// Open): what the MountEmpty functions above and MountEmptyDev give the process.
extern const char kThermal[];
extern const char kPowerSupplies[];
extern const char kPlatformDevices[];

// The emulated devices, as a bed file describes them and bmsbed's bed makes them:
// thermal_zone<zone> of the emulated thermal directory, with exactly these type and temp
// files, reached at the library's fixed path only (no class link).
bed::Device ZoneDevice(int zone, const std::string &type, const std::string &temp);
// power_supply/<name> with exactly these attribute files, each (attribute, content) in the order
// given: as the kernel makes it, a link from the class to the supply's device directory,
// /sys/devices/platform/bms-test-bed/power_supply/<name>.
bed::Device SupplyDevice(const std::string &name, const bed::Pairs &attributes);
// /dev/vqr, a regular file of one zero byte, its device a misc device of the test bed's
// platform device (in the emulated /sys/devices/platform, with the supplies').
bed::Device DiagnosticDevice();

// After EnterPrivateMounts: /sys/devices/virtual/thermal holding exactly thermal_zone0 to
// thermal_zone<N-1>, zone i with type `types[i]` plus a newline and temp `30000 + i`.
bool EmulateThermalZones(const std::vector<std::string> &types, std::string *why);

// After EnterPrivateMounts: a tmpfs of `size` bytes (whole pages) on the existing directory
// `dir`, so that writes there run out of room for real.
bool MountSmallTmpfs(const std::string &dir, size_t size, std::string *why);

// After EnterPrivateMounts: MountEmptyDev and MountEmptyPlatformDevices, then DiagnosticDevice.
bool EmulateDiagnosticDevice(std::string *why);

}  // namespace bms::test
