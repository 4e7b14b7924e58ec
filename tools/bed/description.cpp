/*
 * Parses a description of devices, paragraphs of "TYPE: TEXT" lines that each begin with a P:
 * line, into a Description, and writes one back as text. For each line after P:, ReadDeviceLine
 * checks the text and adds it to the last device, then Lay reads that newest item back and enters
 * the path it makes into a Layout, so the two must run in that order. The Layout refuses clashing
 * paths as they arrive. Class links and the check of link targets wait for the end of the file,
 * since both depend on lines that may come later. The first error stops the reading and leaves the
 * Description partly filled.
 */
#include "bed/description.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "bed/escape.h"

namespace bms::bed {
namespace {

// A name inside a directory: relative, and plain once a slash is put before it.
bool IsPlainName(const std::string &name) {
    // The slash also makes IsPlainPath refuse an empty name, which becomes "/", and an absolute
    // one, as "/a" becomes "//a" with an empty part. "a/b" passes, so a name may have several
    // parts.
    return IsPlainPath("/" + name);
}

// "NAME=VALUE" split at the first '='; false without one or with an empty NAME.
bool SplitPair(const std::string &text, std::string *name, std::string *value) {
    // Later '=' signs stay in the value: "A=b=c" gives "A" and "b=c", and "A=" gives an empty
    // value. On failure the outputs are left untouched.
    const size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos) {
        return false;
    }
    *name = text.substr(0, equals);
    *value = text.substr(equals + 1);
    return true;
}

// One line of a device's paragraph, its type and ": " taken off.
bool ReadDeviceLine(char type, const std::string &text, Device *device, std::string *why) {
    std::string name;
    std::string value;
    switch (type) {
        case 'E':
            if (!SplitPair(text, &name, &value)) {
                *why = "a property is KEY=VALUE";
                return false;
            }
            if (name == "SUBSYSTEM") {
                // A class's directory under /sys/class: one name, never a path.
                if (!value.empty() &&
                    (!IsPlainName(value) || value.find('/') != std::string::npos)) {
                    *why = "SUBSYSTEM is a class's name, one word without '/', not '" + value + "'";
                    return false;
                }
                // A later SUBSYSTEM line replaces this value, while properties keeps both lines.
                // An empty value leaves the device without a class link.
                device->subsystem = value;
            }
            device->properties.emplace_back(name, value);
            return true;
        case 'A':
        case 'H': {
            if (!SplitPair(text, &name, &value) || !IsPlainName(name)) {
                *why = "an attribute is NAME=VALUE, NAME a path inside the device";
                return false;
            }
            std::string decoded;
            // A: holds escaped text and H: holds hex, but both end as decoded bytes in the same
            // list. WriteDevice therefore writes an attribute read from H: as an A: line.
            if (!(type == 'A' ? Unescape(value, &decoded, why) : DecodeHex(value, &decoded, why))) {
                return false;
            }
            if (device->HasAttribute(name)) {
                *why = "attribute " + name + " given twice";
                return false;
            }
            device->attributes.emplace_back(name, decoded);
            return true;
        }
        case 'L':
            if (!SplitPair(text, &name, &value) || !IsPlainName(name) || value.empty()) {
                *why = "a link is NAME=TARGET, NAME a path inside the device";
                return false;
            }
            device->links.emplace_back(name, value);
            return true;
        case 'N':
            // IsPlainName refuses an empty name below, so a node that isn't empty means an N: line
            // was already accepted.
            if (!device->node.empty()) {
                *why = "a second device node";
                return false;
            }
            // A bare NAME has no '=' to split at, so the whole text becomes the name and DecodeHex
            // gets an empty value.
            if (!SplitPair(text, &name, &value)) {
                name = text;
                value.clear();
            }
            if (!IsPlainName(name)) {
                *why = "a device node is NAME or NAME=HEX, NAME a path inside /dev";
                return false;
            }
            if (IsBedDevEntry(name)) {
                *why = "/dev/" + name + " is the bed's own, not a device's node";
                return false;
            }
            device->node = name;
            return DecodeHex(value, &device->node_content, why);
        case 'S':
            if (!IsPlainName(text)) {
                *why = "a node's link is a path inside /dev";
                return false;
            }
            if (IsBedDevEntry(text)) {
                *why = "/dev/" + text + " is the bed's own, not a node's link";
                return false;
            }
            // Lay asks NodeLinkTarget for this link's target as soon as the line is read, and that
            // target is built from the node's name.
            if (device->node.empty()) {
                *why = "a node's link follows its device's N: line";
                return false;
            }
            device->node_links.push_back(text);
            return true;
        default:
            *why = std::string("unknown line type '") + type + ":'";
            return false;
    }
}

// A link whose target is checked once every entry is known.
struct PendingLink {
    std::string path;
    std::string target;
    std::string root;  // where the target must end: "/sys", "/dev"
    // The line that asked for the link, for the error message; a class link carries its device's
    // P: line.
    int line;
};

// What a bed makes of a description, path by path, so that an entry that would land in or on
// another (a file or link where a directory must be, one path made twice) or a link that
// leads out of the bed is refused before anything is made.
class Layout {
  public:
    bool AddDirectory(const std::string &path, int line, std::string *why) {
        if (!AddAncestors(path, line, why)) {
            return false;
        }
        // A directory that is already there is fine: after a device at /devices/a/b, whose
        // ancestors are entered too, a device at /devices/a may still follow.
        const auto found = entries_.find(path);
        if (found != entries_.end() && found->second.kind != Kind::kDirectory) {
            *why = path + " would be made inside " + Describe(path, found->second);
            return false;
        }
        // emplace leaves an existing entry alone, so the line kept is the first one that needed
        // the directory.
        entries_.emplace(path, Entry{Kind::kDirectory, line});
        return true;
    }

