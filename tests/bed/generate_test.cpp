// The battery model's promises (docs/generate.md), checked on what it generates as bmsbed reads
// it back: the charge counter is the current's integral, the capacity follows the charge, the
// voltage keeps to its limit, a steady current settles at its temperature, Full comes after
// termination, every event after the values it announces; and every bad scenario line is named.
#include <math.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed/description.h"
#include "bed/generate.h"
#include "bed/timeline.h"
#include "bed/uevent.h"
#include "support/files.h"
#include "support/spawn.h"

namespace bms::test {
namespace {

// Both prefixes end in a slash, so that an attribute's name can be appended to make the key Replay
// files its value under.
constexpr char kBattery[] = "/sys/devices/platform/gauge/power_supply/battery/";
constexpr char kZone[] = "/sys/devices/virtual/thermal/thermal_zone0/";
// Microvolts and microamperes, repeating voltage_max_design, charge_term_current and
// constant_charge_current_max of the bed below; change them together.
constexpr double kVoltageMaxUv = 4350000;
constexpr double kTermUa = 100000;
constexpr double kCcMaxUa = 2000000;
// How far below its limit a cell that has just terminated may rest: its current at termination
// times any resistance of a cell.
constexpr double kNearLimitUv = 50000;

// A battery that gives the model its parameters, a charger of each kind and the battery zone.
constexpr char kBed[] = R"(P: /devices/platform/gauge/power_supply/battery
E: SUBSYSTEM=power_supply
E: POWER_SUPPLY_NAME=battery
A: type=Battery\n
A: status=Discharging\n
A: capacity=50\n
A: voltage_now=3800000\n
A: current_now=0\n
A: charge_counter=1500000\n
A: temp=250\n
A: charge_full=3000000\n
A: charge_full_design=3200000\n
A: voltage_max_design=4350000\n
A: constant_charge_current_max=2000000\n
A: charge_term_current=100000\n

P: /devices/platform/charger/power_supply/ac
E: SUBSYSTEM=power_supply
E: POWER_SUPPLY_NAME=ac
A: type=Mains\n
A: online=0\n
A: current_max=3000000\n
A: current_now=0\n

P: /devices/platform/charger/power_supply/usb
E: SUBSYSTEM=power_supply
E: POWER_SUPPLY_NAME=usb
A: type=USB\n
A: online=0\n
A: current_max=500000\n

P: /devices/virtual/thermal/thermal_zone0
E: SUBSYSTEM=thermal
A: type=battery\n
A: temp=25000\n
)";

// A day: a charge from low to full on the mains, an afternoon's use with the faults among it,
// a short charge from USB that flaps.
constexpr char kDay[] = R"(# a day
start 12
ambient 24
plug ac
charge until full
unplug
discharge 450 for 40m
glitch battery 35 for 20s
zone-gone for 30s
ambient 31
discharge 1200 for 20m
plug usb
flap 4 every 15s
charge for 10m
unplug
idle for 5m
)";

// What the timeline says at one point: each attribute's value, trimmed, and where it was set.
struct Value {
    std::string text;
    // Text that is empty or not a number gives 0. As the tests look values up with the map's
    // operator[], a path that was never set also reads as 0 and not as an error.
    double number() const { return strtod(text.c_str(), nullptr); }
};

class Generated : public ::testing::Test {
  protected:
    // The parsed bed serves twice: the generator takes its parameters from it, and the timeline
    // reader checks the generated steps against it.
    void SetUp() override {
        bed_ = dir_.Join("bed.umockdev");
        WriteFile(bed_, kBed);
        std::string why;
        ASSERT_TRUE(bed::ReadDescription(bed_, &description_, &why)) << why;
    }

