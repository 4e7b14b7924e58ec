// An emulated /sys and /dev for the fixed device paths (/sys/devices/virtual/thermal/...,
// /sys/class/power_supply, /dev/vqr), the same in every run, the 64-bit Arm one under qemu
// included, with real kernel files and no preload.
//
// The test binary enters a mount namespace of its own before main, and so before any thread of
// its own: as root, or inside a user namespace of its own (private_mounts.h). Under qemu-user,
// which cannot give its guest one, ctest starts the binary through user_namespace.sh instead.
// Each Testbed then mounts an empty tmpfs over /sys/devices/virtual/thermal, one over
// /sys/class/power_supply (where the machine lacks either, over its parent, which gets the
// directory), one over /sys/devices/platform, where each emulated supply's device directory and
// the diagnostic node's are and into which a supply's class entry links, as the kernel's does,
// and one over /dev, which holds /dev/vqr when a test adds it and the machine's null, zero, full,
// random and urandom. It takes them away again when it goes. Its devices are made as bmsbed makes
// a bed file's, by the bed's own machinery (bed/host/bed.h) on these directories. Programs the
// test starts (bmsctl among them) see the same paths; nothing outside the process does. Without
// root or user namespaces, ok() is false and the test is skipped with why().
//
// Beyond the bed, the tests touch the machine only to read its zones and supplies for a
// snapshot (snapshot_replay) and, as root, to make the kernel announce the null device again
// (writing "change" to /sys/devices/virtual/mem/null/uevent, uevent.h). Those that receive
// device events do so in a network namespace of their own, which the machine's never reach.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bed/description.h"

namespace bms::bed {
class Bed;
}

namespace bms::test {

class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    // False when the machine gives the process no mounts of its own (skip the test, with why())
    // or when a mount failed (the test has failed already).
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }

    // Each Add puts in one device; one added again replaces the first, whatever became of it.
    // /sys/devices/virtual/thermal/thermal_zone<zone> with exactly these type and temp files.
    void AddZone(int zone, const std::string &type, const std::string &temp);
    // /sys/class/power_supply/<name> with exactly these (attribute, content) files: a link to
    // /sys/devices/platform/bms-test-bed/power_supply/<name>, as the kernel makes it.
    void AddSupply(const std::string &name,
                   const std::vector<std::pair<std::string, std::string>> &attributes);
    // /dev/vqr as a regular file holding one zero byte, so what is written can be read back;
    // its device is in the supplies' platform device.
    void AddDiagnosticDevice();
    // The whole content of /dev/<name> in the emulated /dev.
    std::string ReadDevice(const std::string &name) const;

  private:
    void Add(const bed::Device &device, const std::string &what);

    std::string thermal_;   // the mount point of the emulated thermal directory
    std::string supplies_;  // and that of the emulated power-supply class
    std::string devices_;   // and that of the supplies' devices
    bool dev_ = false;
    std::unique_ptr<bed::Bed> bed_;  // on the emulated directories
    std::vector<bed::Device> added_;
    bool ok_ = false;
    std::string why_;
};

// A test on a test bed of its own, skipped with the reason where the machine gives none.
class BedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bed_.ok()) {
            GTEST_SKIP() << bed_.why();
        }
    }

    Testbed bed_;
};

// "/sys/devices/virtual/thermal/thermal_zone<zone>/<attribute>"
std::string ZonePath(int zone, const char *attribute);

// "/sys/class/power_supply/<name>/<attribute>"
std::string SupplyPath(const std::string &name, const char *attribute);

// The same attribute in the supply's device directory, as the library names it once resolved.
std::string SupplyDevicePath(const std::string &name, const char *attribute);

}  // namespace bms::test
