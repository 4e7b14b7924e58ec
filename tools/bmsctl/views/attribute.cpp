// The one attribute reader of the device views (views/attribute.h).
#include "views/attribute.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <bms/file.h>

#include <vector>

namespace bmsctl {
namespace {

// What a file that is no regular file and no directory is, for the reason it is not read.
const char *KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device node, not a regular file";
    }
    return "it is not a regular file";
}

}  // namespace

bool MayOpen(const std::string &path, std::string *why) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        return true;
    }
    *why = KindOf(status.st_mode);
    return false;
}

AttributeRead ReadAttribute(bool debug, const std::string &path) {
    AttributeRead read;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        read.result =
            errno == ENOENT ? AttributeRead::Result::kAbsent : AttributeRead::Result::kUnreadable;
        read.why = strerror(errno);
        return read;
    }
    // A directory cannot block: the library refuses it with its own line.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        read.result = AttributeRead::Result::kUnreadable;
        read.why = KindOf(status.st_mode);
        return read;
    }
    // One byte more than an attribute can hold tells a longer file.
    std::vector<char> buffer(kAttributeBytes + 2, '\0');
    if (!BmsFileReadStr(debug, path.c_str(), buffer.data(), kAttributeBytes + 1)) {
        read.result = AttributeRead::Result::kUnreadable;
        read.why = strerror(errno);
        read.logged = true;
        return read;
    }
    read.result = AttributeRead::Result::kText;
    read.text = buffer.data();
    if (read.text.size() > static_cast<size_t>(kAttributeBytes)) {
        read.text.resize(kAttributeBytes);
        read.cut = true;
        read.size = status.st_size > kAttributeBytes ? static_cast<long long>(status.st_size) : 0;
    }
    return read;
}

std::string Join(const std::string &directory, const std::string &name) {
    std::string path = directory;
    path += '/';
    path += name;
    return path;
}

std::string OnOneLine(const std::string &text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace bmsctl