    // The timeline of `scenario`, as bmsbed reads it back; empty with a failure when it is not
    // generated or not read.
    std::vector<bed::Step> Generate(const std::string &scenario, uint64_t seed = 1) {
        // The same file names are used on each call, so two runs of one scenario and seed can be
        // compared as whole texts. The steps returned are the ones read back from the written
        // text, not the generator's own, so the tests see any loss in writing or reading.
        const std::string file = dir_.Join("scenario");
        WriteFile(file, scenario);
        std::vector<bed::Step> steps;
        std::string why;
        EXPECT_TRUE(bed::GenerateSteps(file, description_, seed, &steps, &why)) << why;
        text_ = bed::WriteGenerated(file, seed, steps);
        WriteFile(dir_.Join("timeline"), text_);
        timelines_.emplace_back();
        bed::Timeline &timeline = timelines_.back();
        EXPECT_TRUE(bed::ReadTimeline(dir_.Join("timeline"), description_, &timeline, &why)) << why;
        // Returned as a copy, since a later emplace_back may move the timelines and end the
        // reference above.
        return timeline.steps;
    }

    // Calls `each` after every step with the values so far, the bed's where none was set.
    template <typename Each>
    void Replay(const std::vector<bed::Step> &steps, Each each) const {
        // The keys are full /sys paths, the same form a set step carries, so a step overwrites the
        // value the bed gave. Remove and add steps change nothing here: the last values of a
        // device that is gone stay in the map.
        std::map<std::string, Value> values;
        for (const bed::Device &device : description_.devices) {
            for (const auto &attribute : device.attributes) {
                // Cut at the first newline; without one, find gives npos and substr keeps the
                // whole value.
                values["/sys" + device.path + "/" + attribute.first].text =
                    attribute.second.substr(0, attribute.second.find('\n'));
            }
        }
        for (const bed::Step &step : steps) {
            if (step.verb == bed::Verb::kSet) {
                values[step.path].text = step.value.substr(0, step.value.find('\n'));
            }
            // Called after the step is applied, so the callback finds the step's own value in the
            // map already. The map is passed as non-const because lookups with operator[] may
            // insert.
            each(step, values);
        }
    }

    // A uevent step's device, empty for another step.
    static std::string EventDevice(const bed::Step &step) {
        // The empty result lets callers search it for a device's name without testing the verb
        // first. A payload that does not split gives the same empty result.
        std::string action;
        std::string devpath;
        std::vector<std::string> fields;
        return step.verb == bed::Verb::kUevent &&
                       bed::SplitUeventPayload(step.payload, &action, &devpath, &fields)
                   ? devpath
                   : "";
    }

    static double Seconds(const bed::Step &step) {
        return static_cast<double>(step.offset_ns) / 1e9;
    }

    TempDir dir_;
    std::string bed_;
    bed::Description description_;
    std::vector<bed::Timeline> timelines_;  // the steps point into their devices' description
    // The text of the latest Generate call; a test that compares two runs has to copy it before
    // the second.
    std::string text_;
};

// The scenarios each promise is checked on: the day, and a cell that is hot, near empty, and
// charged on a slow charger from a long way down.
const char *const kScenarios[] = {
    kDay,
    "start 3\nambient 40\ndischarge 2500 for 20m\nplug usb 800\ncharge for 30m\n",
    "param step-s 0.25\nparam jitter-percent 30\nstart 90\nplug ac\ncharge until full\n"
    "unplug\ndischarge 3000 for 10m\n",
};