    bool AddFile(const std::string &path, int line, std::string *why) {
        return AddLeaf(path, Kind::kFile, line, why);
    }

    // A link at `path` to `target`, which must resolve inside `root` ("/sys", "/dev"): checked
    // by CheckLinks once every entry is known.
    bool AddLink(const std::string &path, const std::string &target, const std::string &root,
                 int line, std::string *why) {
        // A link is a leaf like a file: once it is entered, AddAncestors refuses any path below
        // it.
        if (!AddLeaf(path, Kind::kLink, line, why)) {
            return false;
        }
        links_.push_back({path, target, root, line});
        return true;
    }

    // Each link's target, read as the kernel resolves it from the link's directory, ends in
    // its root and goes through no link on the way (whose own target could lead anywhere).
    bool CheckLinks(const std::string &file, std::string *why) const {
        for (const PendingLink &link : links_) {
            std::string reason;
            if (!Resolves(link, &reason)) {
                *why = file + ":" + std::to_string(link.line) + ": ";
                *why += reason;
                return false;
            }
        }
        return true;
    }

  private:
    enum class Kind { kDirectory, kFile, kLink };
    struct Entry {
        Kind kind;
        // The line that first made this entry, or for an implied directory, the first line with a
        // path below it.
        int line;
    };

    static std::string Describe(const std::string &path, const Entry &entry) {
        return path + (entry.kind == Kind::kLink ? ", the link" : ", the file") + " of line " +
               std::to_string(entry.line);
    }

    // A file or link in the way of `path`, or null.
    const std::pair<const std::string, Entry> *LeafAbove(const std::string &path) const {
        // Starting past the leading slash, this tries each proper prefix: for "/dev/a/b" it looks
        // up "/dev" and "/dev/a". The full path itself is left to the callers, which treat a match
        // there differently.
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            const auto found = entries_.find(path.substr(0, at));
            if (found != entries_.end() && found->second.kind != Kind::kDirectory) {
                return &*found;
            }
        }
        return nullptr;
    }

