#include "bed/series.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bed/escape.h"
#include "bed/rules.h"
#include "bed/uevent.h"

namespace bms::bed {
namespace {

// Zone N's directory is this and N.
constexpr char kZonePath[] = BMS_TZ_ZONE_PATH;

std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.10g", value);
    return text;
}

std::string Name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// What a read of an attribute gives: its text up to the first NUL.
std::string AsRead(const std::string &value) {
    return value.substr(0, value.find('\0'));
}

// The attribute `name` of `device` as read, or null.
const std::string *Initial(const Device &device, const std::string &name) {
    const auto found =
        std::find_if(device.attributes.begin(), device.attributes.end(),
                     [&name](const auto &attribute) { return attribute.first == name; });
    return found == device.attributes.end() ? nullptr : &found->second;
}

std::string InitialText(const Device &device, const std::string &name) {
    const std::string *value = Initial(device, name);
    return value == nullptr ? "" : Trimmed(AsRead(*value));
}

// How a series is read: whole numbers, a measure in a unit scaled from the kernel's, on or off,
// or one of a few words (a status).
enum class Kind { kWhole, kMeasure, kOnOff, kStates };

// Each kind's name in the table, in Kind's order.
constexpr const char *kKindNames[] = {"whole", "measure", "onoff", "states"};

// A status's place on its axis: the kernel's words from the least charging to the most, any
// other after them in the order they came.
int StateRank(const std::string &state) {
    constexpr const char *kOrder[] = {"Unknown", "Discharging", "Not charging", "Charging", "Full"};
    for (size_t i = 0; i < sizeof(kOrder) / sizeof(kOrder[0]); ++i) {
        if (state == kOrder[i]) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(sizeof(kOrder) / sizeof(kOrder[0]));
}

struct Series {
    const Device *device;
    std::string attribute;
    Kind kind;
    double scale;  // of the kernel's unit into the drawn one
    std::string label;
    std::string title;   // the device's name, or the zone's number and type
    std::string sign;    // what the sign of the value means, after the label
    bool drawn = false;  // has had a value
    double low = 0;
    double high = 0;
    bool holding = false;  // has a value now
    double current = 0;
    std::string state;                // kStates: the value now
    std::vector<std::string> states;  // kStates: each value it had, in the order they came
};

class Chart {
  public:
    Chart(const Description &description, const Timeline &timeline)
        : description_(description), timeline_(timeline) {}

    std::string Table() {
        Choose();
        Start();
        for (const Step &step : timeline_.steps) {
            if (step.verb != Verb::kSet) {
                event_offsets_.insert(step.offset_ns);
            }
        }
        double end = 0;
        for (const Step &step : timeline_.steps) {
            end = static_cast<double>(step.offset_ns) / 1e9;
            Play(step, end);
        }
        // A twentieth past the last step, so that its values are seen to hold.
        const double stop = end > 0 ? end + end / 20 : 1;
        std::string table;
        for (size_t s = 0; s < series_.size(); ++s) {
            const Series &series = series_[s];
            if (!series.drawn) {
                Note(Name(series.device->path) + " has no " + series.attribute + ": its " +
                     series.label + " panel is left out");
                continue;
            }
            if (series.holding) {
                Row("point\t" + std::to_string(s + 1) + '\t' + Number(stop) + '\t' + Value(series));
            }
            std::vector<std::string> states = series.states;
            std::stable_sort(states.begin(), states.end(),
                             [](const std::string &a, const std::string &b) {
                                 return StateRank(a) < StateRank(b);
                             });
            const bool words = series.kind == Kind::kStates;
            table += "series\t" + std::to_string(s + 1) + '\t' +
                     (words ? "0" : Number(series.low)) + '\t' +
                     (words ? std::to_string(states.size() - 1) : Number(series.high)) + '\t' +
                     series.title + '\t' + series.label + series.sign + '\t' +
                     kKindNames[static_cast<int>(series.kind)] + '\n';
            for (size_t i = 0; i < states.size(); ++i) {
                table += "state\t" + std::to_string(s + 1) + '\t' + std::to_string(i) + '\t' +
                         states[i] + '\n';
            }
        }
        rows_ += "end\t" + Number(stop) + '\n';
        return table + rows_ + notes_;
    }

  private:
    void Choose() {
        // By name, as /sys/class/power_supply lists them.
        std::vector<const Device *> supplies;
        for (const Device &device : description_.devices) {
            if (device.subsystem == "power_supply") {
                supplies.push_back(&device);
            }
        }
        std::stable_sort(supplies.begin(), supplies.end(),
                         [](const Device *a, const Device *b) { return a->Name() < b->Name(); });
        const auto battery = std::find_if(supplies.begin(), supplies.end(), [](const Device *d) {
            return IsSystemBattery(InitialText(*d, "type"), InitialText(*d, "scope"));
        });
        if (battery != supplies.end()) {
            Add(*battery, "status", Kind::kStates, 1, "status");
            Add(*battery, "capacity", Kind::kWhole, 1, "capacity (%)");
            Add(*battery, "voltage_now", Kind::kMeasure, 1e-6, "voltage (V)");
            // The kernel's sign for a battery: positive while it charges, negative while it
            // discharges.
            Add(*battery, "current_now", Kind::kMeasure, 1e-3, "current (mA)", ", + charging");
        }
        const Device *zone = nullptr;
        int zone_number = 0;
        for (int number = 0; number <= kZoneLast && zone == nullptr; ++number) {
            const Device *candidate = description_.Find(
                std::string(kZonePath + sizeof("/sys") - 1) + std::to_string(number));
            const std::string *type = candidate == nullptr ? nullptr : Initial(*candidate, "type");
            if (type != nullptr && IsBatteryZoneType(AsRead(*type))) {
                zone = candidate;
                zone_number = number;
            }
        }
        if (zone != nullptr) {
            Add(zone, "temp", Kind::kMeasure, 1e-3, "temperature (°C)");
            series_.back().title =
                "zone " + std::to_string(zone_number) + " (" + InitialText(*zone, "type") + ")";
        }
        int chargers = 0;
        for (const Device *supply : supplies) {
            if (IsCharger(InitialText(*supply, "type"))) {
                ++chargers;
                Add(supply, "online", Kind::kOnOff, 1, "online");
                // A charger's is the current it supplies: positive.
                Add(supply, "current_now", Kind::kMeasure, 1e-3, "current (mA)", ", supplied");
            }
        }
        if (battery == supplies.end()) {
            Note(
                "no system battery (a supply of type Battery whose scope is not Device): no "
                "capacity, voltage or current");
        }
        if (zone == nullptr) {
            Note("no thermal zone of type battery: no temperature");
        }
        if (chargers == 0) {
            Note("no charger (a supply of a type other than Battery): no online");
        }
    }

    void Add(const Device *device, const char *attribute, Kind kind, double scale,
             const char *label, const char *sign = "") {
        Series series;
        series.device = device;
        series.attribute = attribute;
        series.kind = kind;
        series.scale = scale;
        series.label = label;
        series.title = Name(device->path);
        series.sign = sign;
        series_.push_back(series);
    }

    // The first points: what the bed holds at the start, of the devices there at the start.
    void Start() {
        for (size_t s = 0; s < series_.size(); ++s) {
            const Series &series = series_[s];
            const std::string *value = Initial(*series.device, series.attribute);
            if (timeline_.absent.count(series.device->path) == 0 && value != nullptr &&
                !Point(s, 0, *value)) {
                Note(description_.file + ": " + series.device->path + "/" + series.attribute +
                     " is not " + What(series));
            }
        }
    }

    void Play(const Step &step, double seconds) {
        switch (step.verb) {
            case Verb::kSet:
                for (size_t s = 0; s < series_.size(); ++s) {
                    if (series_[s].device != step.device ||
                        step.path != "/sys" + step.device->path + "/" + series_[s].attribute) {
                        continue;
                    }
                    const size_t rows = rows_.size();
                    if (!Point(s, seconds, step.value)) {
                        Note(timeline_.file + ":" + std::to_string(step.line) + ": not " +
                             What(series_[s]) + ", not drawn: " + Escape(step.value));
                    } else if (rows_.size() != rows && event_offsets_.count(step.offset_ns) == 0 &&
                               silent_.insert(step.offset_ns).second) {
                        // A value changed with no event at its time: the chart says so.
                        Row("silent\t" + Number(seconds));
                    }
                }
                return;
            case Verb::kUevent: {
                std::string action;
                std::string devpath;
                std::vector<std::string> fields;
                SplitUeventPayload(step.payload, &action, &devpath, &fields);
                Event(seconds, action + " " + Name(devpath), "uevent");
                return;
            }
            case Verb::kRemove:
            case Verb::kAdd:
                Event(seconds, (step.verb == Verb::kAdd ? "add " : "remove ") + Name(step.path),
                      step.verb == Verb::kAdd ? "add" : "remove");
                Presence(step, seconds);
                return;
        }
    }

    // A device came or went with its series: one that goes holds its value up to then.
    void Presence(const Step &step, double seconds) {
        for (size_t s = 0; s < series_.size(); ++s) {
            Series &series = series_[s];
            if (series.device != step.device) {
                continue;
            }
            const std::string *value = Initial(*series.device, series.attribute);
            if (step.verb == Verb::kRemove && series.holding) {
                Row("point\t" + std::to_string(s + 1) + '\t' + Number(seconds) + '\t' +
                    Value(series));
                Row("break\t" + std::to_string(s + 1));
                series.holding = false;
            } else if (step.verb == Verb::kAdd && value != nullptr) {
                Point(s, seconds, *value);
            }
        }
    }

    // What a value of `series` must be.
    static const char *What(const Series &series) {
        return series.kind == Kind::kStates ? "a status" : "a number";
    }

    static std::string Value(const Series &series) {
        return series.kind == Kind::kStates ? series.state : Number(series.current);
    }

    // Series `s` at `seconds` with the attribute's `value`; false when it is not a number (a
    // status: when it is empty).
    bool Point(size_t s, double seconds, const std::string &value) {
        const std::string text = Trimmed(AsRead(value));
        Series &series = series_[s];
        if (series.kind == Kind::kStates) {
            if (text.empty() || text.find_first_of("\t\n") != std::string::npos) {
                return false;
            }
            if (!series.holding || series.state != text) {
                Row("point\t" + std::to_string(s + 1) + '\t' + Number(seconds) + '\t' + text);
                if (std::find(series.states.begin(), series.states.end(), text) ==
                    series.states.end()) {
                    series.states.push_back(text);
                }
                series.drawn = true;
                series.holding = true;
                series.state = text;
            }
            return true;
        }
        const size_t digits = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
        if (text.size() == digits ||
            text.find_first_not_of("0123456789", digits) != std::string::npos) {
            return false;
        }
        const double number = strtod(text.c_str(), nullptr) * series.scale;
        if (!series.holding || series.current != number) {
            Row("point\t" + std::to_string(s + 1) + '\t' + Number(seconds) + '\t' + Number(number));
            series.low = series.drawn ? std::min(series.low, number) : number;
            series.high = series.drawn ? std::max(series.high, number) : number;
            series.drawn = true;
            series.holding = true;
            series.current = number;
        }
        return true;
    }

    void Event(double seconds, const std::string &label, const char *step) {
        Row("event\t" + Number(seconds) + '\t' + label + '\t' + step);
    }

    void Row(const std::string &row) { rows_ += row + '\n'; }
    void Note(const std::string &text) { notes_ += "note\t" + text + '\n'; }

    const Description &description_;
    const Timeline &timeline_;
    std::vector<Series> series_;
    std::set<int64_t> event_offsets_;  // of the uevent, add and remove steps
    std::set<int64_t> silent_;         // the offsets a silent row was given for
    std::string rows_;
    std::string notes_;
};

}  // namespace

std::string SeriesTable(const Description &description, const Timeline &timeline) {
    return Chart(description, timeline).Table();
}

}  // namespace bms::bed