// Adds up current times time from step to step, taking the current as constant in between, and
// compares the sum with each charge_counter the timeline sets after time zero.
TEST_F(Generated, TheChargeCounterIsTheIntegralOfTheCurrent) {
    for (const char *scenario : kScenarios) {
        const std::vector<bed::Step> steps = Generate(scenario);
        double integral_uah = 0;
        double counter0 = 0;
        double current_ua = 0;
        double since = 0;
        bool first = true;
        size_t checked = 0;
        Replay(steps, [&](const bed::Step &step, std::map<std::string, Value> &values) {
            // Where the run starts: the bed's, or the scenario's start.
            first = step.offset_ns == 0;
            // Steps at offset 0 still set the run up, so the start is taken anew at each of them.
            // The last one wins: the bed's 1500000, or what the scenario's start made of it.
            if (first) {
                counter0 = values[std::string(kBattery) + "charge_counter"].number();
            }
            // The stretch that ends here ran at the current from before this step, so this line
            // must come before current_ua is replaced. At -450000 uA, one second adds -450000 * 1
            // / 3600 = -125 uAh. Several steps at one offset may come in any order, as the later
            // ones span no time.
            integral_uah += current_ua * (Seconds(step) - since) / 3600;
            since = Seconds(step);
            current_ua = values[std::string(kBattery) + "current_now"].number();
            if (step.verb == bed::Verb::kSet &&
                step.path == std::string(kBattery) + "charge_counter" && !first) {
                // Each end rounded to the microampere-hour.
                EXPECT_NEAR(step.value.empty() ? 0 : strtod(step.value.c_str(), nullptr),
                            counter0 + integral_uah, 1.0)
                    << "at " << Seconds(step) << " s of\n"
                    << scenario;
                ++checked;
            }
        });
        // Without a floor on the number of comparisons, a timeline that never set the counter
        // would pass.
        EXPECT_GT(checked, 100u) << scenario;
    }
}

TEST_F(Generated, TheCurrentIsPositiveCharging_NegativeDischarging_AndTheVoltageKeepsToItsLimit) {
    for (const char *scenario : kScenarios) {
        size_t charging = 0;
        size_t discharging = 0;
        Replay(Generate(scenario), [&](const bed::Step &step,
                                       std::map<std::string, Value> &values) {
            const std::string status = values[std::string(kBattery) + "status"].text;
            const double current = values[std::string(kBattery) + "current_now"].number();
            const double voltage = values[std::string(kBattery) + "voltage_now"].number();
            // The limit is checked after each step, whatever the status, unlike the current's sign
            // below.
            EXPECT_LE(voltage, kVoltageMaxUv) << "at " << Seconds(step) << " s of\n" << scenario;
            // A set step changes one attribute, so between two of them the status can be new while
            // the current is still the old one. Signs are therefore compared only at the battery's
            // own events, when the values belong together.
            if (EventDevice(step).find("battery") == std::string::npos) {
                return;
            }
            if (status == "Charging") {
                EXPECT_GT(current, 0) << Seconds(step);
                EXPECT_LE(current, kCcMaxUa) << Seconds(step);
                ++charging;
            } else if (status == "Discharging") {
                // Zero is allowed here, though not while charging.
                EXPECT_LE(current, 0) << Seconds(step);
                ++discharging;
            }
        });
        // Both directions have to occur in each scenario, or the sign checks above would have
        // tested nothing.
        EXPECT_GT(charging, 0u) << scenario;
        EXPECT_GT(discharging, 0u) << scenario;
    }
}

TEST_F(Generated, TheCapacityRisesChargingAndFallsDischarging_ButWhereTheGaugeJumps) {
    // The second case jumps up by 6 while discharging, which is one step against the charge. The
    // third jumps down by 4 and up by 2 while charging, and only the first of these goes against
    // it. The ten minutes at 2000 mA take about 333 mAh, some 11 percent of the bed's charge_full,
    // so there are changes enough to count.
    const struct {
        const char *scenario;
        int jumps;  // against the way the charge goes
    } cases[] = {
        {kDay, 0},
        {"start 40\ndischarge 2000 for 10m\ngauge-jump 6\ndischarge 2000 for 10m\n", 1},
        {"start 40\nplug ac\ncharge for 5m\ngauge-jump -4\ncharge for 5m\ngauge-jump 2\n"
         "charge for 5m\n",
         1},
    };
    for (const auto &c : cases) {
        // Minus one means that no capacity has been set yet. The first one set has nothing to be
        // compared with, so the move from the bed's 50 percent to the scenario's start is not
        // taken for a jump.
        double last = -1;
        int against = 0;
        size_t changes = 0;
        Replay(Generate(c.scenario), [&](const bed::Step &step,
                                         std::map<std::string, Value> &values) {
            if (step.verb != bed::Verb::kSet || step.path != std::string(kBattery) + "capacity") {
                return;
            }
            const double capacity = values[step.path].number();
            const std::string status = values[std::string(kBattery) + "status"].text;
            if (last >= 0) {
                // The bool adds 0 or 1. An equal capacity counts as neither way, and a status such
                // as Full is not judged at all.
                against += (status == "Charging" && capacity < last) ||
                           (status == "Discharging" && capacity > last);
                ++changes;
            }
            last = capacity;
        });
        EXPECT_EQ(against, c.jumps) << c.scenario;
        EXPECT_GT(changes, 3u) << c.scenario;
    }
}

