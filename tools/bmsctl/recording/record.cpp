// bmsctl record: a snapshot of the device, then what changed on it while it ran, as a bed file
// and a timeline, so that bmsbed plays on a host what the service saw here.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <bms/bms.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "bed/escape.h"
#include "bed/timeline.h"
#include "bed/uevent.h"
#include "command.h"
#include "recording/description.h"
#include "recording/snapshot.h"
#include "uevent_receive.h"
#include "views/supplies.h"
#include "views/zones.h"

namespace bmsctl {
namespace {

constexpr int kDefaultIntervalMs = 1000;
constexpr int kMaxIntervalMs = 60 * 60 * 1000;
constexpr int kMaxSeconds = 7 * 24 * 60 * 60;

// The subsystems whose events the service listens to.
constexpr const char *kSubsystems[] = {"power_supply", "thermal"};

// Set by SIGINT and SIGTERM, which are blocked but while the loop waits, so a signal that
// comes between two waits ends the next one at once.
volatile sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

bool Followed(const std::string &subsystem) {
    return std::find(std::begin(kSubsystems), std::end(kSubsystems), subsystem) !=
           std::end(kSubsystems);
}

using bms::bed::Device;
using Attribute = std::pair<std::string, std::string>;

template <typename Devices>
auto FindPath(Devices &devices, const std::string &path) {
    return std::find_if(devices.begin(), devices.end(),
                        [&](const Device &device) { return device.path == path; });
}

const Attribute *FindAttribute(const Device &device, const std::string &name) {
    const auto found =
        std::find_if(device.attributes.begin(), device.attributes.end(),
                     [&](const Attribute &attribute) { return attribute.first == name; });
    return found == device.attributes.end() ? nullptr : &*found;
}

// The zones and supplies there are, by name: what tells a device that came or went without
// describing them all again.
std::vector<std::string> ListDevices(const char *command) {
    std::vector<std::string> names;
    ListSupplies(command, &names);
    for (int number = 0; number <= BMS_TZ_ZONE_LAST; ++number) {
        if (ZoneExists(number)) {
            names.push_back(ZoneDirectory(number));
        }
    }
    return names;
}

// The bed file and the timeline as the device changes. The bed holds every device seen, with
// its values when first seen; the timeline what changed after, a step a line.
class Recorder {
  public:
    Recorder(const Call &call, const char *bed, long long start_ms)
        : call_(call), bed_file_(bed), start_ms_(start_ms) {}

    // The snapshot, into the bed file.
    bool Begin() {
        Description now(call_.debug, call_.command);
        Describe(call_.debug, call_.command, &now);
        complete_ = now.complete();
        bed_ = now.devices();
        std::copy_if(bed_.begin(), bed_.end(), std::back_inserter(present_),
                     [](const Device &device) { return Followed(device.subsystem); });
        listed_ = ListDevices(call_.command);
        return WriteTextFile(call_.command, bed_file_, now.text(), "w");
    }

    // Devices that came or went, then the values that changed.
    void Tick() {
        Discover(false);
        ReadValues();
    }

    // One event as the kernel sent it: NUL-separated text, "action@devpath" and its fields.
    void Event(const char *text, size_t length) {
        const std::string header(text, strnlen(text, length));
        const size_t at = header.find('@');
        if (at == std::string::npos) {
            return;
        }
        const std::string action = header.substr(0, at);
        const std::string path = header.substr(at + 1);
        std::vector<std::string> fields;
        bool followed = false;
        for (size_t field = header.size() + 1; field < length;) {
            const std::string text_field(text + field, strnlen(text + field, length - field));
            field += text_field.size() + 1;
            if (text_field.rfind("SUBSYSTEM=", 0) == 0) {
                followed = Followed(text_field.substr(strlen("SUBSYSTEM=")));
            }
            // The header says them, and the kernel numbers each event it sends.
            if (!text_field.empty() && text_field.rfind("ACTION=", 0) != 0 &&
                text_field.rfind("DEVPATH=", 0) != 0 && text_field.rfind("SEQNUM=", 0) != 0) {
                fields.push_back(text_field);
            }
        }
        if (!followed) {
            return;
        }
        // A device that came or went is its add or remove step, which plays its event too,
        // whether the step comes with the event or was taken at a tick before it arrived.
        if (action == "add" || action == "remove") {
            const std::string step = action + ' ' + path;
            const auto waiting = std::find(unheard_.begin(), unheard_.end(), step);
            if (waiting != unheard_.end()) {
                unheard_.erase(waiting);
                return;
            }
            if (Discover(true, path)) {
                return;
            }
        }
        bms::bed::Step step;
        step.verb = bms::bed::Verb::kUevent;
        step.payload = bms::bed::UeventPayload(action, path, fields);
        Write(&step);
    }

