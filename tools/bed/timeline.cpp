#include "bed/timeline.h"

#include <inttypes.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "bed/escape.h"
#include "bed/uevent.h"

namespace bms::bed {
namespace {

// Offsets up to about 31 years, so nanoseconds fit in 64 bits whatever the speed.
constexpr int kMaxSecondDigits = 9;
constexpr int kMaxFractionDigits = 9;

bool ParseOffset(const std::string &text, int64_t *ns) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "0" : text.substr(dot + 1);
    const auto digits = [](const std::string &part, int most) {
        return !part.empty() && part.size() <= static_cast<size_t>(most) &&
               part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole, kMaxSecondDigits) || !digits(fraction, kMaxFractionDigits)) {
        return false;
    }
    int64_t fraction_ns = std::stoll(fraction);
    for (size_t i = fraction.size(); i < kMaxFractionDigits; ++i) {
        fraction_ns *= 10;
    }
    *ns = std::stoll(whole) * 1000000000LL + fraction_ns;
    return true;
}

// The next word of `line` from `*at`, words being separated by one or more spaces.
std::string NextWord(const std::string &line, size_t *at) {
    while (*at < line.size() && line[*at] == ' ') {
        ++*at;
    }
    const size_t start = *at;
    while (*at < line.size() && line[*at] != ' ') {
        ++*at;
    }
    return line.substr(start, *at - start);
}

// The device whose attribute `path` names, through its own directory or its class link, with
// the attribute's name; null when `path` is not an attribute of a device of the description.
const Device *AttributeOwner(const Description &description, const std::string &path,
                             std::string *attribute) {
    for (const Device &device : description.devices) {
        for (const std::string &dir : {"/sys" + device.path, device.ClassLink()}) {
            if (!dir.empty() && path.size() > dir.size() + 1 &&
                path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/' &&
                device.HasAttribute(path.substr(dir.size() + 1))) {
                *attribute = path.substr(dir.size() + 1);
                return &device;
            }
        }
    }
    return nullptr;
}

class Reader {
  public:
    Reader(const Description &description, Timeline *timeline)
        : description_(description), timeline_(timeline) {}

    // The first add or remove of each device, which says whether it is there at the start.
    void NoteFirst(const std::string &verb, const std::string &devpath) {
        if ((verb == "add" || verb == "remove") && first_.count(devpath) == 0) {
            first_[devpath] = verb;
        }
    }

    void Start() {
        for (const Device &device : description_.devices) {
            const auto first = first_.find(device.path);
            if (first != first_.end() && first->second == "add") {
                timeline_->absent.insert(device.path);
            }
        }
        absent_ = timeline_->absent;
        // A device absent at the start has none below it, which its add brings.
        for (const std::string &devpath : timeline_->absent) {
            taken_[devpath] = Below(devpath);
            for (const Device *below : taken_[devpath]) {
                absent_.insert(below->path);
            }
        }
        timeline_->absent = absent_;
    }

    // The steps of `line`: one, or for a remove or add the devices below the one it takes too.
    bool Read(const std::string &line, std::vector<Step> *steps, std::string *why) {
        steps->resize(1);
        Step *step = &steps->front();
        size_t at = 0;
        std::string offset = NextWord(line, &at);
        if (!ParseOffset(offset, &step->offset_ns)) {
            *why = "bad offset '" + offset + "': seconds, with an optional fraction (12, 12.5)";
            return false;
        }
        if (step->offset_ns < last_ns_) {
            *why = "offset " + offset + " is before the previous step's";
            return false;
        }
        last_ns_ = step->offset_ns;
        const std::string verb = NextWord(line, &at);
        if (verb == "set") {
            step->verb = Verb::kSet;
            return ReadSet(line, at, step, why);
        }
        if (verb == "uevent") {
            step->verb = Verb::kUevent;
            return ReadUevent(line, at, step, why);
        }
        if (verb == "add" || verb == "remove") {
            step->verb = verb == "add" ? Verb::kAdd : Verb::kRemove;
            return ReadDeviceStep(verb, line, at, steps, why);
        }
        *why = "unknown step '" + verb + "': set, uevent, remove or add";
        return false;
    }

