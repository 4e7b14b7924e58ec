// bmsctl snapshot: what the library sees on this device, written as a umockdev device
// description, so that a report from one device can be replayed on any host
// (scripts/demo.sh --bed).
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/bms.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command.h"
#include "recording/description.h"
#include "recording/snapshot.h"
#include "views/attribute.h"
#include "views/supplies.h"
#include "views/zones.h"

namespace bmsctl {
namespace {

constexpr char kDiagnosticNode[] = BMS_DMD_DEVICE;
// The node's name under /dev, which is also its device's under the misc class.
constexpr const char *kDiagnosticName = kDiagnosticNode + sizeof("/dev/") - 1;

void RecordZones(Description *description) {
    for (int number = 0; number <= BMS_TZ_ZONE_LAST; ++number) {
        if (!ZoneExists(number)) {
            continue;
        }
        // Both found before either is read, so that one that goes away in between is told.
        const std::string directory = ZoneDirectory(number);
        std::vector<std::string> listed;
        for (const char *name : {"type", "temp"}) {
            struct stat status;
            if (stat(Join(directory, name).c_str(), &status) == 0 || errno != ENOENT) {
                listed.push_back(name);
            }
        }
        // A zone gone whole is one the device no longer has.
        if (listed.empty() && !ZoneExists(number)) {
            continue;
        }
        description->BeginDevice(directory.substr(strlen("/sys")), "thermal", nullptr);
        for (const std::string &name : listed) {
            description->ListedAttribute(directory, name);
        }
        description->EndDevice(directory);
    }
}

// Each supply under the device directory its class link resolves to, which is where a test bed
// makes the device and from where it links the class to it again, by the directory's name.
void RecordSupplies(const char *command, Description *description) {
    std::vector<std::string> names;
    if (!ListSupplies(command, &names)) {
        description->Incomplete();
    }
    for (const std::string &name : names) {
        const std::string link = std::string(kPowerSupplies) + "/" + name;
        char resolved[PATH_MAX] = {};
        if (realpath(link.c_str(), resolved) == nullptr) {
            description->LeaveOut(link, strerror(errno));
            continue;
        }
        const std::string directory = resolved;
        const size_t slash = directory.rfind('/');
        if (directory.compare(0, strlen("/sys/devices/"), "/sys/devices/") != 0 ||
            directory.compare(slash + 1, std::string::npos, name) != 0) {
            description->LeaveOut(link, ("it resolves to " + directory +
                                         ", where a test bed cannot make it under its name")
                                            .c_str());
            continue;
        }
        // umockdev takes a P: line's path as it stands, escapes and all.
        if (!Description::Writable(directory, false)) {
            description->LeaveOut(link, "its path is not printable ASCII, as a P: line must be");
            continue;
        }
        std::vector<std::string> attributes;
        if (!ListSupplyAttributes(directory, &attributes)) {
            description->LeaveOut(directory, strerror(errno));
            continue;
        }
        description->BeginDevice(directory.substr(strlen("/sys")), "power_supply", nullptr);
        for (const std::string &attribute : attributes) {
            if (!Description::Writable(attribute, true)) {
                description->LeaveOut(Join(directory, attribute),
                                      "its name is not printable ASCII without '=', as an A: "
                                      "line's must be");
                continue;
            }
            description->ListedAttribute(directory, attribute);
        }
        description->EndDevice(directory);
    }
}

// Found with stat first, so that a device without the node gets no line about it from the
// library; confirmed through the library, which is what the service will open.
void RecordDiagnosticNode(bool debug, Description *description) {
    struct stat status;
    if (stat(kDiagnosticNode, &status) == 0 && BmsFileCheckExist(debug, kDiagnosticNode)) {
        // Where a test bed puts the node's device; the node itself is never read, so its place
        // in sysfs is a placeholder too.
        description->BeginDevice(std::string("/devices/virtual/misc/") + kDiagnosticName, "misc",
                                 kDiagnosticName);
    }
}

// clang-format off
constexpr Usage kSnapshotUsage = {
    "snapshot [--props FILE]",
    "describe the zones, supplies and " BMS_DMD_DEVICE " for a umockdev test bed",
    "Calls:\n"
    "  BmsFileReadStr of the type and temp of each zone 0 to "
    BMSCTL_TEXT(BMS_TZ_ZONE_LAST) " that exists and of each\n"
    "  attribute file of each supply; BmsFileCheckExist(\""
    BMS_DMD_DEVICE "\"), which is never\n"
    "  opened; with --props, BmsPropertyGetValue of each property the mode queries read\n"
    "Arguments:\n"
    "  --props FILE  also write the properties the mode queries read to FILE, as the\n"
    "                name=value lines of a property store file (unset ones left out)\n"
    "\n"
    "  Standard output gets the description: a paragraph per device (P:, N:, E: and A:\n"
    "  lines), values as the kernel gave them, with C escapes; nothing for a device with\n"
    "  nothing to record. Load it with umockdev-run --device, or scripts/demo.sh --bed.\n"
    "Exit status:\n"
    "  0 when everything that exists was recorded; 1 when something that exists could not\n"
    "  be read (left out, and named on standard error) or FILE or standard output could not\n"
    "  be written; 2 on bad usage\n"};
// clang-format on

Outcome Snapshot(const Call &call) {
    const char *properties = nullptr;
    if (!TakeNamedArgs(call, {{"--props", "FILE", &properties}})) {
        return Outcome::kBadUsage;
    }
    Description description(call.debug, call.command);
    Describe(call.debug, call.command, &description);
    bool ok = description.complete();
    if (properties != nullptr) {
        ok &= WriteProperties(call.command, properties);
    }
    ok &= WriteOutput(call.command, description.text());
    return FromResult(ok);
}

}  // namespace

void Describe(bool debug, const char *command, Description *description) {
    RecordZones(description);
    RecordSupplies(command, description);
    RecordDiagnosticNode(debug, description);
}

bool WriteProperties(const char *command, const char *file) {
    std::string text;
    for (const char *name : {BMS_PROPERTY_MODE_NAMES}) {
        char value[BMS_PROPERTY_VALUE_MAX] = {};
        // An unset property and an empty one read alike: neither has a line.
        if (BmsPropertyGetValue(name, value, BMS_PROPERTY_VALUE_MAX, nullptr)) {
            text += std::string(name) + '=' + value + '\n';
        }
    }
    return WriteTextFile(command, file, text, "w");
}

const Command kSnapshot = {"snapshot", &kSnapshotUsage, {}, 2, 0, Snapshot};

}  // namespace bmsctl
