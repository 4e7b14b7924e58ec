// The description writer of bmsctl snapshot (recording/description.h).
#include "recording/description.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "command.h"
#include "views/attribute.h"

namespace bmsctl {

Description::Description(bool debug, const char *command) : debug_(debug), command_(command) {}

void Description::BeginDevice(const std::string &path, const char *subsystem, const char *node) {
    bms::bed::Device device;
    device.path = path;
    device.subsystem = subsystem;
    device.properties.emplace_back("SUBSYSTEM", subsystem);
    if (node != nullptr) {
        device.node = node;
        device.node_content.assign(1, '\0');
    }
    described_.devices.push_back(std::move(device));
}

void Description::EndDevice(const std::string &directory) {
    const bms::bed::Device &device = described_.devices.back();
    struct stat status;
    const bool gone = stat(directory.c_str(), &status) != 0 && errno == ENOENT;
    if (gone || (device.attributes.empty() && device.node.empty())) {
        described_.devices.pop_back();
        LeaveOut(directory, "it went away while it was recorded");
    }
}

void Description::Attribute(const std::string &directory, const char *name) {
    Record(directory, name, false);
}

void Description::ListedAttribute(const std::string &directory, const std::string &name) {
    Record(directory, name, true);
}

bool Description::Writable(const std::string &text, bool in_name) {
    return std::none_of(text.begin(), text.end(), [in_name](char c) {
        return c < 0x20 || c > 0x7e || (in_name && c == '=');
    });
}

void Description::Record(const std::string &directory, const std::string &name, bool listed) {
    const std::string path = Join(directory, name);
    const AttributeRead read = ReadAttribute(debug_, path);
    switch (read.result) {
        case AttributeRead::Result::kAbsent:
            if (listed) {
                LeaveOut(path, "it went away while it was recorded");
            }
            return;
        case AttributeRead::Result::kUnreadable:
            LeaveOut(path, read.logged ? "it could not be read" : read.why.c_str());
            return;
        case AttributeRead::Result::kText:
            break;
    }
    if (read.cut) {
        LeaveOut(path, ("it is longer than " + std::to_string(kAttributeBytes) + " bytes").c_str());
        return;
    }
    // What a read gives the library: the text up to its first NUL.
    described_.devices.back().attributes.emplace_back(name, read.text.c_str());
}

void Description::LeaveOut(const std::string &path, const char *why) {
    Note(command_, "left out %s: %s", path.c_str(), why);
    complete_ = false;
}

}  // namespace bmsctl