    bool AddAncestors(const std::string &path, int line, std::string *why) {
        // Nothing is entered until the whole chain is known to be free of files and links, so a
        // refused path adds no directories.
        if (const auto *leaf = LeafAbove(path)) {
            *why = path + " would be made inside " + Describe(leaf->first, leaf->second);
            return false;
        }
        // Past the root's own part ("/sys", "/dev").
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            // For "/sys/devices/a/b" the first slash found ends "/sys", which is skipped;
            // "/sys/devices" and "/sys/devices/a" are entered.
            if (at > path.find('/', 1)) {
                entries_.emplace(path.substr(0, at), Entry{Kind::kDirectory, line});
            }
        }
        return true;
    }

    bool AddLeaf(const std::string &path, Kind kind, int line, std::string *why) {
        if (!AddAncestors(path, line, why)) {
            return false;
        }
        const auto found = entries_.find(path);
        // Unlike a directory, a leaf must be new. If "/dev/a/b" was made first, "/dev/a" is a
        // directory by now and can't become a node.
        if (found != entries_.end()) {
            *why = path +
                   (found->second.kind == Kind::kDirectory ? " is a directory already, for line "
                                                           : " is made twice: here and at line ") +
                   std::to_string(found->second.line);
            return false;
        }
        entries_.emplace(path, Entry{kind, line});
        return true;
    }

    // Walks the target part by part, keeping in `at` the path reached so far. The class link
    // /sys/class/net/eth0 -> ../../devices/x is read as /sys/class/net/../../devices/x: `at` grows
    // to /sys/class/net, falls back to /sys, then ends at /sys/devices/x. The target need not be
    // an entry, so a link to nothing is accepted.
    bool Resolves(const PendingLink &link, std::string *why) const {
        const std::string whole = link.target[0] == '/'
                                      ? link.target
                                      : link.path.substr(0, link.path.rfind('/') + 1) + link.target;
        std::string at;
        for (size_t start = 0; start <= whole.size();) {
            size_t end = whole.find('/', start);
            if (end == std::string::npos) {
                end = whole.size();
            }
            const std::string part = whole.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") {
                continue;
            }
            // The path reached is looked up before the next part is applied, since ".." after a
            // link would start from that link's target and not from its own directory. A link as
            // the very last part passes here; its own target gets its own check.
            const auto found = entries_.find(at);
            if (found != entries_.end() && found->second.kind == Kind::kLink) {
                *why = link.path + " -> " + link.target + " goes through " +
                       Describe(at, found->second);
                return false;
            }
            if (part == "..") {
                // At the top ".." stays at the top, as in the kernel. From "/sys" the last slash
                // is at 0, which leaves the empty string that stands for "/".
                at.resize(at.empty() ? 0 : at.rfind('/'));
            } else {
                at += "/" + part;
            }
        }
        // The slash added to the root keeps a sibling such as "/system" from counting as inside
        // "/sys". The root itself is allowed.
        if (at != link.root && at.compare(0, link.root.size() + 1, link.root + "/") != 0) {
            *why = link.path + " -> " + link.target + " leads out of the bed's " + link.root;
            return false;
        }
        return true;
    }

    // Keyed by absolute path in the bed, with /sys and /dev in one map. Each path has one entry,
    // whose kind is fixed when it is first made.
    std::map<std::string, Entry> entries_;
    std::vector<PendingLink> links_;
};

// What line `type` of `device` makes, put in `layout`.
bool Lay(char type, const Device &device, int line, Layout *layout, std::string *why) {
    const std::string dir = "/sys" + device.path;
    switch (type) {
        case 'A':
        case 'H':
            // back() is the attribute that ReadDeviceLine has just appended for this same line.
            return layout->AddFile(dir + "/" + device.attributes.back().first, line, why);
        case 'L':
            return layout->AddLink(dir + "/" + device.links.back().first,
                                   device.links.back().second, "/sys", line, why);
        case 'N':
            return layout->AddFile("/dev/" + device.node, line, why);
        case 'S':
            return layout->AddLink("/dev/" + device.node_links.back(),
                                   device.NodeLinkTarget(device.node_links.back()), "/dev", line,
                                   why);
        // E: makes no path by itself. Its SUBSYSTEM leads to a class link, which ReadDescription
        // adds after the last line.
        default:
            return true;
    }
}

// Two devices of a class with one name would need one link to each.
bool DistinctClassLinks(const Description &description, std::string *why) {
    for (auto device = description.devices.begin(); device != description.devices.end(); ++device) {
        const auto same = [&device](const Device &other) {
            // Without the test for a subsystem, two devices that have none would both give an
            // empty ClassLink and count as a clash.
            return !device->subsystem.empty() && other.ClassLink() == device->ClassLink();
        };
        // Searching only past the current device compares each pair once and puts the error on the
        // later of the two.
        const auto other = std::find_if(device + 1, description.devices.end(), same);
        if (other != description.devices.end()) {
            *why = description.file + ":" + std::to_string(other->line) + ": ";
            *why += device->ClassLink() + " would link to this device and to that of line " +
                    std::to_string(device->line);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Device::ClassLink() const {
    return subsystem.empty() ? std::string() : "/sys/class/" + subsystem + "/" + Name();
}

// The target is relative to the link's own directory, with one "../" for each slash in the link's
// name: for node "sda", the link "disk/by-id/x" gets "../../sda".
std::string Device::NodeLinkTarget(const std::string &link) const {
    std::string target;
    for (size_t at = link.find('/'); at != std::string::npos; at = link.find('/', at + 1)) {
        target += "../";
    }
    return target + node;
}

bool Device::HasAttribute(const std::string &name) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&name](const auto &attribute) { return attribute.first == name; });
}

const Device *Description::Find(const std::string &path) const {
    // The pointer returned points into `devices`, so adding a device can invalidate it.
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&path](const Device &device) { return device.path == path; });
    return found == devices.end() ? nullptr : &*found;
}

bool IsBedDevEntry(const std::string &name) {
    // Only the first part counts, so a reserved name also reserves everything below it: "x/y" is
    // refused if "x" is the bed's own.
    const std::string first = name.substr(0, name.find('/'));
    const auto is = [&first](const char *entry) { return first == entry; };
    return std::any_of(std::begin(kBedDevNodes), std::end(kBedDevNodes), is) ||
           std::any_of(std::begin(kBedDevLinks), std::end(kBedDevLinks),
                       [&is](const auto &link) { return is(link[0]); });
}