// Runs each scenario to its end and compares the last temperatures with ambient + I * I * R * 20,
// the 20 being the thermal resistance set below. The first case gives 30 + 1.0 * 1.0 * 0.12 * 20 =
// 32.4 degrees, the third 35 + 2.2 * 2.2 * 0.3 * 20 = 64.04.
TEST_F(Generated, ASteadyCurrentSettlesAtAmbientPlusItsHeatThroughTheThermalResistance) {
    // The 0.12 ohm is what the model is expected to use where the scenario gives no
    // resistance-ohm. In the second case the 800 after usb replaces the 500 mA the bed gives that
    // charger, hence 0.8 A.
    const struct {
        const char *scenario;
        double ambient;
        double ohms;
        double amps;
    } cases[] = {
        {"ambient 30\ndischarge 1000 for 20m\n", 30, 0.12, 1.0},
        {"start 10\nambient 30\nplug usb 800\ncharge for 20m\n", 30, 0.12, 0.8},
        {"param resistance-ohm 0.3\nambient 35\ndischarge 2200 for 20m\n", 35, 0.3, 2.2},
        {"ambient 10\nidle for 20m\n", 10, 0.12, 0},
    };
    for (const auto &c : cases) {
        // Twenty time constants: settled to far below the reading's resolution.
        const std::string scenario = std::string(
                                         "param jitter-percent 0\nparam time-constant-s 60\n"
                                         "param thermal-resistance 20\n") +
                                     c.scenario;
        // Overwritten with a copy of all values after each step, so it ends as the state after the
        // last one.
        std::map<std::string, Value> last;
        Replay(Generate(scenario),
               [&](const bed::Step &, std::map<std::string, Value> &values) { last = values; });
        const double settled = c.ambient + c.amps * c.amps * c.ohms * 20;
        // The battery reads in tenths of a degree, so rounding alone may be 0.05 off: 64.04 reads
        // as 640. The zone reads in thousandths and gets a tighter bound.
        EXPECT_NEAR(last[std::string(kBattery) + "temp"].number() / 10, settled, 0.051) << scenario;
        EXPECT_NEAR(last[std::string(kZone) + "temp"].number() / 1000, settled, 0.001) << scenario;
        // The sign is dropped because discharging currents are negative. With jitter at 0 the
        // current has to be the nominal one.
        EXPECT_NEAR(fabs(last[std::string(kBattery) + "current_now"].number()) / 1e6, c.amps, 1e-6)
            << scenario;
    }
}

