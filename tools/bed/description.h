// A umockdev device description, as bmsctl snapshot writes it: a paragraph per device, a blank
// line between two. P: its path in sysfs, then any of E: a property (KEY=VALUE), A: an
// attribute (NAME=VALUE with C escapes), H: an attribute in hex, L: a link in its directory
// (NAME=TARGET), N: its node under /dev (NAME, or NAME=CONTENT in hex) and S: a link to that
// node under /dev. bmsbed reads it, and bmsctl snapshot and record write it, through these
// types; it needs nothing of the host, so bmsctl builds it for the device too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bms::bed {

// Why a line that ends in a CR is refused, in a bed file and a timeline alike: kept, it would
// be part of a value or a name without a word.
constexpr char kCarriageReturn[] =
    "the line ends in a carriage return (\\r): save the file with plain newline line ends";

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Device {
    std::string path;  // "/devices/...", as in /sys
    int line = 0;      // of its P: line
    Pairs properties;  // E:, in order
    Pairs attributes;  // A: and H:, decoded, in order
    Pairs links;       // L:
    std::string node;  // N:'s name under /dev, or empty
    std::string node_content;
    std::vector<std::string> node_links;  // S:
    std::string subsystem;                // the SUBSYSTEM property, or empty

    // The last part of its path, its name in its class.
    std::string Name() const { return path.substr(path.rfind('/') + 1); }
    // "/sys/class/SUBSYSTEM/NAME", where the kernel links a device of a class; empty without a
    // subsystem.
    std::string ClassLink() const;
    // What the node's link at "/dev/LINK" points to: the node, relative to the link's own
    // directory, as udev makes a node's links.
    std::string NodeLinkTarget(const std::string &link) const;
    bool HasAttribute(const std::string &name) const;
};

struct Description {
    std::string file;
    std::vector<Device> devices;

    // The device at `path` ("/devices/..."), or null.
    const Device *Find(const std::string &path) const;
};

// What a bed's /dev holds of its own, whatever its description says: the machine's nodes that
// programs may expect of any /dev (the tests' and bmsctl's among them), and the links to the
// process's descriptors.
constexpr const char *kBedDevNodes[] = {"null", "zero", "full", "random", "urandom"};
constexpr const char *kBedDevLinks[][2] = {{"fd", "/proc/self/fd"},
                                           {"stdin", "/proc/self/fd/0"},
                                           {"stdout", "/proc/self/fd/1"},
                                           {"stderr", "/proc/self/fd/2"}};

// True when the path inside /dev `name` is, or lies below, one of the bed's own entries.
bool IsBedDevEntry(const std::string &name);

// Reads the description in `file`. False, with "FILE:LINE: reason" in `why`, on the first line
// that is not one of the format's, a device given twice, or a name that would reach outside
// the bed: an entry made inside a file or link of the bed or made twice, a link whose target
// leaves /sys (/dev for a node's) or goes through another link, a SUBSYSTEM that is not one
// plain name, a node or node link where the bed's own /dev entries are.
bool ReadDescription(const std::string &file, Description *description, std::string *why);

// True when `path` is absolute, and holds no empty, "." or ".." part and no trailing slash.
bool IsPlainPath(const std::string &path);

// `device`'s paragraph, without the blank line after it: its P:, N:, S:, E:, A: (each value
// escaped) and L: lines, which ReadDescription reads back as the same device.
std::string WriteDevice(const Device &device);
// Every device's paragraph, a blank line between two.
std::string WriteDescription(const Description &description);

}  // namespace bms::bed
