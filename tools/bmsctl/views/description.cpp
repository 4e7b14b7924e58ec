// The description writer of bmsctl snapshot (views/description.h).
#include "views/description.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/file.h>

#include <algorithm>
#include <utility>

#include "command.h"

namespace bmsctl {
namespace {

// A sysfs attribute is at most a page, and a page at most 64 KiB.
constexpr int kAttributeBytes = 64 * 1024;

}  // namespace

// The C escapes that umockdev undoes, so the file is plain ASCII and one line per attribute
// whatever a driver wrote.
void AppendEscaped(std::string *out, const char *text, bool spaces) {
    // The bytes are taken as unsigned, so that 0xc3 formats as \303; a negative char would widen
    // to a negative int and give eleven octal digits instead of three.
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
                    // Room for the backslash, three octal digits and the NUL. The largest byte,
                    // 0xff, gives \377, and a space, when asked for, \040.
                    char octal[5];
                    snprintf(octal, sizeof(octal), "\\%03o", *byte);
                    out->append(octal);
                } else {
                    out->push_back(static_cast<char>(*byte));
                }
        }
    }
}

Description::Description(bool debug, const char *command)
    : debug_(debug), command_(command), value_(kAttributeBytes + 2) {}

void Description::BeginDevice(const std::string &path, const char *subsystem, const char *node) {
    if (!text_.empty()) {
        text_ += '\n';
    }
    // The offset is taken after the separating newline and before the P: line goes in. Paragraph
    // counts on both: it cuts from here and steps back one byte from the next device's offset.
    devices_.push_back({path, subsystem, {}, text_.size()});
    text_ += "P: " + path + '\n';
    if (node != nullptr) {
        text_ += std::string("N: ") + node + "=00\n";
    }
    text_ += std::string("E: SUBSYSTEM=") + subsystem + '\n';
}

void Description::Attribute(const std::string &directory, const char *name) {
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
    std::string value;
    AppendEscaped(&value, value_.data());
    text_ += std::string("A: ") + name + '=' + value + '\n';
    devices_.back().attributes.push_back({name, std::move(value)});
}

std::string Description::Paragraph(size_t index) const {
    const size_t begin = devices_[index].begin;
    // The byte before the next paragraph is the separator. If the first paragraph has 40 bytes,
    // the newline is at 40 and the next begins at 41, so the end is 40 and the paragraph keeps its
    // own last newline.
    const size_t end = index + 1 < devices_.size() ? devices_[index + 1].begin - 1 : text_.size();
    return text_.substr(begin, end - begin);
}

void Description::LeaveOut(const std::string &path, const char *why) {
    Note(command_, "left out %s: %s", path.c_str(), why);
    complete_ = false;
}

}  // namespace bmsctl