  private:
    // Absent devices are tracked rather than present ones: most stay all along.
    bool Present(const std::string &devpath) const { return absent_.count(devpath) == 0; }

    bool ReadSet(const std::string &line, size_t at, Step *step, std::string *why) {
        const std::string path = NextWord(line, &at);
        if (path.empty()) {
            *why = "set needs PATH VALUE";
            return false;
        }
        std::string attribute;
        const Device *device = IsPlainPath(path) && path.compare(0, 5, "/sys/") == 0
                                   ? AttributeOwner(description_, path, &attribute)
                                   : nullptr;
        if (device == nullptr) {
            *why =
                path + " is outside the bed: not an attribute of a device of " + description_.file;
            return false;
        }
        if (!Present(device->path)) {
            *why = path + " is not in the bed at this point: " + device->path + " is absent";
            return false;
        }
        // VALUE is the rest of the line after the one space that ends PATH.
        std::string reason;
        if (!Unescape(at < line.size() ? line.substr(at + 1) : "", &step->value, &reason)) {
            *why = "bad value: " + reason;
            return false;
        }
        step->path = "/sys" + device->path + "/" + attribute;
        step->device = device;
        return true;
    }

    bool ReadUevent(const std::string &line, size_t at, Step *step, std::string *why) {
        const std::string action = NextWord(line, &at);
        const std::string devpath = NextWord(line, &at);
        if (action.empty() || devpath.empty() || action.find('@') != std::string::npos ||
            !IsPlainPath(devpath)) {
            *why = "uevent needs ACTION DEVPATH, DEVPATH a plain absolute path";
            return false;
        }
        std::vector<std::string> fields;
        for (std::string word = NextWord(line, &at); !word.empty(); word = NextWord(line, &at)) {
            std::string field;
            std::string reason;
            const size_t equals = word.find('=');
            if (equals == 0 || equals == std::string::npos) {
                *why = "a field is KEY=VALUE: '" + word + "'";
                return false;
            }
            const std::string key = word.substr(0, equals);
            if (key == "SEQNUM" || key == "ACTION" || key == "DEVPATH") {
                *why = key + " is not a field to give: " +
                       (key == "SEQNUM" ? "the kernel appends it" : "the step's own word says it");
                return false;
            }
            if (!Unescape(word, &field, &reason)) {
                *why = "bad field '" + word + "': ";
                *why += reason;
                return false;
            }
            fields.push_back(field);
        }
        return SetPayload(action, devpath, fields, step, why);
    }

    // The present devices below `devpath`, those deepest in first.
    std::vector<const Device *> Below(const std::string &devpath) const {
        std::vector<const Device *> below;
        for (const Device &device : description_.devices) {
            if (device.path.compare(0, devpath.size() + 1, devpath + "/") == 0 &&
                Present(device.path)) {
                below.push_back(&device);
            }
        }
        std::stable_sort(below.begin(), below.end(), [](const Device *a, const Device *b) {
            return a->path.size() > b->path.size();
        });
        return below;
    }

    // As the kernel takes a device away, those below it go first, each with its event, and its
    // add brings them back after it, those nearest it first.
    bool ReadDeviceStep(const std::string &verb, const std::string &line, size_t at,
                        std::vector<Step> *steps, std::string *why) {
        Step *step = &steps->front();
        const std::string devpath = NextWord(line, &at);
        if (!NextWord(line, &at).empty()) {
            *why = verb + " takes one DEVPATH";
            return false;
        }
        const Device *device = description_.Find(devpath);
        if (device == nullptr) {
            *why = "unknown device '" + devpath + "': not a P: path of " + description_.file;
            return false;
        }
        const bool adding = step->verb == Verb::kAdd;
        if (Present(devpath) == adding) {
            *why = devpath + (adding ? " is in the bed already" : " is not in the bed");
            return false;
        }
        const Step base = *step;
        steps->clear();
        const auto put = [&](const Device *which) {
            steps->push_back(base);
            return DevicePayload(verb, which, &steps->back(), why);
        };
        if (adding) {
            absent_.erase(devpath);
            std::vector<const Device *> &taken = taken_[devpath];
            std::reverse(taken.begin(), taken.end());
            for (const Device *below : taken) {
                absent_.erase(below->path);
            }
            taken.insert(taken.begin(), device);
            const bool put_all = std::all_of(taken.begin(), taken.end(), put);
            taken_.erase(devpath);
            return put_all;
        }
        std::vector<const Device *> below = Below(devpath);
        for (const Device *each : below) {
            absent_.insert(each->path);
        }
        absent_.insert(devpath);
        taken_[devpath] = below;
        below.push_back(device);
        return std::all_of(below.begin(), below.end(), put);
    }

