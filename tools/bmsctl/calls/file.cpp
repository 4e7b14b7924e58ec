// File commands: raw bytes, text values, record lookup and streams.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

// A macro rather than a constant, because the usage texts are built by joining adjacent string
// literals. It is undefined again once the last of them is done.
#define FILE_ARG "  FILE  the file; its path is made canonical first, so it must exist\n"

// This default and the limit below, 1048576, are spelled out in digits in the usage texts of read
// and readstr, so the texts must change with them.
constexpr int kDefaultReadLen = 4096;
constexpr int kMaxReadLen = 1 << 20;

// The text of a read, with a final newline added when it lacks one (an empty text included),
// as getprop ends a value, unless -n asks for the text as it is.
void PrintText(const Call &call, const char *text) {
    // Prints up to the first NUL, so bytes after one in the file do not show.
    fputs(text, stdout);
    const size_t length = strlen(text);
    // The empty case is tested first, or text[length - 1] would reach before the buffer. "5" gains
    // a newline, "5\n" stays as it is.
    if (!call.Has(kNoNewline) && (length == 0 || text[length - 1] != '\n')) {
        fputc('\n', stdout);
    }
}

// [LEN] of read and readstr.
bool ReadLength(const Call &call, int *len) {
    *len = kDefaultReadLen;
    // The count includes FILE, so LEN is there only from 2 on. Without it the default set above
    // stands and nothing can fail.
    return call.count < 2 || IntArg(call, "LEN", call.args[1], 0, kMaxReadLen, len);
}

