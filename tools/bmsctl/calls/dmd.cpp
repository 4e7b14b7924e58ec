// Diagnostic-record commands: a record composed by the library, and a text as it stands.
#include <bms/dmd.h>

#include "command.h"

namespace bmsctl {
namespace {

// Joined from adjacent literals at compile time, so BMS_DMD_DEVICE has to be a string literal.
constexpr char kDmdUsage[] =
    BMSCTL_USAGE("dmd NAME CODE INFO")
    "\n"
    "Write the diagnostic record NAME,CODE,INFO to " BMS_DMD_DEVICE ".\n"
    "\n"
    "Calls:\n"
    "  BmsDmdWriteInfo\n"
    "Arguments:\n"
    "  NAME  the record's name\n"
    "  CODE  a whole number from -2147483648 to 2147483647\n"
    "  INFO  the record's text\n"
    BMSCTL_USUAL_EXITS;

// Reads three arguments without looking at how many there are, so it needs all of them present.
Outcome DmdInfo(const Call &call) {
    int code = 0;
    // CODE is parsed before the library is called, so a bad number leaves nothing written.
    if (!IntArg(call, "CODE", call.args[1], &code)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsDmdWriteInfo(call.debug, call.args[0], code, call.args[2]));
}

constexpr char kDmdStrUsage[] =
    BMSCTL_USAGE("dmdstr TEXT")
    "\n"
    "Write TEXT as it stands to " BMS_DMD_DEVICE ".\n"
    "\n"
    "Calls:\n"
    "  BmsDmdWriteStr\n"
    "Arguments:\n"
    "  TEXT  the characters written\n"
    BMSCTL_USUAL_EXITS;

// Nothing is checked or added here; the result is whatever the library makes of TEXT.
Outcome DmdStr(const Call &call) {
    return FromResult(BmsDmdWriteStr(call.debug, call.args[0]));
}

}  // namespace

const Command kDmd = {"dmd", kDmdUsage, {"NAME", "CODE", "INFO"}, 3, 0, DmdInfo};
const Command kDmdStr = {"dmdstr", kDmdStrUsage, {"TEXT"}, 1, 0, DmdStr};

}  // namespace bmsctl