    static bool DevicePayload(const std::string &verb, const Device *device, Step *step,
                              std::string *why) {
        step->device = device;
        step->path = device->path;
        std::vector<std::string> fields(device->properties.size());
        std::transform(device->properties.begin(), device->properties.end(), fields.begin(),
                       [](const auto &property) { return property.first + "=" + property.second; });
        return SetPayload(verb, device->path, fields, step, why);
    }

    static bool SetPayload(const std::string &action, const std::string &devpath,
                           const std::vector<std::string> &fields, Step *step, std::string *why) {
        step->payload = UeventPayload(action, devpath, fields);
        if (step->payload.size() > kUeventPayloadMax) {
            *why = "the event is " + std::to_string(step->payload.size()) +
                   " bytes, longer than the kernel takes (" + std::to_string(kUeventPayloadMax) +
                   ", " + std::to_string(kUeventBytes) + " with its header and SEQNUM)";
            return false;
        }
        return true;
    }

    const Description &description_;
    Timeline *timeline_;
    std::map<std::string, std::string> first_;
    std::set<std::string> absent_;  // at the step being read
    // By each device taken away, those below it that went with it.
    std::map<std::string, std::vector<const Device *>> taken_;
    int64_t last_ns_ = 0;
};

bool IsStep(const std::string &line) {
    return !line.empty() && line[0] != '#' && line.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

bool ReadTimeline(const std::string &file, const Description &description, Timeline *timeline,
                  std::string *why) {
    std::ifstream in(file);
    if (!in) {
        *why = file + ": cannot be read";
        return false;
    }
    timeline->file = file;
    std::vector<std::string> lines;
    Reader reader(description, timeline);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        size_t at = 0;
        if (IsStep(line)) {
            NextWord(line, &at);
            const std::string verb = NextWord(line, &at);
            reader.NoteFirst(verb, NextWord(line, &at));
        }
    }
    reader.Start();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i].back() == '\r') {
            *why = file + ":" + std::to_string(i + 1) + ": " + kCarriageReturn;
            return false;
        }
        if (!IsStep(lines[i])) {
            continue;
        }
        std::vector<Step> steps(1);
        steps[0].line = static_cast<int>(i + 1);
        std::string reason;
        if (!reader.Read(lines[i], &steps, &reason)) {
            *why = file + ":" + std::to_string(i + 1) + ": ";
            *why += reason;
            return false;
        }
        timeline->steps.insert(timeline->steps.end(), steps.begin(), steps.end());
    }
    return true;
}

std::string WriteStep(const Step &step) {
    const int64_t ms = step.offset_ns / 1000000;
    char offset[32];
    snprintf(offset, sizeof(offset), "%" PRId64 ".%03" PRId64 " ", ms / 1000, ms % 1000);
    std::string line = offset;
    switch (step.verb) {
        case Verb::kSet:
            return line + "set " + step.path + ' ' + Escape(step.value) + '\n';
        case Verb::kUevent: {
            std::string action;
            std::string devpath;
            std::vector<std::string> fields;
            SplitUeventPayload(step.payload, &action, &devpath, &fields);
            line += "uevent " + Escape(action, true) + ' ' + Escape(devpath, true);
            for (const std::string &field : fields) {
                line += ' ' + Escape(field, true);
            }
            return line + '\n';
        }
        case Verb::kRemove:
            return line + "remove " + step.path + '\n';
        case Verb::kAdd:
            return line + "add " + step.path + '\n';
    }
    return line + '\n';
}

}  // namespace bms::bed