    bool ok() const { return complete_ && written_; }
    bool written() const { return written_; }
    void Incomplete() { complete_ = false; }

  private:
    // One line of the timeline at the time it is written, which never goes back.
    void Write(bms::bed::Step *step) {
        const long long offset = std::max(NowMs() - start_ms_, last_offset_ms_);
        last_offset_ms_ = offset;
        step->offset_ns = offset * 1000000LL;
        written_ = written_ && WriteOutput(call_.command, bms::bed::WriteStep(*step)) &&
                   fflush(stdout) == 0;
    }

    // When the zones and supplies listed differ from the last ones (or always, for the event
    // of `heard`), describes them again for those that came or went. True when `heard` did.
    bool Discover(bool now, const std::string &heard = "") {
        std::vector<std::string> listed = ListDevices(call_.command);
        if (!now && listed == listed_) {
            return false;
        }
        listed_ = std::move(listed);
        Description description(call_.debug, call_.command);
        Describe(call_.debug, call_.command, &description);
        complete_ &= description.complete();
        bool heard_changed = false;
        for (auto device = present_.begin(); device != present_.end();) {
            if (FindPath(description.devices(), device->path) == description.devices().end()) {
                heard_changed |= PresenceStep("remove", device->path, heard);
                device = present_.erase(device);
            } else {
                ++device;
            }
        }
        for (size_t index = 0; index < description.devices().size(); ++index) {
            const Device &device = description.devices()[index];
            if (Followed(device.subsystem) && FindPath(present_, device.path) == present_.end()) {
                heard_changed |= PresenceStep("add", device.path, heard);
                Appeared(description, index);
            }
        }
        return heard_changed;
    }

    // An add or remove step; unless it is that of the event heard, its event is still to come.
    bool PresenceStep(const std::string &action, const std::string &path,
                      const std::string &heard) {
        bms::bed::Step step;
        step.verb = action == "add" ? bms::bed::Verb::kAdd : bms::bed::Verb::kRemove;
        step.path = path;
        Write(&step);
        const std::string opposite = (action == "add" ? "remove " : "add ") + path;
        unheard_.erase(std::remove(unheard_.begin(), unheard_.end(), opposite), unheard_.end());
        if (path == heard) {
            return true;
        }
        unheard_.push_back(action + ' ' + path);
        return false;
    }

    // A device back as the bed has it, then the values it differs by; a new one into the bed
    // with the values first seen.
    void Appeared(const Description &description, size_t index) {
        const Device &device = description.devices()[index];
        const auto known = FindPath(bed_, device.path);
        if (known == bed_.end()) {
            written_ =
                written_ &&
                WriteTextFile(call_.command, bed_file_,
                              (bed_.empty() ? "" : "\n") + bms::bed::WriteDevice(device), "a");
            bed_.push_back(device);
            present_.push_back(device);
            return;
        }
        // Only what the bed has can be set when it is played.
        Device now = *known;
        for (Attribute &attribute : now.attributes) {
            const Attribute *seen = FindAttribute(device, attribute.first);
            if (seen != nullptr && seen->second != attribute.second) {
                attribute.second = seen->second;
                SetStep(now, attribute);
            }
        }
        present_.push_back(std::move(now));
    }

