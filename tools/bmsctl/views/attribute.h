// One attribute file of a device's sysfs directory, read as every device view reads one: through
// the library, regular files only, whole up to the most a page holds.
#pragma once

#include <string>

namespace bmsctl {

// A sysfs attribute is at most a page, and a page at most 64 KiB.
inline constexpr int kAttributeBytes = 64 * 1024;

struct AttributeRead {
    enum class Result { kText, kAbsent, kUnreadable };
    Result result = Result::kAbsent;
    // kText: the bytes as the kernel gave them, up to the first NUL (where a library read
    // stops); the first kAttributeBytes of a longer file.
    std::string text;
    bool cut = false;     // kText: the file is longer than kAttributeBytes
    long long size = 0;   // the file's size when cut, 0 when it does not say (sysfs says a page)
    std::string why;      // kAbsent, kUnreadable: the system's reason, or what the file is
    bool logged = false;  // kUnreadable: the library's line has named the file already
};

// False, with what the file is in `why`, for a FIFO, socket or device node, which the library
// must not be given: its open or read could wait for ever. True for anything else, a file that
// does not exist included (the library says so itself).
bool MayOpen(const std::string &path, std::string *why);

// Reads `path` with one BmsFileReadStr. A FIFO, socket or device node is never opened, since
// its open or read could wait for ever: it is unreadable, and nothing is logged about it.
AttributeRead ReadAttribute(bool debug, const std::string &path);

// "directory/name": the path of an entry of `directory`.
std::string Join(const std::string &directory, const std::string &name);

// `text` on one line of a text view: an inner newline as \n.
std::string OnOneLine(const std::string &text);

}  // namespace bmsctl
