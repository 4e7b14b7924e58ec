/*
 * Simulates a battery cell, its chargers and its thermal zone through a scenario, and records what
 * they would show as timed steps: attribute writes, change events, and the zone's removal and
 * return. GenerateSteps starts a Generator from the bed's description, feeds it the scenario line
 * by line and finishes with a last sample. Lines such as plug or glitch only change state at the
 * current time, while charge, discharge and idle let time pass by turns of Sample, which writes
 * the present values, and Integrate, which moves the cell on. The steps point into the
 * description, which must outlive them.
 */
#include "bed/generate.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "bed/rules.h"
#include "bed/uevent.h"

namespace bms::bed {
namespace {

// A charge that runs longer than this never ends: a limit below the termination current.
constexpr int64_t kLongestChargeMs = 48LL * 3600 * 1000;

// The curve's points for a cell whose full voltage is 4.2 V: state of charge, volts.
constexpr double kOcvCurve[][2] = {{0.00, 3.30}, {0.05, 3.55}, {0.10, 3.64}, {0.20, 3.71},
                                   {0.40, 3.79}, {0.60, 3.89}, {0.80, 4.03}, {1.00, 4.20}};

// splitmix64: a stream that is the same on every machine for one seed, which the standard
// library's distributions are not.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1].
    double Spread() {
        // State and output are unsigned, so the overflow of the additions and products wraps by
        // definition and gives the same stream everywhere.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly. Divided by 2^52 they lie from 0 to just under 2,
        // so 0 gives -1 and 2^52 gives 0.
        return static_cast<double>(z >> 11) / static_cast<double>(1ULL << 52) - 1;
    }

  private:
    uint64_t state_;
};

// Splits at runs of spaces and tabs. A blank line gives no words, which GenerateSteps relies on to
// skip it.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        // At the last word this becomes npos, which is past any size and so ends the loop.
        at = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, at == std::string::npos ? at : at - start));
    }
    return words;
}

// The whole text must be a number: "12x" fails on what is left over, and "inf", "nan" or an
// overflow fails on isfinite. The value is written even on failure, so callers use it only after
// true.
bool Number(const std::string &text, double *value) {
    char *end = nullptr;
    *value = strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0' && isfinite(*value);
}

// "90", "90s", "15m", "2h", "0.5s": milliseconds, more than none.
bool Duration(const std::string &text, int64_t *ms) {
    // A bare number counts as seconds. "1.5m" becomes 1.5 times 60000, or 90000 ms.
    double scale = 1000;
    std::string number = text;
    if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
        scale = text.back() == 's' ? 1000 : text.back() == 'm' ? 60000 : 3600000;
        number.pop_back();
    }
    double value = 0;
    // The cap of 1e12 ms keeps a single duration within an int64_t when it is multiplied by
    // 1000000 to get nanoseconds.
    if (!Number(number, &value) || value <= 0 || value * scale > 1e12) {
        return false;
    }
    *ms = llround(value * scale);
    // A duration under half a millisecond rounds to 0 and is refused, as a phase that long would
    // pass no time.
    return *ms > 0;
}

// Takes the first attribute of that name that reads as a number. One that is missing or unreadable
// gives the fallback, so callers can nest calls to try several names.
double Attribute(const Device &device, const std::string &name, double otherwise) {
    for (const auto &attribute : device.attributes) {
        double value = 0;
        if (attribute.first == name && Number(Trimmed(attribute.second), &value)) {
            return value;
        }
    }
    return otherwise;
}

// A missing attribute and an empty one both read as "".
std::string Text(const Device &device, const std::string &name) {
    const auto found = std::find_if(device.attributes.begin(), device.attributes.end(),
                                    [&](const auto &attribute) { return attribute.first == name; });
    return found == device.attributes.end() ? "" : Trimmed(found->second);
}

