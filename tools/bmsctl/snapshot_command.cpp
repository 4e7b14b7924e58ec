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
#include "report.h"

namespace bmsctl {
namespace {

constexpr char kDiagnosticNode[] = "/dev/vqr";
// Where a test bed puts the node's device; the node itself is never read, so its place in
// sysfs is a placeholder too.
constexpr char kDiagnosticDevice[] = "/devices/virtual/misc/vqr";
// A sysfs attribute is at most a page, and a page at most 64 KiB.
constexpr int kAttributeBytes = 64 * 1024;

// `text` as an A: line's value: the C escapes that umockdev undoes for a backslash and the
// white space, every other byte outside printable ASCII in three octal digits, so the file is
// plain ASCII and one line per attribute whatever a driver wrote.
void AppendEscaped(std::string *out, const char *text) {
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte != 0;
         ++byte) {
        switch (*byte) {
            case '\\':
                out->append("\\\\");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\t':
                out->append("\\t");
                break;
            case '\r':
                out->append("\\r");
                break;
            default:
                if (*byte < 0x20 || *byte >= 0x7f) {
                    char octal[5];
                    snprintf(octal, sizeof(octal), "\\%03o", *byte);
                    out->append(octal);
                } else {
                    out->push_back(static_cast<char>(*byte));
                }
        }
    }
}

// The description, built a device at a time: a paragraph of lines each, a blank line between
// two. What exists but cannot be recorded is left out with a line on standard error.
class Description {
  public:
    Description(bool debug, const char *command)
        : debug_(debug), command_(command), value_(kAttributeBytes + 2) {}

    const std::string &text() const { return text_; }
    bool complete() const { return complete_; }

    // Starts the paragraph of the device at `path` in sysfs ("/devices/..."); `node`, when not
    // null, is its name under /dev, given a one-byte placeholder content.
    void BeginDevice(const std::string &path, const char *subsystem, const char *node) {
        if (!text_.empty()) {
            text_ += '\n';
        }
        text_ += "P: " + path + '\n';
        if (node != nullptr) {
            text_ += std::string("N: ") + node + "=00\n";
        }
        text_ += std::string("E: SUBSYSTEM=") + subsystem + '\n';
    }

    // The attribute `name` of the device whose directory is `directory`, as the library reads
    // it. One that does not exist is skipped quietly, as a driver offers only some.
    void Attribute(const std::string &directory, const char *name) {
        const std::string path = directory + "/" + name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0) {
            return;
        }
        std::fill(value_.begin(), value_.end(), '\0');
        // One byte more than an attribute can hold tells a longer file.
        if (!BmsFileReadStr(debug_, path.c_str(), value_.data(), kAttributeBytes + 1)) {
            LeaveOut(path, "it could not be read");
            return;
        }
        if (strlen(value_.data()) > static_cast<size_t>(kAttributeBytes)) {
            LeaveOut(path, "it is longer than 65536 bytes");
            return;
        }
        text_ += std::string("A: ") + name + '=';
        AppendEscaped(&text_, value_.data());
        text_ += '\n';
    }

    void LeaveOut(const std::string &path, const char *why) {
        Note(command_, "left out %s: %s", path.c_str(), why);
        complete_ = false;
    }

    void Incomplete() { complete_ = false; }

  private:
    bool debug_;
    const char *command_;
    std::vector<char> value_;
    std::string text_;
    bool complete_ = true;
};

void RecordZones(Description *description) {
    for (int number = 0; number < kZones; ++number) {
        if (!ZoneExists(number)) {
            continue;
        }
        const std::string directory = ZoneDirectory(number);
        description->BeginDevice(directory.substr(strlen("/sys")), "thermal", nullptr);
        description->Attribute(directory, "type");
        description->Attribute(directory, "temp");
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
            directory.compare(slash + 1, std::string::npos, name) != 0 ||
            directory.find('\n') != std::string::npos) {
            description->LeaveOut(link, ("it resolves to " + directory +
                                         ", where a test bed cannot make it under its name")
                                            .c_str());
            continue;
        }
        description->BeginDevice(directory.substr(strlen("/sys")), "power_supply", nullptr);
        for (const SupplyAttribute &attribute : kSupplyAttributes) {
            description->Attribute(directory, attribute.name);
        }
    }
}

// Found with stat first, so that a device without the node gets no line about it from the
// library; confirmed through the library, which is what the service will open.
void RecordDiagnosticNode(bool debug, Description *description) {
    struct stat status;
    if (stat(kDiagnosticNode, &status) == 0 && BmsFileCheckExist(debug, kDiagnosticNode)) {
        description->BeginDevice(kDiagnosticDevice, "misc", kDiagnosticNode + strlen("/dev/"));
    }
}

// The properties the mode queries read, set ones only, as the lines of a store file.
bool WriteProperties(const char *command, const char *file) {
    std::string text;
    for (size_t i = 0; i < kModePropertyCount; ++i) {
        char value[kPropertyValueLen] = {};
        // An unset property and an empty one read alike: neither has a line.
        if (BmsPropertyGetValue(kModeProperties[i], value, kPropertyValueLen, nullptr)) {
            text += std::string(kModeProperties[i]) + '=' + value + '\n';
        }
    }
    FILE *out = fopen(file, "w");
    if (out == nullptr) {
        Note(command, "cannot write %s: %s", file, strerror(errno));
        return false;
    }
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    const int write_errno = errno;
    if (fclose(out) != 0 || !written) {
        Note(command, "cannot write %s: %s", file, strerror(written ? errno : write_errno));
        return false;
    }
    return true;
}

Outcome Snapshot(const Call &call) {
    const char *properties = nullptr;
    if (call.count > 0) {
        if (strcmp(call.args[0], "--props") != 0) {
            Note(call.command, "unexpected argument '%s'", call.args[0]);
            return Outcome::kBadUsage;
        }
        if (call.count < 2) {
            Note(call.command, "FILE is missing after --props");
            return Outcome::kBadUsage;
        }
        properties = call.args[1];
    }
    Description description(call.debug, call.command);
    RecordZones(&description);
    RecordSupplies(call.command, &description);
    RecordDiagnosticNode(call.debug, &description);
    bool ok = description.complete();
    if (properties != nullptr) {
        ok &= WriteProperties(call.command, properties);
    }
    ok &= WriteOutput(call.command, description.text());
    return FromResult(ok);
}

constexpr Command kCommands[] = {
    {"snapshot", "[--props FILE]",
     "describe the zones, supplies and /dev/vqr for a umockdev test bed",
     "BmsFileReadStr of the type and temp of each zone 0 to 31 that exists and of each\n"
     "attribute battery shows of each supply; BmsFileCheckExist(\"/dev/vqr\"), which is never\n"
     "opened; with --props, BmsPropertyGetValue of each property the mode queries read",
     "--props FILE\talso write the properties the mode queries read to FILE, as the\n"
     "\tname=value lines of a property store file (unset ones left out)\n"
     "\n"
     "Standard output gets the description: a paragraph per device (P:, N:, E: and A:\n"
     "lines), values as the kernel gave them, with C escapes; nothing for a device with\n"
     "nothing to record. Load it with umockdev-run --device, or scripts/demo.sh --bed.",
     "0 when everything that exists was recorded; 1 when something that exists could not\n"
     "be read (left out, and named on standard error) or FILE or standard output could not\n"
     "be written; 2 on bad usage",
     0, 0, 2, Snapshot},
};

}  // namespace

const CommandGroup kSnapshotCommands = MakeGroup("replay on a host", kCommands);

}  // namespace bmsctl