TEST_F(Generated, FullComesOnlyAfterTheCurrentTapersToTermination) {
    for (const char *scenario : kScenarios) {
        std::string status;
        std::vector<double> charging;  // the currents since the charge began
        size_t fulls = 0;
        Replay(Generate(scenario),
               [&](const bed::Step &step, std::map<std::string, Value> &values) {
                   const std::string now = values[std::string(kBattery) + "status"].text;
                   const double current = values[std::string(kBattery) + "current_now"].number();
                   // Only steps that set the current add to the list; other steps would repeat the
                   // same reading and spoil the comparison of the last two.
                   if (now == "Charging" && step.path == std::string(kBattery) + "current_now") {
                       charging.push_back(current);
                   }
                   if (now == "Full" && status != "Full") {
                       ++fulls;
                       // Also guards the index size() - 2 below. A fatal failure leaves only this
                       // callback, and Replay goes on with the next step.
                       ASSERT_GT(charging.size(), 2u) << Seconds(step);
                       // Tapered: down to termination, and nowhere at it before.
                       EXPECT_LE(charging.back(), kTermUa) << Seconds(step);
                       EXPECT_GT(charging[charging.size() - 2], kTermUa) << Seconds(step);
                       EXPECT_GT(charging.front(), charging.back()) << Seconds(step);
                       // The voltage may have dropped from 4350000 to no less than 4300000 uV.
                       EXPECT_GE(values[std::string(kBattery) + "voltage_now"].number(),
                                 kVoltageMaxUv - kNearLimitUv)
                           << Seconds(step);
                   }
                   // Has to follow the Full check, which still needs the currents of the charge
                   // that has just ended. Clearing here also starts the next charge with an empty
                   // list.
                   if (now != "Charging") {
                       charging.clear();
                   }
                   status = now;
               });
        // The day must reach Full once, in its first charge and not again in the ten minutes from
        // USB. The scenario without "until full" must not reach it.
        EXPECT_EQ(fulls, std::string(scenario).find("until full") != std::string::npos ? 1u : 0u)
            << scenario;
    }
}

// Neither of the two charge lines may take up time: the whole timeline, to the unplug, has to end
// within ten seconds.
TEST_F(Generated, ACellThatIsFullAlreadyIsChargedUntilFullAtOnce) {
    const std::vector<bed::Step> steps =
        Generate("start 100\nplug ac\ncharge until full\ncharge until full\nunplug\n");
    ASSERT_FALSE(steps.empty());
    EXPECT_LT(Seconds(steps.back()), 10) << text_;
}

TEST_F(Generated, EveryEventComesAfterTheValuesItAnnounces) {
    for (const char *scenario : kScenarios) {
        std::map<std::string, int64_t> changed;  // an announced attribute not yet announced
        size_t events = 0;
        Replay(Generate(scenario), [&](const bed::Step &step,
                                       std::map<std::string, Value> &values) {
            // A uevent step has an empty path: rfind gives npos, adding 1 wraps it to 0, and the
            // name comes out empty.
            const std::string name = step.path.substr(step.path.rfind('/') + 1);
            // These three are the attributes whose changes must be announced. Others, such as
            // current_now, may change with no event, and only have to match where an event carries
            // them.
            if (step.verb == bed::Verb::kSet &&
                (name == "status" || name == "capacity" || name == "online")) {
                changed[step.path] = step.offset_ns;
            }
            if (step.verb != bed::Verb::kUevent) {
                return;
            }
            ++events;
            std::string action;
            std::string devpath;
            std::vector<std::string> fields;
            ASSERT_TRUE(bed::SplitUeventPayload(step.payload, &action, &devpath, &fields));
            for (const std::string &field : fields) {
                const std::string prefix = "POWER_SUPPLY_";
                const size_t equals = field.find('=');
                if (field.compare(0, prefix.size(), prefix) != 0 || field == "POWER_SUPPLY_NAME") {
                    continue;
                }
                // Turns a field into the attribute it speaks of: POWER_SUPPLY_CAPACITY=65 becomes
                // capacity, looked up below the event's device.
                std::string attribute = field.substr(prefix.size(), equals - prefix.size());
                for (char &ch : attribute) {
                    // The cast to unsigned char is needed because tolower is undefined for
                    // negative values other than EOF.
                    ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                }
                // The name is a property of the device in this bed, not an attribute, so there is
                // no value to hold it against.
                if (attribute == "name") {
                    continue;
                }
                const std::string path = "/sys" + devpath + "/" + attribute;
                // The map holds only what was set up to this event, so a value set after its event
                // would still show the old text here and fail.
                EXPECT_EQ(field.substr(equals + 1), values[path].text)
                    << field << " at " << Seconds(step) << " s";
                // What an event has carried is settled; whatever is left in the map at the end was
                // never announced.
                changed.erase(path);
            }
        });
        // Each change the driver announces is announced, at its own offset.
        for (const auto &change : changed) {
            ADD_FAILURE() << change.first << " changed at " << change.second / 1e9
                          << " s and no event said so";
        }
        EXPECT_GT(events, 10u) << scenario;
    }
}