// Gives each property as KEY=VALUE in the bed file's order, the form in which the uevent payloads
// take their fields.
std::vector<std::string> Properties(const Device &device) {
    std::vector<std::string> fields(device.properties.size());
    std::transform(device.properties.begin(), device.properties.end(), fields.begin(),
                   [](const auto &property) { return property.first + "=" + property.second; });
    return fields;
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

// What a line of the scenario asks for, once read.
struct Phase {
    // Run reads ms only for kFor. A kUntilFull phase ends by the cell's state instead.
    enum Kind { kNone, kUntilFull, kFor } kind = kNone;
    int64_t ms = 0;
    double load_ua = 0;
};

// Holds the model's state between scenario lines. Start must succeed before Line or Finish is
// called, since both go on to use battery_ without a null check.
class Generator {
  public:
    Generator(const Description &description, uint64_t seed, std::vector<Step> *steps)
        : description_(description), random_(seed), steps_(steps) {}

    // False, with the reason, when the bed has no system battery.
    bool Start(std::string *why) {
        for (const Device &device : description_.devices) {
            const std::string type = Text(device, "type");
            if (device.subsystem == "power_supply" &&
                IsSystemBattery(type, Text(device, "scope"))) {
                // Among several system batteries the one whose name sorts first is modelled,
                // whatever their order in the file. The zone, by contrast, is the first that
                // matches.
                if (battery_ == nullptr || device.Name() < battery_->Name()) {
                    battery_ = &device;
                }
            } else if (device.subsystem == "power_supply" && IsCharger(type)) {
                chargers_.push_back(&device);
            } else if (device.subsystem == "thermal" && zone_ == nullptr &&
                       IsBatteryZoneType(Text(device, "type"))) {
                zone_ = &device;
            }
        }
        if (battery_ == nullptr) {
            *why = description_.file.empty()
                       ? "no bed to model: give one with --bed"
                       : description_.file + ": the bed has no system battery to model";
            return false;
        }
        const Device &b = *battery_;
        // The bed's own figures replace the defaults in p_ here, and param lines, read later,
        // replace these in turn.
        p_.charge_full_uah =
            Attribute(b, "charge_full", Attribute(b, "charge_full_design", p_.charge_full_uah));
        p_.voltage_max_uv = Attribute(b, "voltage_max_design", p_.voltage_max_uv);
        p_.cc_max_ua = Attribute(b, "constant_charge_current_max", p_.cc_max_ua);
        p_.term_ua = Attribute(b, "charge_term_current", p_.term_ua);
        const double capacity = Attribute(b, "capacity", 50);
        // A counter of 1500000 with a full charge of 3000000 starts the cell at 0.5. This is kept
        // as a fraction, so a later param charge-full-mah changes the charge in the cell but not
        // its percentage.
        soc_start_ = Attribute(b, "charge_counter", -1) >= 0
                         ? Attribute(b, "charge_counter", 0) / p_.charge_full_uah
                         : capacity / 100;
        // The battery's temp is in tenths of a degree, so 250 is 25 °C.
        temp_c_ = Attribute(b, "temp", 250) / 10;
        // With the surroundings as warm as the cell, an idle cell keeps its temperature until an
        // ambient line changes them.
        ambient_c_ = temp_c_;
        full_ = Text(b, "status") == "Full";
        for (const Device *charger : chargers_) {
            // Only one charger can be plugged in, so the first one online is taken. Any other that
            // the bed shows online is written as offline by the first sample.
            if (Attribute(*charger, "online", 0) == 1 && plugged_ == nullptr) {
                plugged_ = charger;
                limit_ua_ = Attribute(*charger, "current_max", p_.cc_max_ua);
            }
        }
        // What each attribute holds now, so only a change is written.
        for (const Device *device : {battery_, zone_}) {
            if (device != nullptr) {
                Remember(*device);
            }
        }
        for (const Device *charger : chargers_) {
            Remember(*charger);
        }
        return true;
    }

    // One line of the scenario; false, with the reason, when it is not one of the format's.
    bool Line(const std::vector<std::string> &w, std::string *why) {
        // The caller must pass at least one word; GenerateSteps skips blank lines before it calls
        // this.
        const std::string &verb = w[0];
        const auto args = [&](size_t low, size_t high) {
            if (w.size() - 1 < low || w.size() - 1 > high) {
                *why = verb + " takes " +
                       (low == high ? std::to_string(low)
                                    : std::to_string(low) + " to " + std::to_string(high)) +
                       " words after it";
                return false;
            }
            return true;
        };
        double value = 0;
        if (verb == "param" || verb == "start") {
            // Begin has by then turned the start fraction into a charge and the step into
            // milliseconds, and a later change would not reach either.
            if (started_) {
                *why = verb + " comes before the first phase or event";
                return false;
            }
            if (verb == "start") {
                if (!args(1, 1) || !Number(w[1], &value) || value < 0 || value > 100) {
                    *why = "start takes a state of charge in percent, 0 to 100";
                    return false;
                }
                soc_start_ = value / 100;
                return true;
            }
            return args(2, 2) && Param(w[1], w[2], why);
        }
        // From here on every verb counts as a phase or event, so even an ambient line closes the
        // door to param and start.
        Begin();
        if (verb == "ambient") {
            if (!args(1, 1) || !Number(w[1], &value) || value < -40 || value > 85) {
                *why = "ambient takes a temperature in °C, -40 to 85";
                return false;
            }
            // Nothing is written now. Integrate draws the cell's temperature towards the new value
            // as time passes.
            ambient_c_ = value;
            return true;
        }
        if (verb == "plug") {
            return args(1, 2) && Plug(w, why);
        }
        if (verb == "unplug") {
            if (!args(0, 0)) {
                return false;
            }
            if (plugged_ == nullptr) {
                *why = "unplug with no charger plugged in";
                return false;
            }
            plugged_ = nullptr;
            // Without this, an unplug and a plug at the same instant, with no sample between them,
            // would leave the cell still counted as full.
            full_ = false;
            return true;
        }
        if (verb == "charge") {
            Phase phase;
            if (w.size() == 3 && w[1] == "until" && w[2] == "full") {
                phase.kind = Phase::kUntilFull;
            } else if (w.size() == 3 && w[1] == "for" && Duration(w[2], &phase.ms)) {
                phase.kind = Phase::kFor;
            } else {
                *why = "charge takes 'until full' or 'for DURATION' (90s, 15m, 2h)";
                return false;
            }
            if (plugged_ == nullptr) {
                *why = "charge with no charger plugged in: plug one first";
                return false;
            }
            // Sample takes a current at or below term_ua as the end of a charge, so a limit that
            // low would look like termination at any state of charge.
            if (phase.kind == Phase::kUntilFull &&
                std::min(limit_ua_, p_.cc_max_ua) <= p_.term_ua) {
                *why = "the current limit is not above the termination current: never full";
                return false;
            }
            return Run(phase, why);
        }
        if (verb == "discharge" || verb == "idle") {
            Phase phase;
            phase.kind = Phase::kFor;
            const bool load = verb == "discharge";
            // The position of "for": word 2 in "discharge 400 for 2h", word 1 in "idle for 30m".
            const size_t at = load ? 2 : 1;
            if (w.size() != at + 2 || w[at] != "for" || !Duration(w[at + 1], &phase.ms) ||
                (load && (!Number(w[1], &value) || value < 0 || value > 100000))) {
                *why = load ? "discharge takes LOAD_MA for DURATION (discharge 400 for 2h)"
                            : "idle takes for DURATION (idle for 30m)";
                return false;
            }
            // Only discharge is refused here. An idle phase with a charger plugged in runs as a
            // charge would.
            if (load && plugged_ != nullptr) {
                *why = "discharge with a charger plugged in: unplug it first";
                return false;
            }
            phase.load_ua = load ? value * 1000 : 0;
            // Kept for Finish, whose last sample belongs to no phase. An idle phase sets it to 0.
            load_ua_ = phase.load_ua;
            return Run(phase, why);
        }
        if (verb == "gauge-jump") {
            if (!args(1, 1) || !Number(w[1], &value) || value < -100 || value > 100 ||
                value != trunc(value)) {
                *why = "gauge-jump takes whole percent, -100 to 100 (gauge-jump -7)";
                return false;
            }
            // Jumps add up and last to the end of the scenario, so -7 followed by 7 cancels out.
            // They shift the reported capacity and leave the charge itself alone.
            jump_ += static_cast<int>(value);
            return true;
        }
        if (verb == "glitch") {
            int64_t ms = 0;
            if (w.size() != 5 || (w[1] != "battery" && w[1] != "zone") || !Number(w[2], &value) ||
                w[3] != "for" || !Duration(w[4], &ms)) {
                *why = "glitch takes battery|zone DEGREES for DURATION (glitch zone 40 for 5s)";
                return false;
            }
            // The window set below opens now and takes no time of its own; the phases that follow
            // run through it. A second glitch of the same sensor replaces the first.
            if (w[1] == "zone" && zone_ == nullptr) {
                *why = "glitch zone: the bed has no battery zone";
                return false;
            }
            (w[1] == "battery" ? battery_glitch_ : zone_glitch_) = {now_ms_, now_ms_ + ms, value};
            return true;
        }
        if (verb == "flap") {
            int64_t ms = 0;
            if (w.size() != 4 || !Number(w[1], &value) || value < 1 || value > 10000 ||
                value != trunc(value) || w[2] != "every" || !Duration(w[3], &ms)) {
                *why = "flap takes COUNT every DURATION (flap 3 every 2s)";
                return false;
            }
            if (plugged_ == nullptr) {
                *why = "flap with no charger plugged in";
                return false;
            }
            // Sets out the windows in which Online answers false. The charger stays in plugged_
            // throughout, so it comes back without a plug line.
            flap_start_ms_ = now_ms_;
            flap_period_ms_ = ms;
            flap_count_ = static_cast<int64_t>(value);
            return true;
        }
        if (verb == "zone-gone") {
            int64_t ms = 0;
            if (w.size() != 3 || w[1] != "for" || !Duration(w[2], &ms)) {
                *why = "zone-gone takes for DURATION (zone-gone for 10s)";
                return false;
            }
            if (zone_ == nullptr) {
                *why = "zone-gone: the bed has no battery zone";
                return false;
            }
            // A second window would overwrite the first one's end, so it is refused until the zone
            // is due back.
            if (now_ms_ < zone_back_ms_) {
                *why = "zone-gone while the zone is gone already";
                return false;
            }
            zone_gone_ms_ = now_ms_;
            zone_back_ms_ = now_ms_ + ms;
            return true;
        }
        *why = "unknown line '" + verb +
               "': param, start, ambient, plug, unplug, charge, discharge, idle, gauge-jump, "
               "glitch, flap or zone-gone";
        return false;
    }

    // The last sample, where the scenario ends, under the last phase's load.
    void Finish() {
        // Needed for a scenario with no phase or event, whose start charge is still to be set.
        Begin();
        // Run ends by moving time on, so the state at its end has not been written yet. The step
        // length serves only to limit the current of a nearly empty cell.
        Sample(load_ua_, step_ms_);
    }

  private:
    struct Glitch {
        int64_t from_ms = 0;
        int64_t until_ms = 0;
        double degrees = 0;
        // The end is not part of the window, so the default, 0 to 0, is never active.
        double At(int64_t ms) const { return ms >= from_ms && ms < until_ms ? degrees : 0; }
    };

    bool Param(const std::string &name, const std::string &text, std::string *why) {
        double value = 0;
        // Each name maps to its field and the factor from the scenario's unit to the field's:
        // charge-full-mah 3000 is stored as 3000000 µAh, and jitter-percent 5 as 0.05.
        const std::map<std::string, std::pair<double *, double>> params = {
            {"charge-full-mah", {&p_.charge_full_uah, 1000}},
            {"voltage-max-mv", {&p_.voltage_max_uv, 1000}},
            {"cc-max-ma", {&p_.cc_max_ua, 1000}},
            {"term-ma", {&p_.term_ua, 1000}},
            {"resistance-ohm", {&p_.resistance_ohm, 1}},
            {"thermal-resistance", {&p_.thermal_resistance_k_w, 1}},
            {"time-constant-s", {&p_.time_constant_s, 1}},
            {"jitter-percent", {&p_.jitter, 0.01}},
            {"step-s", {&p_.step_s, 1}}};
        const auto param = params.find(name);
        if (param == params.end()) {
            *why = "unknown parameter '" + name +
                   "': charge-full-mah, voltage-max-mv, cc-max-ma, term-ma, resistance-ohm, "
                   "thermal-resistance, time-constant-s, jitter-percent or step-s";
            return false;
        }
        // Zero here only switches off the noise or the heating. The full charge, resistance and
        // time constant are divisors in the model and must be positive.
        const bool can_be_zero = name == "jitter-percent" || name == "thermal-resistance";
        // Time is counted in whole milliseconds, so a step of 0.0015 s is refused. The 1e-9 allows
        // for the rounding of decimals that a double can't hold exactly.
        if (!Number(text, &value) || value < 0 || (value == 0 && !can_be_zero) ||
            (name == "jitter-percent" && value > 100) ||
            (name == "step-s" &&
             (value < 0.001 || value > 3600 || fabs(value * 1000 - round(value * 1000)) > 1e-9))) {
            *why = "bad value '" + text + "' for " + name +
                   (name == "step-s" ? ": whole milliseconds, 0.001 to 3600" : "");
            return false;
        }
        *param->second.first = value * param->second.second;
        return true;
    }

    bool Plug(const std::vector<std::string> &w, std::string *why) {
        const auto named =
            std::find_if(chargers_.begin(), chargers_.end(),
                         [&](const Device *device) { return device->Name() == w[1]; });
        const Device *charger = named == chargers_.end() ? nullptr : *named;
        if (charger == nullptr) {
            *why = "no charger '" + w[1] + "' in the bed";
            // Lists the names the bed does have, so that a misspelt charger can be put right from
            // the message alone.
            for (const Device *device : chargers_) {
                *why += (device == chargers_.front() ? ": " : ", ") + device->Name();
            }
            return false;
        }
        // The one plugged in already (the bed's own state, as it starts) takes the new limit.
        if (plugged_ != nullptr && plugged_ != charger) {
            *why = "plug with " + plugged_->Name() + " plugged in already: unplug it first";
            return false;
        }
        double limit_ma = 0;
        if (w.size() == 3 && (!Number(w[2], &limit_ma) || limit_ma <= 0 || limit_ma > 100000)) {
            *why = "plug takes CHARGER [LIMIT_MA], the limit a positive number of mA";
            return false;
        }
        // A new limit for the charger already plugged in doesn't clear full_, so a full cell stays
        // full.
        plugged_ = charger;
        limit_ua_ =
            w.size() == 3 ? limit_ma * 1000 : Attribute(*charger, "current_max", p_.cc_max_ua);
        return true;
    }

    // The parameters are settled at the first phase or event.
    void Begin() {
        if (started_) {
            return;
        }
        started_ = true;
        // The clamp matters when the bed's charge_counter is above its charge_full, which gives a
        // fraction over 1.
        charge_uah_ = std::clamp(soc_start_, 0.0, 1.0) * p_.charge_full_uah;
        step_ms_ = llround(p_.step_s * 1000);
    }

    // Each turn writes the values at now_ms_ and then moves on, so the phase's end is left to the
    // next phase or to Finish and no instant is sampled twice.
    bool Run(const Phase &phase, std::string *why) {
        const int64_t end_ms = phase.kind == Phase::kFor ? now_ms_ + phase.ms : -1;
        const int64_t give_up_ms = now_ms_ + kLongestChargeMs;
        // A cell that is full already needs no charge, so no time passes and nothing is written.
        if (phase.kind == Phase::kUntilFull && full_ && Online()) {
            return true;
        }
        for (;;) {
            if (phase.kind == Phase::kFor && now_ms_ >= end_ms) {
                return true;
            }
            if (phase.kind == Phase::kUntilFull && now_ms_ >= give_up_ms) {
                *why = "not full after 48 h of charge";
                return false;
            }
            const bool was_full = full_ && plugged_ != nullptr && Online();
            // The last step is cut to end on time: 2.5 s in steps of 1 s runs 1000, 1000 and 500
            // ms.
            const int64_t dt_ms =
                phase.kind == Phase::kFor ? std::min(step_ms_, end_ms - now_ms_) : step_ms_;
            // Sample must come first, as it sets the current that Integrate then applies over the
            // same interval.
            Sample(phase.load_ua, dt_ms);
            Integrate(dt_ms);
            // Online is asked for the time after the step. If a flap cuts the charger off just as
            // the cell turns full, the charge goes on, because the next sample clears full_.
            if (phase.kind == Phase::kUntilFull && full_ && !was_full && Online()) {
                return true;
            }
        }
    }

    bool Online() const {
        if (plugged_ == nullptr) {
            return false;
        }
        // "flap 3 every 2s" covers 2 * 3 * 2000 = 12000 ms. The even periods are off, so the
        // charger is gone at 0 to 2 s, 4 to 6 s and 8 to 10 s, and back in between.
        const int64_t since = now_ms_ - flap_start_ms_;
        return !(since >= 0 && since < 2 * flap_count_ * flap_period_ms_ &&
                 (since / flap_period_ms_) % 2 == 0);
    }

    // The values at now_ms_, for the `dt_ms` to the next, written where they changed, then the
    // events that announce them.
    void Sample(double load_ua, int64_t dt_ms) {
        // Decides the current first, since the voltage and status follow from it, then writes all
        // attributes, and only then adds events, so a reader woken by an event finds the new
        // values in place.
        const bool online = Online();
        const double soc = charge_uah_ / p_.charge_full_uah;
        const double ocv = OpenCircuitVoltage(soc, p_.voltage_max_uv);
        // A charger that comes back starts a charge again, which terminates as any does.
        full_ = online && (full_ || terminating_);
        // The sample whose current reached termination still says Charging. The one after it turns
        // Full, with no current.
        terminating_ = false;
        if (online && !full_) {
            // Constant current up to the voltage limit, then constant voltage: the current the
            // limit leaves, rounded down so the voltage stays at or below it.
            const double cv_ua = (p_.voltage_max_uv - ocv) / p_.resistance_ohm;
            // With a limit of 4.2 V, an open circuit voltage of 4.19 V and 0.1 ohm, cv_ua is 10000
            // µV / 0.1 = 100000 µA. It shrinks towards 0 as the cell fills, which is what brings
            // the charge to its end.
            current_ua_ = std::max(0.0, floor(std::min({limit_ua_, p_.cc_max_ua, cv_ua})));
            terminating_ = current_ua_ <= p_.term_ua;
        } else if (online || charge_uah_ <= 0) {
            // Once the cell is full the charger carries the load, and an empty cell has nothing to
            // give.
            current_ua_ = 0;
        } else {
            // An empty cell gives what it has left, and then nothing.
            const double left_ua = floor(charge_uah_ * 3600 * 1000 / static_cast<double>(dt_ms));
            // 1 µAh left over a step of 1000 ms allows 3600 µA at most. A load of 400000 with a
            // jitter of 0.05 varies between 380000 and 420000. Each discharging sample draws one
            // random number, even at no load, so another draw elsewhere would change the later
            // values for a seed.
            current_ua_ = -std::min(
                left_ua, std::max(0.0, static_cast<double>(
                                           llround(load_ua * (1 + p_.jitter * random_.Spread())))));
        }
        // The current is negative on discharge, so the same sum gives a voltage that sags under
        // load and rises on charge.
        const double voltage_uv = ocv + current_ua_ * p_.resistance_ohm;
        // The jump is added after rounding: 52.6 % with a jump of -7 reads 53 - 7 = 46.
        const long capacity =
            std::clamp(lround(100 * charge_uah_ / p_.charge_full_uah) + jump_, 0L, 100L);
        const char *status = online ? (full_ ? "Full" : "Charging") : "Discharging";

        // Both results are stored before they are tested, since a Set inside the || below would be
        // skipped when an earlier term is true.
        const bool status_changed = Set(*battery_, "status", status);
        const bool capacity_changed = Set(*battery_, "capacity", std::to_string(capacity));
        Set(*battery_, "voltage_now", std::to_string(llround(voltage_uv)));
        Set(*battery_, "current_now", std::to_string(llround(current_ua_)));
        Set(*battery_, "charge_counter", std::to_string(llround(charge_uah_)));
        Set(*battery_, "temp",
            std::to_string(llround((temp_c_ + battery_glitch_.At(now_ms_)) * 10)));
        std::vector<const Device *> switched;
        for (const Device *charger : chargers_) {
            const bool on = charger == plugged_ && online;
            // With Set's test for change, only chargers that went on or off since the last sample
            // get an event.
            if (Set(*charger, "online", on ? "1" : "0")) {
                switched.push_back(charger);
            }
            Set(*charger, "current_now", std::to_string(on ? llround(current_ua_) : 0));
        }
        Zone();
        for (const Device *charger : switched) {
            Event(*charger, {"ONLINE"});
        }
        // A new voltage, current, charge or temperature alone raises no event; it is written
        // silently and goes out with the next one.
        if (status_changed || capacity_changed || !switched.empty()) {
            Event(*battery_,
                  {"STATUS", "CAPACITY", "VOLTAGE_NOW", "CURRENT_NOW", "CHARGE_COUNTER", "TEMP"});
        }
    }

    // The battery zone: gone and back as the scenario says, its temperature the cell's.
    void Zone() {
        if (zone_ == nullptr) {
            return;
        }
        // Both bounds start at -1, which makes the window empty until a zone-gone line sets it.
        const bool gone = now_ms_ >= zone_gone_ms_ && now_ms_ < zone_back_ms_;
        // Only a change of state makes a step, so the zone is removed once and added once however
        // many samples fall in the window.
        if (gone != zone_absent_) {
            zone_absent_ = gone;
            Step step;
            step.offset_ns = now_ms_ * 1000000;
            step.verb = gone ? Verb::kRemove : Verb::kAdd;
            step.path = zone_->path;
            step.device = zone_;
            step.payload = UeventPayload(gone ? "remove" : "add", zone_->path, Properties(*zone_));
            steps_->push_back(step);
            // Back as the bed file describes it.
            Remember(*zone_);
        }
        // On return Remember has put back the bed file's values, so Set compares with those and
        // writes the present temperature if it differs.
        if (!gone) {
            // A zone counts in thousandths of a degree where the battery counts in tenths: 25.3 °C
            // is 25300 here and 253 there.
            Set(*zone_, "temp",
                std::to_string(llround((temp_c_ + zone_glitch_.At(now_ms_)) * 1000)));
        }
    }

    void Integrate(int64_t dt_ms) {
        const double dt_s = static_cast<double>(dt_ms) / 1000;
        // Microamperes times seconds over 3600 are µAh: 3600000 µA for 1 s adds 1000. The clamp
        // keeps the charge between empty and full.
        charge_uah_ = std::clamp(charge_uah_ + current_ua_ * dt_s / 3600, 0.0, p_.charge_full_uah);
        const double amps = current_ua_ / 1e6;
        // The temperature the cell would reach in the end. The current is squared, so charge and
        // discharge heat alike: 2 A through 0.1 ohm is 0.4 W, and at 10 K/W that is 4 degrees
        // above ambient.
        const double settled =
            ambient_c_ + amps * amps * p_.resistance_ohm * p_.thermal_resistance_k_w;
        // The exact decay for a steady current, so a long step can't overshoot. A step as long as
        // the time constant covers about 63 % of the gap.
        temp_c_ += (settled - temp_c_) * (1 - exp(-dt_s / p_.time_constant_s));
        now_ms_ += dt_ms;
    }

    void Remember(const Device &device) {
        for (const auto &attribute : device.attributes) {
            written_[device.path + "/" + attribute.first] = Trimmed(attribute.second);
        }
    }

    // Writes `value` to `device`'s attribute where the bed has it and it changed.
    bool Set(const Device &device, const std::string &attribute, const std::string &value) {
        // An attribute the bed lacks is never created, and the false also keeps it from causing an
        // event.
        if (!device.HasAttribute(attribute)) {
            return false;
        }
        // Holds the value without its newline, so the comparison is between bare texts. The
        // reference lets the new value be stored without a second lookup.
        std::string &written = written_[device.path + "/" + attribute];
        if (written == value) {
            return false;
        }
        written = value;
        Step step;
        step.offset_ns = now_ms_ * 1000000;
        step.verb = Verb::kSet;
        step.path = "/sys" + device.path + "/" + attribute;
        step.value = value + "\n";
        step.device = &device;
        steps_->push_back(step);
        return true;
    }

    // A change event of `device`, its properties and the POWER_SUPPLY_ fields of those of
    // `names` it has, as they were last written.
    void Event(const Device &device, const std::vector<std::string> &names) {
        // Reads the values from written_, so the Sets of a sample must come before its events.
        std::vector<std::string> fields = Properties(device);
        for (const std::string &name : names) {
            // The names are given in the event's upper case, while the attributes and the keys of
            // written_ are in lower case.
            std::string attribute = name;
            std::transform(attribute.begin(), attribute.end(), attribute.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
            if (device.HasAttribute(attribute)) {
                fields.push_back("POWER_SUPPLY_" + Upper(attribute) + "=" +
                                 written_[device.path + "/" + attribute]);
            }
        }
        Step step;
        step.offset_ns = now_ms_ * 1000000;
        step.verb = Verb::kUevent;
        step.path = device.path;
        step.payload = UeventPayload("change", device.path, fields);
        steps_->push_back(step);
    }

    const Description &description_;
    Random random_;
    std::vector<Step> *steps_;
    // Filled by Start, changed by param lines and fixed once Begin has run.
    ModelParameters p_;
    const Device *battery_ = nullptr;
    const Device *zone_ = nullptr;
    std::vector<const Device *> chargers_;
    // Must be updated with each set step. Set would otherwise drop a real change or repeat a
    // value, and Event would announce an old one.
    std::map<std::string, std::string> written_;  // "DEVPATH/ATTRIBUTE": its value, trimmed

    bool started_ = false;
    double soc_start_ = 0.5;
    // Time since the scenario's start. Only Integrate moves it, and only forward, so the steps
    // come out in time order.
    int64_t now_ms_ = 0;
    int64_t step_ms_ = 1000;
    double charge_uah_ = 0;
    // Positive into the cell, negative out of it. Set by Sample and used by Integrate.
    double current_ua_ = 0;
    double load_ua_ = 0;  // the last discharge's
    double temp_c_ = 25;
    double ambient_c_ = 25;
    const Device *plugged_ = nullptr;
    double limit_ua_ = 0;
    bool full_ = false;
    bool terminating_ = false;  // the last charging sample's current was at termination
    int jump_ = 0;
    Glitch battery_glitch_;
    Glitch zone_glitch_;
    int64_t flap_start_ms_ = 0;
    int64_t flap_period_ms_ = 1;
    // While this is 0 the flap window is empty, and Online doesn't get as far as dividing by the
    // period.
    int64_t flap_count_ = 0;
    int64_t zone_gone_ms_ = -1;
    int64_t zone_back_ms_ = -1;
    // Whether the steps so far have removed the zone, as against what the window says of the
    // present time.
    bool zone_absent_ = false;
};

}  // namespace

double OpenCircuitVoltage(double soc, double full_uv) {
    // The search below needs a value within the curve's ends.
    soc = std::clamp(soc, 0.0, 1.0);
    constexpr size_t kPoints = sizeof(kOcvCurve) / sizeof(kOcvCurve[0]);
    size_t i = 1;
    // Stops at the last segment at the latest. For 0.5 it picks the one from 0.40 to 0.60, which
    // gives 3.79 + 0.10 * 0.1 / 0.2 = 3.84 V.
    while (i < kPoints - 1 && soc > kOcvCurve[i][0]) {
        ++i;
    }
    const double *low = kOcvCurve[i - 1];
    const double *high = kOcvCurve[i];
    const double volts = low[1] + (high[1] - low[1]) * (soc - low[0]) / (high[0] - low[0]);
    // Stretches the curve so that its last point is the cell's own full voltage: 3.84 V becomes
    // about 4.023 V for a cell of 4.4 V.
    return volts / kOcvCurve[kPoints - 1][1] * full_uv;
}

bool GenerateSteps(const std::string &file, const Description &description, uint64_t seed,
                   std::vector<Step> *steps, std::string *why) {
    // Steps are appended as lines are read, so after a failure the vector may hold those of the
    // lines before it.
    std::ifstream in(file);
    if (!in) {
        *why = file + ": cannot be read";
        return false;
    }
    Generator generator(description, seed, steps);
    if (!generator.Start(why)) {
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::string reason;
        // Tested before the line is split, so a comment or blank line that ends this way is
        // refused as well.
        if (!line.empty() && line.back() == '\r') {
            reason = kCarriageReturn;
        } else {
            const std::vector<std::string> words = Words(line);
            // The empty test must come first, as words[0] needs a word. A # marks a comment only
            // at the start of the line's first word; after a verb it counts as one more argument.
            if (words.empty() || words[0][0] == '#' || generator.Line(words, &reason)) {
                continue;
            }
        }
        *why = file + ":" + std::to_string(number) + ": ";
        *why += reason;
        return false;
    }
    generator.Finish();
    return true;
}

std::string WriteGenerated(const std::string &scenario, uint64_t seed,
                           const std::vector<Step> &steps) {
    std::string name = scenario;
    // A newline in the file name would end the comment early and leave the rest of the name as a
    // line of the timeline.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c < 0x20 || c == 0x7f; }, '?');
    std::string text = "# Generated from " + name + " with seed " + std::to_string(seed) +
                       " by bmsbed --generate (docs/generate.md)\n";
    for (const Step &step : steps) {
        text += WriteStep(step);
    }
    return text;
}

}  // namespace bms::bed
