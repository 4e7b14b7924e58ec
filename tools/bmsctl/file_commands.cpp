// Raw file commands: the BmsFile functions that work on bytes.
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

constexpr int kDefaultReadLen = 4096;
constexpr int kMaxReadLen = 1 << 20;

Outcome FromResult(bool ok) {
    return ok ? Outcome::kSucceeded : Outcome::kFailed;
}

Outcome Read(bool, char **args, int count) {
    int len = kDefaultReadLen;
    if (count > 1 && !ParseInt(args[1], 0, kMaxReadLen, &len)) {
        fprintf(stderr, "bmsctl: read: LEN must be 0 to %d\n", kMaxReadLen);
        return Outcome::kBadUsage;
    }
    // Zero-filled and one longer than the read, so what is read ends in a NUL.
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    if (!BmsFileReadBuffer(args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    fputs(buf.data(), stdout);
    return Outcome::kSucceeded;
}

Outcome Write(bool, char **args, int) {
    return FromResult(BmsFileWriteBuffer(args[0], args[1], static_cast<int>(strlen(args[1]))));
}

Outcome Size(bool, char **args, int) {
    const long size = BmsFileGetSize(args[0]);
    if (size == 0 && ErrorLogged()) {
        return Outcome::kFailed;
    }
    printf("%ld\n", size);
    return Outcome::kSucceeded;
}

Outcome Exists(bool debug, char **args, int) {
    return FromResult(BmsFileCheckExist(debug, args[0]));
}

Outcome Delete(bool debug, char **args, int) {
    return FromResult(BmsFileDelete(debug, args[0]));
}

constexpr Command kCommands[] = {
    {"read", "FILE [LEN]", "print the text of the first LEN bytes (default 4096) of FILE", 1, 2,
     Read},
    {"write", "FILE TEXT", "write TEXT at the start of FILE, in place", 2, 2, Write},
    {"size", "FILE", "print the size of FILE in bytes", 1, 1, Size},
    {"exists", "FILE", "succeed when FILE resolves and exists", 1, 1, Exists},
    {"delete", "FILE", "remove FILE (for a link, its target)", 1, 1, Delete},
};

}  // namespace

const CommandGroup kFileCommands = MakeGroup("files", kCommands);

}  // namespace bmsctl
