// File commands: raw bytes, text values, record lookup and streams.
#include <limits.h>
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

Outcome ReadStr(bool debug, char **args, int count) {
    int len = kDefaultReadLen;
    if (count > 1 && !ParseInt(args[1], 0, kMaxReadLen, &len)) {
        fprintf(stderr, "bmsctl: readstr: LEN must be 0 to %d\n", kMaxReadLen);
        return Outcome::kBadUsage;
    }
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    if (!BmsFileReadStr(debug, args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    fputs(buf.data(), stdout);
    return Outcome::kSucceeded;
}

Outcome ReadInt(bool debug, char **args, int) {
    int value = 0;
    if (!BmsFileReadInt(debug, args[0], &value)) {
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

Outcome WriteStr(bool debug, char **args, int) {
    return FromResult(BmsFileWriteStr(debug, args[0], args[1]));
}

Outcome WriteInt(bool debug, char **args, int) {
    int value = 0;
    if (!IntArg("writeint", args[1], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteInt(debug, args[0], value));
}

Outcome WriteStrInt(bool debug, char **args, int) {
    int value = 0;
    if (!IntArg("writestrint", args[2], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteStrInt(debug, args[0], args[1], value));
}

Outcome WriteStrStr(bool debug, char **args, int) {
    return FromResult(BmsFileWriteStrStr(debug, args[0], args[1], args[2]));
}

Outcome ReadType(bool debug, char **args, int) {
    int value = 0;
    if (!BmsFileReadTypeInt(debug, args[0], args[1], &value)) {
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

// Prints FILE line by line through the stream functions, as a service reading a table would.
Outcome Cat(bool debug, char **args, int) {
    FILE *stream = BmsFileOpenRoStream(debug, args[0]);
    if (stream == nullptr) {
        return Outcome::kFailed;
    }
    char line[256] = {};
    while (BmsFileReadStream(debug, stream, line, sizeof(line)) != nullptr) {
        fputs(line, stdout);
    }
    BmsFileCloseStream(debug, stream);
    return Outcome::kSucceeded;
}

constexpr Command kCommands[] = {
    {"read", "FILE [LEN]", "print the text of the first LEN bytes (default 4096) of FILE", 1, 2,
     Read},
    {"write", "FILE TEXT", "write TEXT at the start of FILE, in place", 2, 2, Write},
    {"size", "FILE", "print the size of FILE in bytes", 1, 1, Size},
    {"exists", "FILE", "succeed when FILE resolves and exists", 1, 1, Exists},
    {"delete", "FILE", "remove FILE (for a link, its target)", 1, 1, Delete},
    {"readstr", "FILE [LEN]", "print FILE's first LEN bytes (default 4096) as a string", 1, 2,
     ReadStr},
    {"readint", "FILE", "print the int FILE holds (atoi of its first 32 bytes)", 1, 1, ReadInt},
    {"writestr", "FILE TEXT", "write TEXT, no newline", 2, 2, WriteStr},
    {"writeint", "FILE N", "write the int N in decimal", 2, 2, WriteInt},
    {"writestrint", "FILE WORD N", "write \"WORD N\" (31 characters at most)", 3, 3, WriteStrInt},
    {"writestrstr", "FILE W1 W2", "write \"W1 W2\" (31 characters at most)", 3, 3, WriteStrStr},
    {"readtype", "FILE NAME", "print the value of NAME in a file of \"name value\" lines", 2, 2,
     ReadType},
    {"cat", "FILE", "print FILE line by line through a read-only stream", 1, 1, Cat},
};

}  // namespace

const CommandGroup kFileCommands = MakeGroup("files", kCommands);

}  // namespace bmsctl