bool IsPlainPath(const std::string &path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') {
        return false;
    }
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        // An empty part comes from a doubled slash, as in "/a//b". With "." and ".." refused too,
        // a path has a single spelling, which lets Layout and Find compare paths as strings.
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ReadDescription(const std::string &file, Description *description, std::string *why) {
    std::ifstream in(file);
    if (!in) {
        *why = file + ": cannot be read";
        return false;
    }
    description->file = file;
    description->devices.clear();
    bool in_paragraph = false;
    Layout layout;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file + ":" + std::to_string(number) + ": ";
        // getline removes only the newline, so a file with CRLF line ends is refused at its first
        // such line, even a blank one.
        if (!line.empty() && line.back() == '\r') {
            *why = where + kCarriageReturn;
            return false;
        }
        // Blank lines may repeat. After one, only a P: line can follow, though P: also starts a
        // new device without a blank line before it.
        if (line.empty()) {
            in_paragraph = false;
            continue;
        }
        // The length is tested first so that both indexes exist. Text may be empty here, as in "N:
        // "; each type decides whether to accept that.
        if (line.size() < 3 || line[1] != ':' || line[2] != ' ') {
            *why = where + "a line is TYPE: TEXT, as P: /devices/...";
            return false;
        }
        const std::string text = line.substr(3);
        if (line[0] == 'P') {
            if (text.compare(0, 9, "/devices/") != 0 || !IsPlainPath(text)) {
                *why = where + "a device's path is a plain path under /devices/";
                return false;
            }
            if (description->Find(text) != nullptr) {
                *why = where;
                *why += "device " + text + " given twice";
                return false;
            }
            std::string reason;
            if (!layout.AddDirectory("/sys" + text, number, &reason)) {
                *why = where + reason;
                return false;
            }
            Device device;
            device.path = text;
            device.line = number;
            description->devices.push_back(device);
            in_paragraph = true;
            continue;
        }
        if (!in_paragraph) {
            *why = where + "a device's lines follow its P: line";
            return false;
        }
        std::string reason;
        // Lay runs only if ReadDeviceLine succeeded; after a refusal, back() would give an older
        // item or read an empty list.
        if (!ReadDeviceLine(line[0], text, &description->devices.back(), &reason) ||
            !Lay(line[0], description->devices.back(), number, &layout, &reason)) {
            *why = where + reason;
            return false;
        }
    }
    // Runs before the class links are added, so that a clash names both devices instead of ending
    // as AddLink's message about a path made twice.
    if (!DistinctClassLinks(*description, why)) {
        return false;
    }
    // The class links last: a device's SUBSYSTEM may come after its other lines.
    for (const Device &device : description->devices) {
        std::string reason;
        // The link lies in /sys/class/SUBSYSTEM, so "../.." climbs to /sys and the device's path
        // continues from there.
        if (!device.subsystem.empty() && !layout.AddLink(device.ClassLink(), "../.." + device.path,
                                                         "/sys", device.line, &reason)) {
            *why = description->file + ":" + std::to_string(device.line) + ": " + reason;
            return false;
        }
    }
    // Must come after every AddLink: a target can be refused for passing through a link that a
    // later line, or a class, adds.
    return layout.CheckLinks(description->file, why);
}

std::string WriteDevice(const Device &device) {
    std::string text = "P: " + device.path + '\n';
    // N: goes before the S: lines because ReadDeviceLine refuses a node's link until the node is
    // known.
    if (!device.node.empty()) {
        text += "N: " + device.node;
        text += device.node_content.empty() ? "" : "=" + EncodeHex(device.node_content);
        text += '\n';
    }
    for (const std::string &link : device.node_links) {
        text += "S: " + link + '\n';
    }
    // Lines come out grouped by type, so the order between types in a file that was read is not
    // kept, while the order within each list is. Only attribute values are escaped, matching the
    // reader, which takes E: and L: values as they stand.
    const auto lines = [&text](const char *type, const Pairs &pairs, bool escaped) {
        for (const auto &[name, value] : pairs) {
            text += type;
            text += name + '=';
            text += escaped ? Escape(value) : value;
            text += '\n';
        }
    };
    lines("E: ", device.properties, false);
    lines("A: ", device.attributes, true);
    lines("L: ", device.links, false);
    return text;
}

std::string WriteDescription(const Description &description) {
    std::string text;
    for (const Device &device : description.devices) {
        // The blank line goes between paragraphs only, so the text neither starts nor ends with
        // one, and no devices give an empty string.
        text += (text.empty() ? "" : "\n") + WriteDevice(device);
    }
    return text;
}

}  // namespace bms::bed
