// The property store file on arbitrary content: a read gives the value of the first
// "name=value" entry of a valid name (the default when there is none or it is empty) and never
// writes more than PROPERTY_VALUE_MAX bytes (the value buffer is an allocation of exactly that
// size, which AddressSanitizer guards); a set replaces the first entry of its name, drops later
// ones and keeps every other line as it was, or refuses and leaves the file alone.
//
// Input: the name to read, the name and the value to set, each up to a NUL, then the file.
#include <string.h>

#include <cutils/properties.h>
#include <cutils/properties_host.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using bms::fuzz::Expect;

constexpr size_t kValueMax = PROPERTY_VALUE_MAX - 1;
constexpr char kDefault[] = "fallback";

bool ValidName(const std::string &name) {
    if (name.empty() || name.size() > PROPERTY_HOST_NAME_MAX) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              strchr("._-:@", c) != nullptr)) {
            return false;
        }
    }
    return true;
}

// The file's lines, as a reader of lines sees them: a last line without a newline counts.
std::vector<std::string> Lines(const std::string &content) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos) {
            end = content.size();
        }
        lines.push_back(content.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Whether `line` is an entry of `name`: "name=" and a value of at most kValueMax bytes.
bool IsEntry(const std::string &line, const std::string &name) {
    return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
           line[name.size()] == '=' && line.size() - name.size() - 1 <= kValueMax;
}

// What a read of `name` gives: the first entry's value as text (a NUL ends it), or the default
// when the name is invalid, has no entry or an empty one.
std::string Expected(const std::string &content, const std::string &name) {
    if (ValidName(name)) {
        for (const std::string &line : Lines(content)) {
            if (IsEntry(line, name)) {
                const std::string value = line.substr(name.size() + 1).c_str();
                return value.empty() ? kDefault : value;
            }
        }
    }
    return kDefault;
}

void CheckGet(const std::string &content, const std::string &name) {
    const std::string want = Expected(content, name);
    std::unique_ptr<char[]> value(new char[PROPERTY_VALUE_MAX]);
    memset(value.get(), 0x5a, PROPERTY_VALUE_MAX);
    const int length = property_get(name.c_str(), value.get(), kDefault);
    Expect(memchr(value.get(), '\0', PROPERTY_VALUE_MAX) != nullptr, "the value is not terminated");
    Expect(value.get() == want,
           "read \"" + std::string(value.get()) + "\", expected \"" + want + "\"");
    Expect(length == static_cast<int>(want.size()),
           "the length " + std::to_string(length) + " is not that of the text read");
}

// The file after a set of `name` to `value`, or `content` itself when the set is refused.
std::string AfterSet(const std::string &content, const std::string &name, const std::string &value,
                     bool *accepted) {
    *accepted = false;
    if (!ValidName(name) || value.size() > kValueMax || value.find('\n') != std::string::npos) {
        return content;
    }
    const std::string entry = name + "=" + value;
    std::string after;
    bool written = false;
    for (const std::string &line : Lines(content)) {
        if (!IsEntry(line, name)) {
            after += line + "\n";
            continue;
        }
        if (name.compare(0, 3, "ro.") == 0) {
            return content;  // set once only
        }
        if (!written) {
            after += entry + "\n";
            written = true;
        }
    }
    if (!written) {
        after += entry + "\n";
    }
    *accepted = true;
    return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bms::fuzz::ScratchFile file("build.prop");
    static const bool store_named = setenv(PROPERTY_HOST_FILE_ENV, file.path().c_str(), 1) == 0;
    Expect(store_named, "cannot name the store file");
    bms::fuzz::Input input(data, size);
    const std::string name = input.Until('\0');
    const std::string set_name = input.Until('\0');
    const std::string set_value = input.Until('\0');
    const std::string content = input.Rest();
    file.Write(content);

    CheckGet(content, name);
    bool accepted = false;
    const std::string after = AfterSet(content, set_name, set_value, &accepted);
    const int result = property_set(set_name.c_str(), set_value.c_str());
    Expect((result == 0) == accepted,
           accepted ? "a valid set was refused" : "a set was not refused");
    Expect(file.Read() == after, "the store file after the set is not the one expected");
    CheckGet(after, name);
    CheckGet(after, set_name);
    return 0;
}