    void SetStep(const Device &device, const Attribute &attribute) {
        bms::bed::Step step;
        step.verb = bms::bed::Verb::kSet;
        step.path = "/sys" + device.path + '/' + attribute.first;
        step.value = attribute.second;
        Write(&step);
    }

    // The attributes last seen of each device there, read again as snapshot reads them. One
    // that is gone or could not be read (said once, when it failed) is no longer read.
    void ReadValues() {
        Description reading(call_.debug, call_.command);
        for (const Device &device : present_) {
            reading.BeginDevice(device.path, device.subsystem.c_str(), nullptr);
            for (const Attribute &attribute : device.attributes) {
                reading.Attribute("/sys" + device.path, attribute.first.c_str());
            }
        }
        complete_ &= reading.complete();
        for (size_t index = 0; index < present_.size(); ++index) {
            Device &device = present_[index];
            const Device &read = reading.devices()[index];
            for (const Attribute &value : read.attributes) {
                if (FindAttribute(device, value.first)->second != value.second) {
                    SetStep(device, value);
                }
            }
            device.attributes = read.attributes;
        }
    }

    const Call &call_;
    const char *bed_file_;
    const long long start_ms_;
    long long last_offset_ms_ = 0;
    std::vector<Device> bed_;           // every device of the bed file
    std::vector<Device> present_;       // the zones and supplies there, as last read
    std::vector<std::string> listed_;   // their names, as last listed
    std::vector<std::string> unheard_;  // "add PATH" or "remove PATH" steps before events
    bool complete_ = true;
    bool written_ = true;
};

// Gives the recorder each event waiting on the non-blocking `fd`; false when the socket failed.
bool TakeEvents(int fd, Recorder *recorder, const char *command) {
    for (;;) {
        KernelEvent event;
        switch (ReceiveUevent(command, fd, &event)) {
            case Received::kAnEvent:
                if (event.cut) {
                    recorder->Incomplete();
                }
                recorder->Event(event.text, event.length);
                break;
            case Received::kDropped:
                break;
            case Received::kEmpty:
                return true;
            case Received::kOverrun:
                Note(command, "receive buffer overrun, events were lost");
                recorder->Incomplete();
                break;
            case Received::kFailed:
                return false;
        }
    }
}

struct Options {
    int seconds = 0;  // 0 for until a signal
    int interval_ms = kDefaultIntervalMs;
    const char *properties = nullptr;
    const char *bed = nullptr;
};

bool ParseOptions(const Call &call, Options *options) {
    const char *seconds = nullptr;
    const char *interval = nullptr;
    if (!TakeNamedArgs(call, {{"--seconds", "N", &seconds},
                              {"--interval", "MS", &interval},
                              {"--props", "FILE", &options->properties},
                              {"--bed", "FILE", &options->bed}})) {
        return false;
    }
    if (options->bed == nullptr) {
        Note(call.command, "--bed FILE is missing");
        return false;
    }
    return (seconds == nullptr || IntArg(call, "N", seconds, 1, kMaxSeconds, &options->seconds)) &&
           (interval == nullptr ||
            IntArg(call, "MS", interval, 1, kMaxIntervalMs, &options->interval_ms));
}

// Until the time is up or a signal comes: each event as it arrives, the values at each tick.
bool Listen(int fd, const Options &options, long long start_ms, Recorder *recorder,
            const char *command) {
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    const long long end_ms = start_ms + options.seconds * 1000LL;
    long long tick_ms = start_ms + options.interval_ms;
    while (g_stop == 0 && recorder->written()) {
        const long long now = NowMs();
        if (options.seconds > 0 && now >= end_ms) {
            break;
        }
        if (now >= tick_ms) {
            // The events already sent are taken first, so that a device's remove or add event
            // sent before the tick that sees it go or come is matched with that step, however
            // late this process gets to run.
            if (!TakeEvents(fd, recorder, command)) {
                return false;
            }
            recorder->Tick();
            // A tick missed while reading is not made up for.
            tick_ms +=
                (now - tick_ms) / options.interval_ms * options.interval_ms + options.interval_ms;
            continue;
        }
        const long long wake = options.seconds > 0 ? std::min(tick_ms, end_ms) : tick_ms;
        const timespec wait = {static_cast<time_t>((wake - now) / 1000),
                               static_cast<long>((wake - now) % 1000 * 1000000)};
        pollfd socket = {fd, POLLIN, 0};
        const int ready = ppoll(&socket, 1, &wait, &waiting);
        if (ready < 0 && errno != EINTR) {
            Note(command, "poll failed: %s", strerror(errno));
            return false;
        }
        if (ready > 0 && !TakeEvents(fd, recorder, command)) {
            return false;
        }
    }
    // What came in the last moments, and the values as they are at the end.
    const bool taken = TakeEvents(fd, recorder, command);
    recorder->Tick();
    return taken;
}

// clang-format off
constexpr Usage kRecordUsage = {
    "record [--seconds N] [--interval MS] [--props FILE] --bed FILE",
    "record the device for bmsbed: a snapshot to FILE, then a timeline of what changed",
    "Calls:\n"
    "  what snapshot calls, for FILE; BmsSocketOpen, BmsSocketSetCloseOnExec,\n"
    "  BmsSocketSetNonblock, then libcutils' uevent_kernel_multicast_recv of each event\n"
    "  as it comes; at each tick, BmsFileReadStr of each attribute of FILE again;\n"
    "  BmsSocketClose\n"
    "Arguments:\n"
    "  --bed FILE     the zones, supplies and " BMS_DMD_DEVICE " as snapshot describes them,\n"
    "                 and each zone or supply that appears later, with its first values\n"
    "  --seconds N    end after N seconds, 1 to 604800 (default: at SIGINT or SIGTERM)\n"
    "  --interval MS  read the values every MS milliseconds, 1 to 3600000 (default 1000)\n"
    "  --props FILE   also write the properties the mode queries read, as snapshot does\n"
    "\n"
    "  Standard output gets the timeline, a step a line, each at the seconds since the\n"
    "  snapshot when it was seen:\n"
    "    OFFSET set PATH VALUE                   an attribute's new value, in C escapes\n"
    "    OFFSET uevent ACTION DEVPATH [KEY=VALUE ...]  a power_supply or thermal event\n"
    "    OFFSET add DEVPATH | OFFSET remove DEVPATH    a zone or supply came or went\n"
    "Exit status:\n"
    "  0 when everything that exists was recorded; 1 when something could not be read or\n"
    "  received (named on standard error), or FILE or standard output could not be\n"
    "  written; 2 on bad usage\n"};
// clang-format on

Outcome Record(const Call &call) {
    Options options;
    if (!ParseOptions(call, &options)) {
        return Outcome::kBadUsage;
    }
    // Open first, so that no event between the snapshot and the first wait is missed.
    int fd = -1;
    if (!BmsSocketOpen(call.debug, &fd)) {
        return Outcome::kFailed;
    }
    bool ok = false;
    if (BmsSocketSetCloseOnExec(call.debug, fd) && BmsSocketSetNonblock(call.debug, fd)) {
        struct sigaction stop = {};
        stop.sa_handler = Stop;
        sigaction(SIGINT, &stop, nullptr);
        sigaction(SIGTERM, &stop, nullptr);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);

        // The properties first, so that a bed file written says both files are.
        ok = options.properties == nullptr || WriteProperties(call.command, options.properties);
        const long long start_ms = NowMs();
        Recorder recorder(call, options.bed, start_ms);
        ok = ok && recorder.Begin();
        ok = ok && Listen(fd, options, start_ms, &recorder, call.command) && recorder.ok();
    }
    BmsSocketClose(call.debug, fd);
    return FromResult(ok);
}

}  // namespace

const Command kRecord = {"record", &kRecordUsage, {}, 8, 0, Record};

}  // namespace bmsctl
