/*
 * Joins an event's action, device path and fields into one NUL-terminated sequence, and splits
 * such a sequence back, refusing it when its parts disagree.
 */
#include "bed/uevent.h"

namespace bms::bed {

std::string UeventPayload(const std::string &action, const std::string &devpath,
                          const std::vector<std::string> &fields) {
    std::string payload = action + "@" + devpath + '\0';
    payload += "ACTION=" + action + '\0';
    payload += "DEVPATH=" + devpath + '\0';
    for (const std::string &field : fields) {
        payload += field + '\0';
    }
    return payload;
}

bool SplitUeventPayload(const std::string &payload, std::string *action, std::string *devpath,
                        std::vector<std::string> *fields) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < payload.size();) {
        const size_t end = payload.find('\0', start);
        if (end == std::string::npos) {
            return false;
        }
        parts.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    // The indexing and begin() + 3 below need three parts; exactly three leave the fields empty.
    if (parts.size() < 3) {
        return false;
    }
    // The first '@' ends the action, so a device path may hold one, but an action "a@b" is cut to
    // "a" and fails the ACTION= comparison.
    const size_t at = parts[0].find('@');
    if (at == std::string::npos) {
        return false;
    }
    *action = parts[0].substr(0, at);
    *devpath = parts[0].substr(at + 1);
    // On this failure action and devpath are already overwritten, while fields is untouched.
    if (parts[1] != "ACTION=" + *action || parts[2] != "DEVPATH=" + *devpath) {
        return false;
    }
    fields->assign(parts.begin() + 3, parts.end());
    return true;
}

}  // namespace bms::bed
