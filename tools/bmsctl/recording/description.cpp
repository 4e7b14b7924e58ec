// The description writer of bmsctl snapshot (recording/description.h).
#include "recording/description.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

#include "command.h"
#include "views/attribute.h"

namespace bmsctl {

// The C escapes that umockdev undoes for a backslash and the white space, every other byte
// outside printable ASCII in three octal digits, so the file is plain ASCII and one line per
// attribute whatever a driver wrote.
void AppendEscaped(std::string *out, const char *text, bool spaces) {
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
                if (*byte < 0x20 || *byte >= 0x7f || (spaces && *byte == ' ')) {
                    char octal[5];
                    snprintf(octal, sizeof(octal), "\\%03o", *byte);
                    out->append(octal);
                } else {
                    out->push_back(static_cast<char>(*byte));
                }
        }
    }
}

Description::Description(bool debug, const char *command) : debug_(debug), command_(command) {}

void Description::BeginDevice(const std::string &path, const char *subsystem, const char *node) {
    if (!text_.empty()) {
        text_ += '\n';
    }
    devices_.push_back({path, subsystem, {}, text_.size()});
    text_ += "P: " + path + '\n';
    if (node != nullptr) {
        text_ += std::string("N: ") + node + "=00\n";
    }
    text_ += std::string("E: SUBSYSTEM=") + subsystem + '\n';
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
    std::string value;
    AppendEscaped(&value, read.text.c_str());
    text_ += "A: " + name + '=' + value + '\n';
    devices_.back().attributes.push_back({name, std::move(value)});
}

std::string Description::Paragraph(size_t index) const {
    const size_t begin = devices_[index].begin;
    const size_t end = index + 1 < devices_.size() ? devices_[index + 1].begin - 1 : text_.size();
    return text_.substr(begin, end - begin);
}

void Description::LeaveOut(const std::string &path, const char *why) {
    Note(command_, "left out %s: %s", path.c_str(), why);
    complete_ = false;
}

}  // namespace bmsctl
