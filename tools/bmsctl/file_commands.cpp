// File commands: raw bytes, text values, record lookup and streams.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include <vector>

#include "command.h"

namespace bmsctl {
namespace {

// Hands a command's words to the library's file functions and turns their answers into an Outcome
// and printed text. Numbers are parsed before the library is called, so a malformed one ends as
// kBadUsage with the file untouched. The two buffer reads share ReadLength and PrintText. Where an
// answer alone is ambiguous, Size and ReadType ask ErrorLogged, which works only because
// RunChecked installs its logger before it calls them. A plain false from the library becomes
// kFailed, and RunChecked adds a line if nobody explained it.
constexpr int kDefaultReadLen = 4096;
constexpr int kMaxReadLen = 1 << 20;

// The text of a read, with a final newline added when it lacks one (an empty text included),
// as getprop ends a value, unless -n asks for the text as it is.
void PrintText(const Call &call, const char *text) {
    // Prints up to the first NUL, so the buffer must hold one; bytes after it are not shown.
    fputs(text, stdout);
    const size_t length = strlen(text);
    // The length test comes first because an empty text has no last character to look at. "42"
    // gains a newline, "42\n" does not, and "" becomes a single newline.
    if (!call.Has(kNoNewline) && (length == 0 || text[length - 1] != '\n')) {
        fputc('\n', stdout);
    }
}

// [LEN] of read and readstr.
bool ReadLength(const Call &call, int *len) {
    *len = kDefaultReadLen;
    // With FILE alone the count is 1 and the default stands. Otherwise LEN must be from 0 to
    // 1048576, and IntArg has already explained a refusal when this returns false.
    return call.count < 2 || IntArg(call, "LEN", call.args[1], 0, kMaxReadLen, len);
}

Outcome Read(const Call &call) {
    int len = 0;
    if (!ReadLength(call, &len)) {
        return Outcome::kBadUsage;
    }
    // Zero-filled and one longer than the read, so what is read ends in a NUL.
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    // The library is told len, not the size of the buffer, which leaves the last byte zero. For
    // the default of 4096 the buffer has 4097 bytes.
    if (!BmsFileReadBuffer(call.args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    PrintText(call, buf.data());
    return Outcome::kSucceeded;
}

Outcome Write(const Call &call) {
    const char *text = call.args[1];
    // strlen leaves out the closing NUL, so "abc" is handed over as 3 bytes and an empty TEXT as
    // 0.
    return FromResult(BmsFileWriteBuffer(call.args[0], text, static_cast<int>(strlen(text))));
}

Outcome Size(const Call &call) {
    const long size = BmsFileGetSize(call.args[0]);
    // A size of 0 alone could be an empty file or a failed query; an ERROR line logged during this
    // run decides for failure. Without that test a failed query would print 0 and succeed.
    if (size == 0 && ErrorLogged()) {
        return Outcome::kFailed;
    }
    printf("%ld\n", size);
    return Outcome::kSucceeded;
}

Outcome Exists(const Call &call) {
    // A file that does not exist is a failure here, so scripts can test the exit status. If the
    // library logs no ERROR for it, RunChecked writes "failed".
    return FromResult(BmsFileCheckExist(call.debug, call.args[0]));
}

Outcome Delete(const Call &call) {
    return FromResult(BmsFileDelete(call.debug, call.args[0]));
}

Outcome ReadStr(const Call &call) {
    int len = 0;
    if (!ReadLength(call, &len)) {
        return Outcome::kBadUsage;
    }
    std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
    // As in Read, the extra zero byte is kept out of the length passed on, so PrintText finds an
    // end even when all len bytes are filled.
    if (!BmsFileReadStr(call.debug, call.args[0], buf.data(), len)) {
        return Outcome::kFailed;
    }
    PrintText(call, buf.data());
    return Outcome::kSucceeded;
}

Outcome ReadInt(const Call &call) {
    int value = 0;
    // The value is printed only after a true answer, so a failed read never shows the initial 0 as
    // if it came from the file.
    if (!BmsFileReadInt(call.debug, call.args[0], &value)) {
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

Outcome WriteStr(const Call &call) {
    return FromResult(BmsFileWriteStr(call.debug, call.args[0], call.args[1]));
}

Outcome WriteInt(const Call &call) {
    int value = 0;
    // Parsed before the write, so "12x" or a number outside int leaves FILE as it was.
    if (!IntArg(call, "N", call.args[1], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteInt(call.debug, call.args[0], value));
}

Outcome WriteStrInt(const Call &call) {
    int value = 0;
    // N is the third word here, after FILE and WORD, and is checked before the library gets any of
    // them.
    if (!IntArg(call, "N", call.args[2], &value)) {
        return Outcome::kBadUsage;
    }
    return FromResult(BmsFileWriteStrInt(call.debug, call.args[0], call.args[1], value));
}

Outcome WriteStrStr(const Call &call) {
    return FromResult(BmsFileWriteStrStr(call.debug, call.args[0], call.args[1], call.args[2]));
}

Outcome ReadType(const Call &call) {
    int value = 0;
    if (!BmsFileReadTypeInt(call.debug, call.args[0], call.args[1], &value)) {
        // A file that cannot be read or parsed has its ERROR line; no match has none.
        if (!ErrorLogged()) {
            // Without this line RunChecked would say just "failed", since a missing name is not
            // logged as an error.
            Note(call.command, "no line for %s in the first 256 bytes of %s", call.args[1],
                 call.args[0]);
        }
        return Outcome::kFailed;
    }
    printf("%d\n", value);
    return Outcome::kSucceeded;
}

// Prints FILE line by line through the stream functions, as a service reading a table would.
Outcome Cat(const Call &call) {
    FILE *stream = BmsFileOpenRoStream(call.debug, call.args[0]);
    if (stream == nullptr) {
        return Outcome::kFailed;
    }
    char line[256] = {};
    // The lines go out as they are read, so those before a read error stay on standard output
    // though the command then fails. fputs adds no newline of its own; the output has just those
    // the stream gave.
    while (BmsFileReadStream(call.debug, stream, line, sizeof(line)) != nullptr) {
        fputs(line, stdout);
    }
    // The stream gives null at the end and on an error alike; only the stream tells them apart.
    const bool failed = ferror(stream) != 0;
    // The error flag has to be read before this call, because the stream may not be used once it
    // is closed.
    BmsFileCloseStream(call.debug, stream);
    if (failed) {
        Note(call.command, "reading %s failed", call.args[0]);
        return Outcome::kFailed;
    }
    return Outcome::kSucceeded;
}

// A string literal, so it joins the literals after it at compile time. It ends in a newline so
// that the line of a further argument can follow directly.
#define FILE_ARG "FILE\tthe file; its path is made canonical first, so it must exist\n"

constexpr Command kCommands[] = {
    {"read", "[-n] FILE [LEN]", "print the text of the first LEN bytes (default 4096) of FILE",
     "BmsFileReadBuffer: one read(2) of LEN bytes from the start",
     FILE_ARG "LEN\t0 to 1048576 bytes (default 4096); the text ends at the first NUL\n"
              "-n\tprint the text as read: no newline added when it lacks one",
     nullptr, kNoNewline, 1, 2, Read},
    {"write", "FILE TEXT", "write TEXT at the start of FILE, in place",
     "BmsFileWriteBuffer: one write(2), no create, truncate or append",
     FILE_ARG "TEXT\tthe bytes written, no newline added", nullptr, 0, 2, 2, Write},
    {"size", "FILE", "print the size of FILE in bytes", "BmsFileGetSize", FILE_ARG,
     "0 with the size printed; 1 when the library logged an error (so an empty file and a\n"
     "missing one differ); 2 on bad usage",
     0, 1, 1, Size},
    {"exists", "FILE", "succeed when FILE resolves and exists", "BmsFileCheckExist", FILE_ARG,
     "0 when FILE exists, 1 when it does not, 2 on bad usage", 0, 1, 1, Exists},
    {"delete", "FILE", "remove FILE (for a link, its target)", "BmsFileDelete", FILE_ARG, nullptr,
     0, 1, 1, Delete},
    {"readstr", "[-n] FILE [LEN]", "print FILE's first LEN bytes (default 4096) as a string",
     "BmsFileReadStr",
     FILE_ARG "LEN\t0 to 1048576 bytes (default 4096); the text ends at the first NUL\n"
              "-n\tprint the text as read: no newline added when it lacks one",
     nullptr, kNoNewline, 1, 2, ReadStr},
    {"readint", "FILE", "print the int FILE holds (atoi of its first 32 bytes)", "BmsFileReadInt",
     FILE_ARG, nullptr, 0, 1, 1, ReadInt},
    {"writestr", "FILE TEXT", "write TEXT, no newline", "BmsFileWriteStr",
     FILE_ARG "TEXT\tthe characters written", nullptr, 0, 2, 2, WriteStr},
    {"writeint", "FILE N", "write the int N in decimal", "BmsFileWriteInt",
     FILE_ARG "N\ta whole number from -2147483648 to 2147483647", nullptr, 0, 2, 2, WriteInt},
    {"writestrint", "FILE WORD N", "write \"WORD N\" (31 characters at most)", "BmsFileWriteStrInt",
     FILE_ARG "WORD\tthe text before the space\n"
              "N\ta whole number from -2147483648 to 2147483647",
     nullptr, 0, 3, 3, WriteStrInt},
    {"writestrstr", "FILE W1 W2", "write \"W1 W2\" (31 characters at most)", "BmsFileWriteStrStr",
     FILE_ARG "W1\tthe text before the space\nW2\tthe text after it", nullptr, 0, 3, 3,
     WriteStrStr},
    {"readtype", "FILE NAME", "print the value of NAME in a file of \"name value\" lines",
     "BmsFileReadTypeInt",
     FILE_ARG "NAME\tthe name of the line, compared exactly, within the first 256 bytes",
     "0 with the value printed; 1 when no line has NAME, FILE cannot be read, or a line\n"
     "before the match is malformed; 2 on bad usage",
     0, 2, 2, ReadType},
    {"cat", "FILE", "print FILE line by line through a read-only stream",
     "BmsFileOpenRoStream, BmsFileReadStream until the end, BmsFileCloseStream", FILE_ARG, nullptr,
     0, 1, 1, Cat},
};

#undef FILE_ARG

}  // namespace

const CommandGroup kFileCommands = MakeGroup("files", kCommands);

}  // namespace bmsctl
