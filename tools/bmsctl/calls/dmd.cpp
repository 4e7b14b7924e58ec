// Diagnostic-record commands: a record composed by the library, and a text as it stands.
#include <bms/dmd.h>

#include "command.h"

namespace bmsctl {
namespace {

// clang-format off
constexpr Usage kDmdUsage = {
    "dmd NAME CODE INFO",
    "write the diagnostic record NAME,CODE,INFO to " BMS_DMD_DEVICE,
    "Calls:\n"
    "  BmsDmdWriteInfo\n"
    "Arguments:\n"
    "  NAME  the record's name\n"
    "  CODE  a whole number from -2147483648 to 2147483647\n"
    "  INFO  the record's text\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome DmdInfo(const Call &call) {
    int code = 0;
    // CODE is parsed before the library is called, so a bad number leaves nothing written.
    if (!IntArg(call, "CODE", call.args[1], &code)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsDmdWriteInfo(call.debug, call.args[0], code, call.args[2]));
}

// clang-format off
constexpr Usage kDmdStrUsage = {
    "dmdstr TEXT",
    "write TEXT as it stands to " BMS_DMD_DEVICE,
    "Calls:\n"
    "  BmsDmdWriteStr\n"
    "Arguments:\n"
    "  TEXT  the characters written\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome DmdStr(const Call &call) {
    return FromResult(BmsDmdWriteStr(call.debug, call.args[0]));
}

}  // namespace

const Command kDmd = {"dmd", &kDmdUsage, {"NAME", "CODE", "INFO"}, 3, 0, DmdInfo};
const Command kDmdStr = {"dmdstr", &kDmdStrUsage, {"TEXT"}, 1, 0, DmdStr};

}  // namespace bmsctl
