// The telemetry encoder: an event built from arbitrary parameters (names and strings of any
// bytes, any integers, any float bits, arrays) is sent to a real spool, decoded back from its
// packets by the tests' own strict reader and compared with a model of what was set: setting a
// name again replaces its value where it stands, an append to a name that holds no array starts
// one there, and what the library refuses (a bad name, a float that is not finite) changes
// nothing.
//
// Input: four bytes of event number, then operations: a byte choosing the kind, a byte for the
// name's length (0 to 71: a name of 0 or more than 64 bytes is refused), the name, the value.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <errno.h>
#include <plovex.h>
#include <plovex_host.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/spool.h"

namespace {

using bms::fuzz::Expect;
using bms::test::SpoolParam;

bool SameParam(const SpoolParam &a, const SpoolParam &b) {
    return a.name == b.name && a.type == b.type && a.text == b.text && a.integer == b.integer &&
           memcmp(&a.real, &b.real, sizeof(float)) == 0 && a.items == b.items;
}

std::string Show(const std::vector<SpoolParam> &params) {
    std::string text;
    for (const SpoolParam &p : params) {
        text += "  " + p.name + " " + p.type + " (" + std::to_string(p.text.size()) + " bytes, " +
                std::to_string(p.integer) + ", " + std::to_string(p.real) + ", " +
                std::to_string(p.items.size()) + " items)\n";
    }
    return text;
}

// The event as it should be after each accepted call.
class Model {
  public:
    void Set(SpoolParam param) {
        auto found = Find(param.name);
        if (found != params_.end()) {
            *found = std::move(param);
        } else {
            params_.push_back(std::move(param));
        }
    }
    void Append(const std::string &name, int64_t item) {
        auto found = Find(name);
        if (found != params_.end() && found->type == "array") {
            found->items.push_back(item);
        } else {
            Set(SpoolParam::Array(name, {item}));
        }
    }
    const std::vector<SpoolParam> &params() const { return params_; }

  private:
    std::vector<SpoolParam>::iterator Find(const std::string &name) {
        return std::find_if(params_.begin(), params_.end(),
                            [&](const SpoolParam &p) { return p.name == name; });
    }
    std::vector<SpoolParam> params_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bms::fuzz::ScratchFile spool("spool");
    static const bool spool_named = setenv(PLOVEX_SPOOL_ENV, spool.path().c_str(), 1) == 0;
    Expect(spool_named, "cannot name the spool");
    bms::fuzz::Input input(data, size);
    const uint32_t number = static_cast<uint32_t>(input.Number(4));
    void *event = plovex_create_eventobj(number);
    Expect(event != nullptr, "no event object");

    Model model;
    for (int op = 0; op < 64 && !input.empty(); ++op) {
        const uint8_t choice = input.Byte();
        const std::string name = input.Bytes(input.Byte() % 72).c_str();
        const bool name_ok = !name.empty() && name.size() <= PLOVEX_NAME_MAX;
        int result = 0;
        bool value_ok = true;
        switch (choice & 3) {
            case 0: {
                const std::string text = input.Bytes(input.Number(2) % 3000).c_str();
                result = plovex_set_param_string_v2(event, name.c_str(), text.c_str());
                if (name_ok) {
                    model.Set(SpoolParam::String(name, text));
                }
                break;
            }
            case 1: {
                const int64_t value = static_cast<int64_t>(input.Number(8));
                result = plovex_set_param_integer_v2(event, name.c_str(), value);
                if (name_ok) {
                    model.Set(SpoolParam::Integer(name, value));
                }
                break;
            }
            case 2: {
                const uint32_t bits = static_cast<uint32_t>(input.Number(4));
                float value;
                memcpy(&value, &bits, sizeof(value));
                value_ok = isfinite(value);
                result = plovex_set_param_float_v2(event, name.c_str(), value);
                if (name_ok && value_ok) {
                    model.Set(SpoolParam::Float(name, value));
                }
                break;
            }
            default: {
                const int64_t value = static_cast<int64_t>(input.Number(8));
                result = plovex_fill_array_param_integer_v2(event, name.c_str(), value);
                if (name_ok) {
                    model.Append(name, value);
                }
                break;
            }
        }
        Expect(result == (name_ok && value_ok ? 0 : -EINVAL),
               "a setter's result does not say whether it took the value");
    }

    unlink(spool.path().c_str());
    const int packets = plovex_send_event(event);
    plovex_destroy_eventobj(event);
    Expect(packets > 0, "the send wrote no packet");

    const bms::test::Spool read = bms::test::ReadSpool(spool.path());
    std::string errors;
    for (const std::string &error : read.errors) {
        errors += error + "\n";
    }
    Expect(read.errors.empty(), "the spool breaks its form:\n" + errors);
    Expect(read.packets.size() == static_cast<size_t>(packets),
           "the send's count is not the packets in the spool");
    Expect(read.events.size() == 1, "the spool does not hold one event");
    const bms::test::SpoolEvent &sent = read.events.front();
    Expect(sent.number == number, "the event number changed");
    const std::vector<SpoolParam> &want = model.params();
    Expect(
        sent.params.size() == want.size() &&
            std::equal(want.begin(), want.end(), sent.params.begin(), SameParam),
        "the decoded parameters differ; got:\n" + Show(sent.params) + "expected:\n" + Show(want));
    return 0;
}
