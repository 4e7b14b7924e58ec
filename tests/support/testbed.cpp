/*
 * Mounts empty file systems over the device directories, opens a bed on them, and puts in or
 * replaces single devices there. The constructor works step by step and records a mount only once
 * it has succeeded, so the destructor can undo just what was done, whichever step stopped it.
 * Devices go in through Add, which refuses to work unless the last step was reached. The mounts
 * stay within this process's namespace, entered once and shared by every bed.
 */
#include "support/testbed.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bed/host/bed.h"
#include "support/files.h"
#include "support/private_mounts.h"

namespace bms::test {
namespace {

struct Namespace {
    bool entered = false;
    std::string why;
};

// The attempt is made on the first call and its result kept, so a Testbed built during static
// initialisation also finds it made.
const Namespace &ProcessNamespace() {
    static const Namespace ns = [] {
        Namespace entered;
        entered.entered = EnterPrivateMounts(&entered.why);
        return entered;
    }();
    return ns;
}

// Entered before main: a user namespace is only given to a process of one thread, and every
// thread started afterwards shares it.
[[maybe_unused]] const Namespace &g_entered_before_main = ProcessNamespace();

}  // namespace

// A process without its own mounts leaves only a reason in why_, for a skip; a later step that
// fails also fails the test. Both leave ok_ false.
Testbed::Testbed() {
    const Namespace &ns = ProcessNamespace();
    if (!ns.entered) {
        why_ =
            "no emulated /sys and /dev, as this process can have no mounts of its own: " + ns.why +
            "; run it as root, or under unshare --user --map-root-user where the machine "
            "allows user namespaces";
        return;
    }
    // The path goes to a local first: devices_ that is not empty tells the destructor there is a
    // mount to take away.
    std::string devices;
    if (!MountEmptyPlatformDevices(&devices, &why_)) {
        ADD_FAILURE() << why_;
        return;
    }
    devices_ = devices;
    std::string thermal;
    if (!MountEmptyThermal(&thermal, &why_)) {
        ADD_FAILURE() << why_;
        return;
    }
    thermal_ = thermal;
    std::string supplies;
    if (!MountEmptyPowerSupplies(&supplies, &why_)) {
        ADD_FAILURE() << why_;
        return;
    }
    supplies_ = supplies;
    if (!MountEmptyDev(&why_)) {
        ADD_FAILURE() << why_;
        return;
    }
    dev_ = true;
    auto bed = std::make_unique<bed::Bed>();
    if (!bed->Open({kPlatformDevices, kThermal, kPowerSupplies, "/dev"}, &why_)) {
        ADD_FAILURE() << why_;
        return;
    }
    bed_ = std::move(bed);
    ok_ = true;
}

Testbed::~Testbed() {
    // Its descriptors first, so that nothing holds the file systems unmounted below.
    bed_.reset();
    // The last mounts at these paths are this bed's: beds live in nested scopes.
    std::string why;
    // Unmounts in the reverse order of the constructor. A failure is reported and the remaining
    // mounts are still taken away.
    if (dev_ && !Unmount("/dev", &why)) {
        ADD_FAILURE() << why;
    }
    if (!supplies_.empty() && !Unmount(supplies_, &why)) {
        ADD_FAILURE() << why;
    }
    if (!thermal_.empty() && !Unmount(thermal_, &why)) {
        ADD_FAILURE() << why;
    }
    if (!devices_.empty() && !Unmount(devices_, &why)) {
        ADD_FAILURE() << why;
    }
}

void Testbed::Add(const bed::Device &device, const std::string &what) {
    // Never the machine's own /sys.
    if (!ok_) {
        ADD_FAILURE() << "no test bed to add " << what << " to";
        return;
    }
    std::string why;
    // Devices are the same when their paths are: adding zone 0 with "25000" and then with "30000"
    // leaves one zone, reading "30000".
    const auto same = [&device](const bed::Device &added) { return added.path == device.path; };
    const auto added = std::find_if(added_.begin(), added_.end(), same);
    if (added != added_.end()) {
        const bool removed = bed_->RemoveDevice(*added, &why);
        // Forgotten even when the removal failed, so that a later Add of this path does not try to
        // remove it again.
        added_.erase(added);
        if (!removed) {
            ADD_FAILURE() << why;
            return;
        }
    }
    if (!bed_->AddDevice(device, &why)) {
        ADD_FAILURE() << why;
        return;
    }
    added_.push_back(device);
}

void Testbed::AddZone(int zone, const std::string &type, const std::string &temp) {
    Add(ZoneDevice(zone, type, temp), "thermal_zone" + std::to_string(zone));
}

void Testbed::AddSupply(const std::string &name,
                        const std::vector<std::pair<std::string, std::string>> &attributes) {
    Add(SupplyDevice(name, attributes), "power supply " + name);
}

void Testbed::AddDiagnosticDevice() {
    Add(DiagnosticDevice(), "/dev/vqr");
}

std::string Testbed::ReadDevice(const std::string &name) const {
    return ReadFile("/dev/" + name);
}

std::string ZonePath(int zone, const char *attribute) {
    return "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(zone) + "/" + attribute;
}

std::string SupplyPath(const std::string &name, const char *attribute) {
    return "/sys/class/power_supply/" + name + "/" + attribute;
}

std::string SupplyDevicePath(const std::string &name, const char *attribute) {
    return "/sys/devices/platform/bms-test-bed/power_supply/" + name + "/" + attribute;
}

}  // namespace bms::test