TEST_F(Generated, TheFaultsComeAsTheDeviceWouldShowThem) {
    // The phases set the clock: 10 s and 2 min of charging put the unplug at 130 s. The flaps, the
    // missing zone and the glitches run alongside the phases and take no time of their own, so the
    // zone goes at 130 s and returns at 160 s, during the idle of 40 s.
    const std::vector<bed::Step> steps = Generate(
        "start 50\nambient 25\nplug usb\ncharge for 10s\nflap 3 every 10s\ncharge for 2m\nunplug\n"
        "zone-gone for 30s\nglitch battery -20 for 5s\nidle for 40s\nglitch zone 60 for 3s\n"
        "idle for 20s\n");
    std::vector<std::string> online;
    std::vector<std::string> zone;
    double glitched_battery = 0;
    double glitched_zone = 0;
    Replay(steps, [&](const bed::Step &step, std::map<std::string, Value> &values) {
        // Recorded at the charger's events, not at the sets, so the list below also proves one
        // event for each change.
        if (EventDevice(step).find("usb") != std::string::npos) {
            online.push_back(values["/sys/devices/platform/charger/power_supply/usb/online"].text);
        }
        if (step.verb == bed::Verb::kRemove || step.verb == bed::Verb::kAdd) {
            // std::to_string prints a double with six decimals, which is why the expected texts
            // end in .000000.
            zone.push_back((step.verb == bed::Verb::kAdd ? "add " : "remove ") +
                           std::to_string(Seconds(step)));
        }
        // Keeps the lowest battery reading as a difference from the ambient 25 degrees, as the
        // next lines keep the highest of the zone. Both start at 0, so without a glitch they stay
        // near it.
        glitched_battery =
            std::min(glitched_battery, values[std::string(kBattery) + "temp"].number() / 10 - 25);
        glitched_zone =
            std::max(glitched_zone, values[std::string(kZone) + "temp"].number() / 1000 - 25);
    });
    // Plugged, three times off and on, unplugged.
    EXPECT_EQ(online, (std::vector<std::string>{"1", "0", "1", "0", "1", "0", "1", "0"}));
    EXPECT_EQ(zone, (std::vector<std::string>{"remove 130.000000", "add 160.000000"}));
    // A glitch's number is added to the real temperature: -20 makes a cell at 25 degrees read 5.
    // The bounds leave one degree for a cell that is not exactly at ambient.
    EXPECT_LT(glitched_battery, -19);
    EXPECT_GT(glitched_zone, 59);
}

TEST_F(Generated, TheSameScenarioAndSeedGiveTheSameTimeline) {
    Generate(kDay, 7);
    const std::string first = text_;
    Generate(kDay, 7);
    EXPECT_EQ(text_, first);
    Generate(kDay, 8);
    EXPECT_NE(text_, first) << "the seed changes the load's spread";
}