// clang-format off
constexpr Usage kReadUsage = {
    "read [-n] FILE [LEN]",
    "print the text of the first LEN bytes (default 4096) of FILE",
    "Calls:\n"
    "  BmsFileReadBuffer: one read(2) of LEN bytes from the start\n"
    "Arguments:\n"
    FILE_ARG
    "  LEN   0 to 1048576 bytes (default 4096); the text ends at the first NUL\n"
    "  -n    print the text as read: no newline added when it lacks one\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome Read(const Call &call) {
    int len = 0;
    if (!ReadLength(call, &len)) {
        return Outcome::kBadUsage;
    }
    // Zero-filled and one longer than the read, so what is read ends in a NUL.
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    // Only `len` is passed, not the buffer's full size, which keeps the last byte zero: LEN 4
    // reads into the first four of five bytes. LEN 0 still has one byte, an empty text.
    if (!BmsFileReadBuffer(call.args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    PrintText(call, buf.data());
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kWriteUsage = {
    "write FILE TEXT",
    "write TEXT at the start of FILE, in place",
    "Calls:\n"
    "  BmsFileWriteBuffer: one write(2), no create, truncate or append\n"
    "Arguments:\n"
    FILE_ARG
    "  TEXT  the bytes written, no newline added\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome Write(const Call &call) {
    const char *text = call.args[1];
    // The length leaves out the terminating NUL, so the file gets the characters alone.
    return FromResult(BmsFileWriteBuffer(call.args[0], text, static_cast<int>(strlen(text))));
}

// clang-format off
constexpr Usage kSizeUsage = {
    "size FILE",
    "print the size of FILE in bytes",
    "Calls:\n"
    "  BmsFileGetSize\n"
    "Arguments:\n"
    FILE_ARG
    "Exit status:\n"
    "  0 with the size printed; 1 when the library logged an error (so an empty file and a\n"
    "  missing one differ); 2 on bad usage\n"};
// clang-format on

Outcome Size(const Call &call) {
    const long size = BmsFileGetSize(call.args[0]);
    // A size of 0 is ambiguous by itself, so the error log decides: with an error it is a failure,
    // without one an empty file whose 0 is printed.
    if (size == 0 && ErrorLogged()) {
        return Outcome::kFailed;
    }
    printf("%ld\n", size);
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kExistsUsage = {
    "exists FILE",
    "succeed when FILE resolves and exists",
    "Calls:\n"
    "  BmsFileCheckExist\n"
    "Arguments:\n"
    FILE_ARG
    "Exit status:\n"
    "  0 when FILE exists, 1 when it does not, 2 on bad usage\n"};
// clang-format on

Outcome Exists(const Call &call) {
    return FromResult(BmsFileCheckExist(call.debug, call.args[0]));
}

// clang-format off
constexpr Usage kDeleteUsage = {
    "delete FILE",
    "remove FILE (for a link, its target)",
    "Calls:\n"
    "  BmsFileDelete\n"
    "Arguments:\n"
    FILE_ARG
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome Delete(const Call &call) {
    return FromResult(BmsFileDelete(call.debug, call.args[0]));
}

// clang-format off
constexpr Usage kReadStrUsage = {
    "readstr [-n] FILE [LEN]",
    "print FILE's first LEN bytes (default 4096) as a string",
    "Calls:\n"
    "  BmsFileReadStr\n"
    "Arguments:\n"
    FILE_ARG
    "  LEN   0 to 1048576 bytes (default 4096); the text ends at the first NUL\n"
    "  -n    print the text as read: no newline added when it lacks one\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome ReadStr(const Call &call) {
    int len = 0;
    if (!ReadLength(call, &len)) {
        return Outcome::kBadUsage;
    }
    // Has the spare zero byte for the same reason as in Read: a file of LEN bytes or more fills
    // the rest of the buffer, and PrintText needs a NUL to stop at.
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    if (!BmsFileReadStr(call.debug, call.args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    PrintText(call, buf.data());
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kReadIntUsage = {
    "readint FILE",
    "print the int FILE holds (atoi of its first " BMSCTL_TEXT(BMS_FILE_INT_BYTES) " bytes)",
    "Calls:\n"
    "  BmsFileReadInt\n"
    "Arguments:\n"
    FILE_ARG
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome ReadInt(const Call &call) {
    int value = 0;
    if (!BmsFileReadInt(call.debug, call.args[0], &value)) {
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kWriteStrUsage = {
    "writestr FILE TEXT",
    "write TEXT, no newline",
    "Calls:\n"
    "  BmsFileWriteStr\n"
    "Arguments:\n"
    FILE_ARG
    "  TEXT  the characters written\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome WriteStr(const Call &call) {
    return FromResult(BmsFileWriteStr(call.debug, call.args[0], call.args[1]));
}

// clang-format off
constexpr Usage kWriteIntUsage = {
    "writeint FILE N",
    "write the int N in decimal",
    "Calls:\n"
    "  BmsFileWriteInt\n"
    "Arguments:\n"
    FILE_ARG
    "  N     a whole number from -2147483648 to 2147483647\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome WriteInt(const Call &call) {
    int value = 0;
    // N is parsed before the library is called, so a number that is malformed or out of range
    // leaves FILE as it was.
    if (!IntArg(call, "N", call.args[1], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteInt(call.debug, call.args[0], value));
}

// clang-format off
constexpr Usage kWriteStrIntUsage = {
    "writestrint FILE WORD N",
    "write \"WORD N\" (" BMSCTL_TEXT(BMS_FILE_TEXT_CHARS) " characters at most)",
    "Calls:\n"
    "  BmsFileWriteStrInt\n"
    "Arguments:\n"
    FILE_ARG
    "  WORD  the text before the space\n"
    "  N     a whole number from -2147483648 to 2147483647\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome WriteStrInt(const Call &call) {
    int value = 0;
    if (!IntArg(call, "N", call.args[2], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteStrInt(call.debug, call.args[0], call.args[1], value));
}

// clang-format off
constexpr Usage kWriteStrStrUsage = {
    "writestrstr FILE W1 W2",
    "write \"W1 W2\" (" BMSCTL_TEXT(BMS_FILE_TEXT_CHARS) " characters at most)",
    "Calls:\n"
    "  BmsFileWriteStrStr\n"
    "Arguments:\n"
    FILE_ARG
    "  W1    the text before the space\n"
    "  W2    the text after it\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome WriteStrStr(const Call &call) {
    return FromResult(BmsFileWriteStrStr(call.debug, call.args[0], call.args[1], call.args[2]));
}

// clang-format off
constexpr Usage kReadTypeUsage = {
    "readtype FILE NAME",
    "print the value of NAME in a file of \"name value\" lines",
    "Calls:\n"
    "  BmsFileReadTypeInt\n"
    "Arguments:\n"
    FILE_ARG
    "  NAME  the name of the line, compared exactly, within the first "
    BMSCTL_TEXT(BMS_FILE_RECORD_BYTES) " bytes\n"
    "Exit status:\n"
    "  0 with the value printed; 1 when no line has NAME, FILE cannot be read, or a line\n"
    "  before the match is malformed; 2 on bad usage\n"};
// clang-format on

Outcome ReadType(const Call &call) {
    int value = 0;
    if (!BmsFileReadTypeInt(call.debug, call.args[0], call.args[1], &value)) {
        // A file that cannot be read or parsed has its ERROR line; no match has none.
        if (!ErrorLogged()) {
            // Said only when the library logged nothing, so that a missing name does not fail in
            // silence and an unreadable file is not explained twice.
            Note(call.command, "no line for %s in the first %d bytes of %s", call.args[1],
                 BMS_FILE_RECORD_BYTES, call.args[0]);
        }
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

// clang-format off
constexpr Usage kCatUsage = {
    "cat FILE",
    "print FILE line by line through a read-only stream",
    "Calls:\n"
    "  BmsFileOpenRoStream, BmsFileReadStream until the end, BmsFileCloseStream\n"
    "Arguments:\n"
    FILE_ARG
    BMSCTL_USUAL_EXITS};
// clang-format on

// Prints FILE line by line through the stream functions, as a service reading a table would.
Outcome Cat(const Call &call) {
    // A null stream returns at once, since there is nothing to close; from here on, each way out
    // passes the close below.
    FILE *stream = BmsFileOpenRoStream(call.debug, call.args[0]);
    if (stream == nullptr) {
        return Outcome::kFailed;
    }
    char line[256] = {};
    // fputs adds no newline, so the output is just what the reads put in `line`. What was printed
    // before an error stays printed.
    while (BmsFileReadStream(call.debug, stream, line, sizeof(line)) != nullptr) {
        fputs(line, stdout);
    }
    // The stream gives null at the end and on an error alike; only the stream tells them apart.
    const bool failed = ferror(stream) != 0;
    // ferror has to be asked before this, because the stream cannot be used once it is closed.
    BmsFileCloseStream(call.debug, stream);
    if (failed) {
        Note(call.command, "reading %s failed", call.args[0]);
        return Outcome::kFailed;
    }
    return Outcome::kSucceeded;
}

#undef FILE_ARG

}  // namespace

const Command kRead = {"read", &kReadUsage, {"FILE"}, 2, kNoNewline, Read};
const Command kWrite = {"write", &kWriteUsage, {"FILE", "TEXT"}, 2, 0, Write};
const Command kSize = {"size", &kSizeUsage, {"FILE"}, 1, 0, Size};
const Command kExists = {"exists", &kExistsUsage, {"FILE"}, 1, 0, Exists};
const Command kDelete = {"delete", &kDeleteUsage, {"FILE"}, 1, 0, Delete};
const Command kReadStr = {"readstr", &kReadStrUsage, {"FILE"}, 2, kNoNewline, ReadStr};
const Command kReadInt = {"readint", &kReadIntUsage, {"FILE"}, 1, 0, ReadInt};
const Command kWriteStr = {"writestr", &kWriteStrUsage, {"FILE", "TEXT"}, 2, 0, WriteStr};
const Command kWriteInt = {"writeint", &kWriteIntUsage, {"FILE", "N"}, 2, 0, WriteInt};
const Command kWriteStrInt = {"writestrint", &kWriteStrIntUsage, {"FILE", "WORD", "N"}, 3, 0,
                              WriteStrInt};
const Command kWriteStrStr = {"writestrstr", &kWriteStrStrUsage, {"FILE", "W1", "W2"}, 3, 0,
                              WriteStrStr};
const Command kReadType = {"readtype", &kReadTypeUsage, {"FILE", "NAME"}, 2, 0, ReadType};
const Command kCat = {"cat", &kCatUsage, {"FILE"}, 1, 0, Cat};

}  // namespace bmsctl