TEST_F(Generated, EveryBadLineIsNamedWithItsFileAndLine) {
    // Some last lines are bad only because of those before them: "plug usb" is fine alone but not
    // after "plug ac". The error therefore has to name the later line, not the first.
    const struct {
        const char *lines;  // the last one is the bad one
        const char *reason;
    } cases[] = {
        {"charge until full\n", "no charger plugged in"},
        {"plug phone\n", "no charger 'phone' in the bed: ac, usb"},
        {"plug ac\nplug usb\n", "unplug it first"},
        {"plug ac\ndischarge 300 for 1h\n", "unplug it first"},
        {"unplug\n", "no charger plugged in"},
        {"discharge lots for 1h\n", "discharge takes LOAD_MA for DURATION"},
        {"discharge 300 for 1y\n", "discharge takes LOAD_MA for DURATION"},
        {"idle 5m\n", "idle takes for DURATION"},
        {"ambient 20\nstart 50\n", "start comes before the first phase or event"},
        {"start 101\n", "start takes a state of charge in percent"},
        {"param resistance 1\n", "unknown parameter 'resistance'"},
        {"param step-s 0.0005\n", "whole milliseconds"},
        {"plug usb 50\ncharge until full\n", "never full"},
        {"gauge-jump 2.5\n", "gauge-jump takes whole percent"},
        {"glitch cpu 20 for 1s\n", "glitch takes battery|zone"},
        {"flap 2 every 1s\n", "flap with no charger plugged in"},
        {"zone-gone for 1m\nzone-gone for 1m\n", "the zone is gone already"},
        {"# a comment\n\ncharge\n", "charge takes 'until full' or 'for DURATION'"},
        {"ambient 20\r\n", "carriage return"},
        {"sleep 5\n", "unknown line 'sleep'"},
    };
    const std::string file = dir_.Join("bad.scenario");
    for (const auto &c : cases) {
        WriteFile(file, c.lines);
        std::vector<bed::Step> steps;
        std::string why;
        EXPECT_FALSE(bed::GenerateSteps(file, description_, 1, &steps, &why)) << c.lines;
        // Each case ends in a newline and its last line is the bad one, so the number of newlines
        // is the line to expect. Comments and blank lines count: "# a comment", an empty line and
        // "charge" give 3.
        int line = 0;
        for (const char *ch = c.lines; *ch != '\0'; ++ch) {
            line += *ch == '\n';
        }
        const std::string where = file + ":" + std::to_string(line) + ": ";
        // The position is compared exactly and the reason only searched for, so the wording around
        // the reason may change without breaking the test.
        EXPECT_EQ(why.substr(0, where.size()), where) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST_F(Generated, BmsbedWritesTheTimelineAndRefusesABadLineAsItsOwnFailure) {
    const std::string scenario = dir_.Join("day.scenario");
    WriteFile(scenario, kDay);
    std::vector<std::string> argv = EmulatorWords();
    // The program reads the same bed file that description_ was parsed from, so its timeline can
    // be compared with the one generated in this process.
    argv.insert(argv.end(), {BMSBED_PATH, "--bed", bed_, "--generate", scenario, "--seed", "3"});
    const ProgramRun run = RunMachineProgram(argv, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Generate(kDay, 3);
    // Generate writes its scenario under another file name, so the first lines of the two texts
    // are not comparable. The expected first line is made from the program's own scenario path
    // with no steps, and the rest is taken from text_ after its first newline.
    EXPECT_EQ(run.out, bed::WriteGenerated(scenario, 3, {}) + text_.substr(text_.find('\n') + 1));

    // The same arguments are run again; only the content of the scenario file is different.
    WriteFile(scenario, "ambient 20\nplug usb\ncharge sometime\n");
    const ProgramRun bad = RunMachineProgram(argv, dir_.path());
    // 125 is the status bmsbed keeps for its own failures, as opposed to a status passed on from a
    // command.
    EXPECT_EQ(bad.status, 125);
    EXPECT_EQ(bad.err.substr(0, bad.err.find(": charge")), "bmsbed: " + scenario + ":3") << bad.err;
    // Nothing may be printed before the bad line is found, so output sent to a file never holds
    // half a timeline.
    EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace bms::test
