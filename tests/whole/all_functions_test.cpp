// One table over all 50 functions and the bad input each may be given: every pointer parameter
// null in turn, alone and together with the others, and numbers out of range (negative
// lengths, descriptors -1 and -2, zone numbers -1 and 1000, event numbers at the 32-bit edges).
// Each case runs with debug false and true and must give its documented result and exactly its
// documented lines, touch nothing of the caller's but what it documents, call the platform for
// nothing when an argument check fails, and leave no descriptor open.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <plovex.h>
#include <plovex_host.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cutils/properties_host.h>

#include <bms/bms.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/file_fixture.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/results.h"
#include "support/spool.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

// Builds a table of cases and runs each one twice, without and with debug. NullCases and
// NumberCases make the rows, and AllCases joins them for the parameterized test and for the
// coverage test at the end. In a run, Make prepares fresh Args, the case's call returns the
// library's result as text, Seen turns what the caller can observe into Outputs, and Release frees
// the arguments. The outcome is then compared with the case's Expected, which states just the
// differences from a call that changed nothing. Case names start with the function's name and an
// underscore, which the coverage test relies on.
constexpr char kFill = '#';
// Three bytes, so the starting offset 1 of the stream and the descriptor lies inside the content,
// and a read or a rewind would move it.
constexpr char kContent[] = "42\n";
// The size of the caller's buffer, and the length the calls are given.
constexpr size_t kBufSize = 16;
// Half of the buffer. The buffer is filled to its last byte and has no terminator, so a line that
// prints it has to stop at this length.
constexpr int kLen = 8;

// The valid argument behind every pointer parameter, and what the caller can see afterwards.
struct Args {
    std::string file;
    char buf[kBufSize];
    // Seen takes a field that still equals kUntouched as not written, so no case can expect a call
    // to store that very number.
    int fd = kUntouched;
    int value = kUntouched;
    pthread_t tid = static_cast<pthread_t>(kUntouched);
    FILE *stream = nullptr;
    int readable_fd = -1;  // a descriptor open on `file`
    void *obj = nullptr;   // an event object of the telemetry library
    // Three elements, matching the count 3 that the null rows pass along with them.
    int values[3] = {1, 2, 3};
    int report_len = kUntouched;  // the len a fill function was handed
};

// Adds nothing to the event, so a successful report counts one create, no setter and one send. The
// 0 it returns lets the report go on to the send. The data pointer is cast without a check, so a
// caller has to pass an Args.
int FillNothing(void *, void *data, int len) {
    static_cast<Args *>(data)->report_len = len;
    return 0;
}

// A valid function to hand to BmsThreadCreate. The table passes it just where tid is null, so the
// expected result is -1 and no thread starts.
void *Idle(void *) {
    return nullptr;
}

// What a call left that the caller can see, each as a word, so a mismatch reads plainly.
struct Outputs {
    // The defaults describe a call that changed nothing. A case sets the fields its call should
    // change and leaves the others, so an unexpected write to any of them fails the comparison.
    std::string fd = "untouched";
    std::string value = "untouched";
    std::string buf = "untouched";
    std::string tid = "untouched";
    std::string file = kContent;
    std::string report_len = "untouched";
    // Where the caller's stream and descriptor stand (both start at offset 1).
    std::string stream = "1";
    std::string offset = "1";
    // Calls into the telemetry library: create, setters, send.
    std::string telemetry = "create=0 set=0 send=0";
    // The event numbers the spool received.
    std::string spool = "";

    // A field added to Outputs has to be added here too, or a difference in it would go unnoticed,
    // and to PrintTo, or the failure message would not show it.
    bool operator==(const Outputs &o) const {
        return fd == o.fd && value == o.value && buf == o.buf && tid == o.tid && file == o.file &&
               report_len == o.report_len && stream == o.stream && offset == o.offset &&
               telemetry == o.telemetry && spool == o.spool;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outputs. The file's text goes through PrintToString, which shows a newline as an escape instead
// of breaking the line.
void PrintTo(const Outputs &o, std::ostream *os) {
    *os << "fd=" << o.fd << " value=" << o.value << " buf=" << o.buf << " tid=" << o.tid
        << " file=" << ::testing::PrintToString(o.file) << " report_len=" << o.report_len
        << " stream=" << o.stream << " offset=" << o.offset << " " << o.telemetry << " spool=["
        << o.spool << "]";
}

struct Expected {
    // The result as R or kNone spells it. Text lets one table hold functions that return a bool, a
    // number, a pointer or nothing.
    std::string result;
    LogLines lines;
    // Called with a default Outputs to change. Left out of the initializer, it changes nothing,
    // which is what a failed argument check should give.
    std::function<void(Outputs *)> outputs = [](Outputs *) {};
};

struct Case {
    std::string name;
    // Makes the library call on the given Args and returns its result as text. It must not close
    // the stream or the descriptor, or destroy the event object, since Seen and Release still use
    // them afterwards.
    std::function<std::string(Args &, bool debug)> call;
    // Runs after the call, when Release has already closed the stream and descriptor and destroyed
    // the object. It may use plain values such as the file's path, but not those handles. The Args
    // are passed in because the path is not known when the table is built.
    std::function<Expected(const Args &, bool debug)> expected;
    // Looks at the fixed device paths, so runs on the test bed only.
    bool on_device_paths = false;
};

// Without this, GoogleTest would print a case as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// --- Results and lines --------------------------------------------------------------------------

const std::string kNone = "none";

// The expected lines show a null string as the word (null), the way bionic and glibc print a null
// %s.
std::string OrNull(bool null, const std::string &text) {
    return null ? "(null)" : text;
}

// One line only with debug.
LogLines With(bool debug, LogLines always, const LogLine &debug_line) {
    // The list is taken by value, so the append changes a copy. The debug line goes last, because
    // the library logs the summary after the error that caused the failure.
    if (debug) {
        always.push_back(debug_line);
    }
    return always;
}

// --- Null pointers ------------------------------------------------------------------------------

// A function with pointer parameters: the call with the parameters marked in `nulls` null and
// the others valid, and what that must give.
using Nulls = std::vector<bool>;
struct NullRow {
    const char *function;
    // The position in this list is the index into Nulls that call and expected use, so the order
    // here and the indexes in the row have to agree. The names also become part of the test name,
    // where GoogleTest accepts letters, digits and underscores.
    std::vector<const char *> pointers;
    std::function<std::string(Args &, const Nulls &, bool)> call;
    std::function<Expected(const Args &, const Nulls &, bool)> expected;
};

template <typename T>
T *Or(bool null, T *pointer) {
    // Serves buffers, streams, event objects and the addresses of output fields. Strings take the
    // overload below.
    return null ? nullptr : pointer;
}
// The pointer is valid as long as the string is. A temporary such as std::string("text") lives to
// the end of the full expression, which covers the library call it is an argument of, so the
// result must not be stored for later use.
const char *Or(bool null, const std::string &text) {
    return null ? nullptr : text.c_str();
}

// The same result and line for any null among the pointers.
std::function<Expected(const Args &, const Nulls &, bool)> Always(std::string result,
                                                                  LogLines lines) {
    // Captures by copy, because result and lines are gone by the time the returned function runs.
    // It ignores which pointers are null and whether debug is set, so a row that uses it also
    // asserts that debug adds no line.
    return [=](const Args &, const Nulls &, bool) { return Expected{result, lines}; };
}

const std::vector<NullRow> &NullRows() {
    // Static, since the cases made by NullCases keep references to these rows and run long after
    // that function has returned.
    static const std::vector<NullRow> rows = {
        // File access.
        {"BmsFileReadBuffer", {"file", "buf"},
         [](Args &a, const Nulls &n, bool) {
             return R(BmsFileReadBuffer(Or(n[0], a.file), Or(n[1], a.buf), kLen));
         },
         Always("false", {FileError("file or buf is null\n")})},
        {"BmsFileWriteBuffer", {"file", "buf"},
         [](Args &a, const Nulls &n, bool) {
             return R(BmsFileWriteBuffer(Or(n[0], a.file), Or(n[1], a.buf), kLen));
         },
         Always("false", {FileError("file or buf is null\n")})},
        {"BmsFileGetSize", {"file"},
         [](Args &a, const Nulls &n, bool) { return R(BmsFileGetSize(Or(n[0], a.file))); },
         Always("0L", {FileError("file is null\n")})},
        {"BmsFileCheckExist", {"file"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileCheckExist(debug, Or(n[0], a.file)));
         },
         [](const Args &, const Nulls &, bool debug) {
             return Expected{"false", With(debug, {FileError("file is null\n")},
                                           FileInfo("check file (null) exist, ret=0\n"))};
         }},
        {"BmsFileDelete", {"file"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileDelete(debug, Or(n[0], a.file)));
         },
         [](const Args &, const Nulls &, bool debug) {
             return Expected{"false", With(debug, {FileError("file is null\n")},
                                           FileInfo("delete file (null), ret=0\n"))};
         }},
        {"BmsFileReadStr", {"file", "buf"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileReadStr(debug, Or(n[0], a.file), Or(n[1], a.buf), kLen));
         },
         [](const Args &a, const Nulls &n, bool debug) {
             // The summary shows at most len bytes of the caller's buffer, here all kFill.
             const std::string shown = n[1] ? "" : std::string(kLen, kFill);
             // Three forms come out of this. A null file with a valid buffer gives eight fill
             // characters and (null), a null buffer with a valid file gives an empty text and the
             // path, and both null give an empty text and (null).
             return Expected{"false", With(debug, {FileError("file or buf is null\n")},
                                           FileInfo("read str " + shown + " from file " +
                                                    OrNull(n[0], a.file) + ", ret=0\n"))};
         }},
        {"BmsFileReadInt", {"file", "value"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileReadInt(debug, Or(n[0], a.file), Or(n[1], &a.value)));
         },
         [](const Args &, const Nulls &n, bool debug) {
             // The value pointer is checked before the file. With both null this error stands
             // alone, and no summary follows even with debug.
             if (n[1]) {
                 return Expected{"false", {FileError("value is null\n")}};
             }
             // The failed read still stores 0.
             return Expected{"false",
                             With(debug, {FileError("file or buf is null\n")},
                                  FileInfo("read int 0 from file (null), ret=0\n")),
                             [](Outputs *o) { o->value = "0"; }};
         }},
        {"BmsFileWriteStr", {"file", "str"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileWriteStr(debug, Or(n[0], a.file), Or(n[1], std::string("text"))));
         },
         [](const Args &a, const Nulls &n, bool debug) {
             // The summary follows the error here and shows both arguments, so either of them, or
             // both, may read (null).
             return Expected{"false", With(debug, {FileError("file or buf is null\n")},
                                           FileInfo("write str " + OrNull(n[1], "text") +
                                                    " to file " + OrNull(n[0], a.file) +
                                                    ", ret=0\n"))};
         }},
        {"BmsFileWriteInt", {"file"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileWriteInt(debug, Or(n[0], a.file), 5));
         },
         [](const Args &, const Nulls &, bool debug) {
             return Expected{"false", With(debug, {FileError("file or buf is null\n")},
                                           FileInfo("write int 5 to file (null), ret=0\n"))};
         }},
        {"BmsFileWriteStrInt", {"file", "str"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(
                 BmsFileWriteStrInt(debug, Or(n[0], a.file), Or(n[1], std::string("word")), 5));
         },
         [](const Args &, const Nulls &n, bool debug) {
             // A null str ends the call before the file is looked at, so both null gives the same
             // single line as str alone.
             if (n[1]) {
                 return Expected{"false", {FileError("str is null\n")}};
             }
             return Expected{"false",
                             With(debug, {FileError("file or buf is null\n")},
                                  FileInfo("write strint word 5 to file (null), ret=0\n"))};
         }},
        {"BmsFileWriteStrStr", {"file", "str1", "str2"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileWriteStrStr(debug, Or(n[0], a.file), Or(n[1], std::string("a")),
                                         Or(n[2], std::string("b"))));
         },
         [](const Args &, const Nulls &n, bool debug) {
             // Of the seven null choices, six have str1 or str2 null and end here without a
             // summary. Just the one with the file alone null gets as far as the file error.
             if (n[1] || n[2]) {
                 return Expected{"false", {FileError("str is null\n")}};
             }
             return Expected{"false",
                             With(debug, {FileError("file or buf is null\n")},
                                  FileInfo("write strstr a b to file (null), ret=0\n"))};
         }},
        {"BmsFileReadTypeInt", {"file", "type", "value"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileReadTypeInt(debug, Or(n[0], a.file), Or(n[1], std::string("t")),
                                         Or(n[2], &a.value)));
         },
         [](const Args &, const Nulls &n, bool) {
             // A failed read ends the lookup without its summary.
             return Expected{"false", {FileError(n[1] || n[2] ? "type or value is null\n"
                                                              : "file or buf is null\n")}};
         }},
        {"BmsFileOpenRoStream", {"file"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsFileOpenRoStream(debug, Or(n[0], a.file)));
         },
         Always("null", {FileError("file or stream is null\n")})},
        {"BmsFileReadStream", {"stream", "buf"},
         [](Args &a, const Nulls &n, bool debug) {
             // With buf null and a valid stream, the stream must still stand at offset 1, so the
             // check has to come before any rewind or read.
             return R(BmsFileReadStream(debug, Or(n[0], a.stream), Or(n[1], a.buf), kLen));
         },
         Always("null", {FileError("stream or buf is null\n")})},
        {"BmsFileCloseStream", {"stream"},
         [](Args &a, const Nulls &n, bool debug) {
             // The one choice for this row is a null stream, so a.stream stays open for Release. A
             // null is accepted quietly, with no line in either mode.
             BmsFileCloseStream(debug, Or(n[0], a.stream));
             return kNone;
         },
         Always(kNone, {})},
        // Kernel handles.
        {"BmsIoctlOpen", {"file", "fd"},
         [](Args &a, const Nulls &n, bool debug) {
             // With file null and fd valid, the caller's fd must keep its old value: a failed
             // check does not store -1 in it.
             return R(BmsIoctlOpen(debug, Or(n[0], a.file), Or(n[1], &a.fd)));
         },
         Always("false", {Error("bms_ioctl", "file or fd is null\n")})},
        {"BmsPollOpen", {"file", "fd"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsPollOpen(debug, Or(n[0], a.file), Or(n[1], &a.fd)));
         },
         Always("false", {Error("bms_poll", "file or fd is null\n")})},
        {"BmsPollRead", {"buf"},
         [](Args &a, const Nulls &n, bool debug) {
             // The descriptor is valid, so the null buffer alone causes the failure, and the
             // unchanged offset shows that nothing was read.
             return R(BmsPollRead(debug, a.readable_fd, Or(n[0], a.buf), kLen));
         },
         Always("false", {Error("bms_poll", "fd is invalid or buf is null\n")})},
        {"BmsSocketOpen", {"fd"},
         [](Args &, const Nulls &, bool debug) { return R(BmsSocketOpen(debug, nullptr)); },
         Always("false", {Error("bms_socket", "fd is null\n")})},
        // Thermal zones.
        {"BmsTzGetTemp", {"temp"},
         [](Args &, const Nulls &, bool debug) { return R(BmsTzGetTemp(debug, 0, nullptr)); },
         Always("false", {FileError("value is null\n")})},
        {"BmsTzGetNo", {"type"},
         [](Args &, const Nulls &, bool debug) { return R(BmsTzGetNo(debug, nullptr)); },
         Always("-1", {Error("bms_tz", "type is null\n")})},
        // Properties.
        {"BmsPropertyGetValue", {"property", "value"},
         [](Args &a, const Nulls &n, bool) {
             // When the property is null and the buffer valid, the buffer has to stay untouched:
             // not even the default is copied into it.
             return R(BmsPropertyGetValue(Or(n[0], std::string("some.name")), Or(n[1], a.buf),
                                          kBufSize, "default"));
         },
         Always("false", {Error("bms_property", "property or value is null\n")})},
        {"BmsPropertySetValue", {"property", "value"},
         [](Args &, const Nulls &n, bool) {
             return R(BmsPropertySetValue(Or(n[0], std::string("some.name")),
                                          Or(n[1], std::string("v"))));
         },
         Always("false", {Error("bms_property", "property or value is null\n")})},
        // Telemetry.
        {"BmsBigDataWriteString", {"obj", "para", "value"},
         [](Args &a, const Nulls &n, bool debug) {
             // The object comes from the telemetry library directly, in Make. The expected set=0
             // shows that a null among the arguments is caught before a setter of that library is
             // reached.
             return R(BmsBigDataWriteString(debug, Or(n[0], a.obj), Or(n[1], std::string("p")),
                                            Or(n[2], std::string("v"))));
         },
         Always("false", {Error("bms_bigdata", "obj or para or value is null\n")})},
        {"BmsBigDataWriteInt", {"obj", "para"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsBigDataWriteInt(debug, Or(n[0], a.obj), Or(n[1], std::string("p")), 1));
         },
         Always("false", {Error("bms_bigdata", "obj or para is null\n")})},
        {"BmsBigDataWriteLong", {"obj", "para"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(
                 BmsBigDataWriteLong(debug, Or(n[0], a.obj), Or(n[1], std::string("p")), 1L));
         },
         Always("false", {Error("bms_bigdata", "obj or para is null\n")})},
        {"BmsBigDataWriteFloat", {"obj", "para"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(
                 BmsBigDataWriteFloat(debug, Or(n[0], a.obj), Or(n[1], std::string("p")), 1.f));
         },
         Always("false", {Error("bms_bigdata", "obj or para is null\n")})},
        {"BmsBigDataWriteArrayInt", {"obj", "para", "values"},
         [](Args &a, const Nulls &n, bool debug) {
             return R(BmsBigDataWriteArrayInt(debug, Or(n[0], a.obj), Or(n[1], std::string("p")),
                                              Or(n[2], a.values), 3));
         },
         Always("false", {Error("bms_bigdata", "obj or para or value is null\n")})},
        {"BmsBigDataSend", {"obj"},
         [](Args &, const Nulls &, bool debug) { return R(BmsBigDataSend(debug, nullptr)); },
         Always("false", {Error("bms_bigdata", "obj is null\n")})},
        {"BmsBigDataDestroy", {"obj"},
         [](Args &, const Nulls &, bool debug) {
             BmsBigDataDestroy(debug, nullptr);
             return kNone;
         },
         Always(kNone, {Error("bms_bigdata", "obj is null\n")})},
        {"BmsBigDataReport", {"cb", "data"},
         [](Args &a, const Nulls &n, bool debug) {
             // The expected create=0 means both pointers are checked before an event object is
             // made, so a refused report leaves nothing to destroy.
             return R(BmsBigDataReport(debug, 1, n[0] ? nullptr : FillNothing, Or(n[1], &a), 3));
         },
         Always("false", {Error("bms_bigdata", "cb or data is null\n")})},
        // Diagnostic records.
        {"BmsDmdWriteStr", {"str"},
         [](Args &, const Nulls &, bool debug) { return R(BmsDmdWriteStr(debug, nullptr)); },
         [](const Args &, const Nulls &, bool debug) {
             // The string goes through the file family's writer, which is why the error carries
             // that family's tag and wording. The null is reported ahead of any complaint about
             // the device path, so the row gives the same lines with or without a test bed.
             return Expected{"false", With(debug, {FileError("file or buf is null\n")},
                                           FileInfo("write str (null) to file /dev/vqr, ret=0\n"))};
         }},
        {"BmsDmdWriteInfo", {"name", "info"},
         [](Args &, const Nulls &n, bool debug) {
             return R(BmsDmdWriteInfo(debug, Or(n[0], std::string("name")), 7,
                                      Or(n[1], std::string("info"))));
         },
         Always("false", {Error("bms_dmd", "name or info is null\n")})},
        // Threads.
        {"BmsThreadPrintIds", {"s"},
         [](Args &, const Nulls &, bool) {
             BmsThreadPrintIds(nullptr);
             return kNone;
         },
         Always(kNone, {Error("bms_thread", "s is null\n")})},
        {"BmsThreadCreate", {"tid", "fn"},
         [](Args &a, const Nulls &n, bool) {
             return R(BmsThreadCreate(Or(n[0], &a.tid), n[1] ? nullptr : Idle));
         },
         Always("-1", {Error("bms_thread", "tid or fn is null\n")})},
    };
    return rows;
}

// Every non-empty choice of null pointers of every function.
std::vector<Case> NullCases() {
    std::vector<Case> cases;
    for (const NullRow &row : NullRows()) {
        const size_t count = row.pointers.size();
        // Each bit of the mask stands for one pointer, and starting at 1 leaves out the choice
        // with no null. Three pointers give masks 1 to 7. For BmsFileReadTypeInt, mask 5 has bits
        // 0 and 2 set, so file and value are null and the case is called
        // BmsFileReadTypeInt_Null_file_value.
        for (unsigned mask = 1; mask < (1u << count); ++mask) {
            Nulls nulls(count);
            std::string name = std::string(row.function) + "_Null";
            for (size_t i = 0; i < count; ++i) {
                nulls[i] = (mask >> i) & 1;
                if (nulls[i]) {
                    name += std::string("_") + row.pointers[i];
                }
            }
            // The row is held by reference, which works because the rows are static. The null
            // choice is held by copy, because it is a local of this loop turn.
            cases.push_back(
                {name, [&row, nulls](Args &a, bool debug) { return row.call(a, nulls, debug); },
                 [&row, nulls](const Args &a, bool debug) {
                     return row.expected(a, nulls, debug);
                 }});
        }
    }
    return cases;
}

// --- Numbers out of range -----------------------------------------------------------------------

std::vector<Case> NumberCases() {
    std::vector<Case> cases;
    // Takes its arguments by value and moves them into the case. The last one defaults to false
    // and is set just for the zone rows, which look at fixed device paths.
    const auto add = [&](std::string name, std::function<std::string(Args &, bool)> call,
                         std::function<Expected(const Args &, bool)> expected,
                         bool on_device_paths = false) {
        cases.push_back({std::move(name), std::move(call), std::move(expected), on_device_paths});
    };
    const auto always = [](
                            std::string result, LogLines lines,
                            std::function<void(Outputs *)> outputs = [](Outputs *) {}) {
        // The counterpart of Always for these cases, which have no null choice. It also takes the
        // outputs to expect, and the copies it captures outlive this function.
        return [=](const Args &, bool) { return Expected{result, lines, outputs}; };
    };
    const auto invalid_len = [](int len) { return "len " + std::to_string(len) + " is invalid\n"; };

    // INT_MIN goes along with -1 because it has no positive counterpart in an int: code that
    // negated a length or subtracted from it would overflow there.
    for (const int len : {-1, INT_MIN}) {
        // A minus sign is not allowed in a GoogleTest name, so the value is spelled out.
        const std::string n = len == -1 ? "Minus1" : "IntMin";
        add(
            "BmsFileReadBuffer_Len" + n,
            [len](Args &a, bool) { return R(BmsFileReadBuffer(a.file.c_str(), a.buf, len)); },
            always("false", {FileError(invalid_len(len))}));
        add(
            "BmsFileWriteBuffer_Len" + n,
            [len](Args &a, bool) { return R(BmsFileWriteBuffer(a.file.c_str(), a.buf, len)); },
            always("false", {FileError(invalid_len(len))}));
        add(
            "BmsFileReadStr_Len" + n,
            [len](Args &a, bool debug) {
                return R(BmsFileReadStr(debug, a.file.c_str(), a.buf, len));
            },
            [=](const Args &a, bool debug) {
                // The text between "str" and "from" is empty although the buffer is full of fill
                // characters: with a negative length the summary shows none of the caller's bytes.
                return Expected{"false",
                                With(debug, {FileError(invalid_len(len))},
                                     FileInfo("read str  from file " + a.file + ", ret=0\n"))};
            });
        add(
            "BmsPollRead_Len" + n,
            [len](Args &a, bool debug) { return R(BmsPollRead(debug, a.readable_fd, a.buf, len)); },
            always("false", {Error("bms_poll", invalid_len(len))}));
    }
    // Zero is refused here as well as the negative lengths. The stream is valid and must still
    // stand at offset 1 after the refusal.
    for (const int len : {0, -1, INT_MIN}) {
        add(
            "BmsFileReadStream_Len" + std::string(len == 0    ? "0"
                                                  : len == -1 ? "Minus1"
                                                              : "IntMin"),
            [len](Args &a, bool debug) {
                return R(BmsFileReadStream(debug, a.stream, a.buf, len));
            },
            always("null", {FileError(invalid_len(len))}));
    }

    // Closes that leave a negative descriptor alone (ioctl) or hand any but -1 to close(2),
    // whose failure is ignored (socket): no error, the summary with debug. The flag setters fail
    // at the platform call.
    struct QuietClose {
        const char *name;
        void (*close)(bool, int);
        const char *tag;
        const char *summary;
    };
    // The summary is the text up to the number. The loop below appends the descriptor and a
    // newline, giving for example "close ioctl fd -1".
    const QuietClose quiet_closes[] = {
        {"BmsIoctlClose", BmsIoctlClose, "bms_ioctl", "close ioctl fd "},
        {"BmsSocketClose", BmsSocketClose, "bms_socket", "close socket fd "},
    };
    struct Flag {
        const char *name;
        bool (*set)(bool, int);
        const char *failure;
    };
    const Flag flags[] = {
        {"BmsSocketSetCloseOnExec", BmsSocketSetCloseOnExec, "set socket close-on-exec failed\n"},
        {"BmsSocketSetNonblock", BmsSocketSetNonblock, "set socket nonblock failed\n"},
    };
    // With -2 next to -1, a check that compares with -1 alone is told apart from one that refuses
    // any negative number.
    for (const int fd : {-1, -2}) {
        const std::string n = fd == -1 ? "_FdMinus1" : "_FdMinus2";
        const std::string text = std::to_string(fd);
        for (const QuietClose &q : quiet_closes) {
            // Both functions capture by copy. The arrays and the loop variables are locals of
            // NumberCases, and the cases run after it has returned.
            add(
                q.name + n,
                [fd, q](Args &, bool debug) {
                    q.close(debug, fd);
                    return kNone;
                },
                [=](const Args &, bool debug) {
                    // Without debug the list stays empty: closing a negative descriptor is not
                    // reported as an error.
                    return Expected{kNone, With(debug, {}, Info(q.tag, q.summary + text + "\n"))};
                });
        }
        for (const Flag &flag : flags) {
            add(
                flag.name + n, [fd, flag](Args &, bool debug) { return R(flag.set(debug, fd)); },
                always("false", {Error("bms_socket", flag.failure)}));
        }
        // The buffer is valid here, so the descriptor accounts for the message, which covers both
        // arguments in one wording.
        add(
            "BmsPollRead" + n,
            [fd](Args &a, bool debug) { return R(BmsPollRead(debug, fd, a.buf, kLen)); },
            always("false", {Error("bms_poll", "fd is invalid or buf is null\n")}));
        add(
            "BmsPollClose" + n,
            [fd](Args &, bool debug) {
                BmsPollClose(debug, fd);
                return kNone;
            },
            always(kNone, {Error("bms_poll", "fd is invalid\n")}));
    }

    // Zones that cannot exist: the path is made and fails to resolve, and 0 is stored. Looked
    // up on the empty test bed only, never in the machine's own /sys.
    for (const int tzn : {-1, 1000, INT_MIN}) {
        const std::string zone =
            "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(tzn) + "/temp";
        add(
            "BmsTzGetTemp_Zone" + std::string(tzn == -1     ? "Minus1"
                                              : tzn == 1000 ? "1000"
                                                            : "IntMin"),
            [tzn](Args &a, bool debug) { return R(BmsTzGetTemp(debug, tzn, &a.value)); },
            [zone](const Args &, bool debug) {
                // Even without debug the error names the full path, so the number must reach it
                // with its sign, as in thermal_zone-1. The 0 is stored although nothing was read,
                // so the caller's old value does not survive a failure.
                return Expected{"false",
                                With(debug, {FileError("file " + zone + " is invalid\n")},
                                     FileInfo("read int 0 from file " + zone + ", ret=0\n")),
                                [](Outputs *o) { o->value = "0"; }};
            },
            true);
    }

    // Event numbers at the 32-bit edges: the object is made for the low 32 bits, and the lines
    // print the number whole. Each object is sent (without debug) to show its number.
    struct EventEdge {
        const char *name;
        long event;
        // The low 32 bits of event. For example, 2^32 + 1 leaves 1, -1 has all bits set and leaves
        // 4294967295, and LONG_MIN has just its top bit set and leaves 0. The table needs a 64-bit
        // long for these values.
        uint32_t number;
    };
    const EventEdge edges[] = {
        {"Zero", 0, 0},
        {"Uint32Max", 4294967295L, 4294967295u},
        {"TwoTo32", 1L << 32, 0},
        {"TwoTo32Plus1", (1L << 32) + 1, 1},
        {"Minus1", -1, 4294967295u},
        {"IntMin", INT_MIN, 2147483648u},
        {"LongMin", LONG_MIN, 0},
        {"LongMax", LONG_MAX, 4294967295u},
    };
    for (const EventEdge &edge : edges) {
        // Two texts from one edge: the log lines are expected to carry this one, and the spool the
        // shortened number.
        const std::string event = std::to_string(edge.event);
        const std::string number = std::to_string(edge.number);
        add(
            std::string("BmsBigDataCreate_Event") + edge.name,
            [edge](Args &, bool debug) {
                void *obj = BmsBigDataCreate(debug, edge.event);
                // The object is sent and destroyed through the telemetry library itself, so no
                // further line of the tested library mixes with the one from the create.
                // Destroying it also brings the count of live objects back to what TearDown
                // expects.
                if (obj != nullptr) {
                    plovex_send_event(obj);
                    plovex_destroy_eventobj(obj);
                }
                return R(obj);
            },
            [=](const Args &, bool debug) {
                return Expected{
                    "non-null",
                    With(debug, {},
                         Info("bms_bigdata", "plovex create succ, event=" + event + "\n")),
                    [=](Outputs *o) {
                        o->telemetry = "create=1 set=0 send=1";
                        o->spool = number;
                    }};
            });
        add(
            std::string("BmsBigDataReport_Event") + edge.name,
            [edge](Args &a, bool debug) {
                return R(BmsBigDataReport(debug, edge.event, FillNothing, &a, INT_MIN));
            },
            [=](const Args &, bool debug) {
                LogLines lines;
                if (debug) {
                    // A report logs its three steps in this order, and without debug a successful
                    // one logs nothing.
                    lines = {Info("bms_bigdata", "plovex create succ, event=" + event + "\n"),
                             Info("bms_bigdata", "plovex send 1 packets succ\n"),
                             Info("bms_bigdata", "plovex destroy succ\n")};
                }
                // len is handed to the fill function untouched, INT_MIN included.
                return Expected{"true", lines, [=](Outputs *o) {
                                    // The set count is 0 because FillNothing adds no value; the
                                    // event is sent all the same.
                                    o->telemetry = "create=1 set=0 send=1";
                                    o->spool = number;
                                    o->report_len = std::to_string(INT_MIN);
                                }};
            });
    }

    // Numbers a setter takes whole, at their edges; a float that is not finite is refused by
    // the telemetry library.
    add(
        "BmsBigDataWriteInt_IntMin",
        [](Args &a, bool debug) { return R(BmsBigDataWriteInt(debug, a.obj, "v", INT_MIN)); },
        [](const Args &, bool debug) {
            // The create count is 0 although an object is in use: Make creates it before it resets
            // the counters.
            return Expected{"true",
                            With(debug, {},
                                 Info("bms_bigdata", "plovex write succ, int v:" +
                                                         std::to_string(INT_MIN) + "\n")),
                            [](Outputs *o) { o->telemetry = "create=0 set=1 send=0"; }};
        });
    add(
        "BmsBigDataWriteLong_LongMin",
        [](Args &a, bool debug) { return R(BmsBigDataWriteLong(debug, a.obj, "v", LONG_MIN)); },
        [](const Args &, bool debug) {
            return Expected{"true",
                            With(debug, {},
                                 Info("bms_bigdata", "plovex write succ, long v:" +
                                                         std::to_string(LONG_MIN) + "\n")),
                            [](Outputs *o) { o->telemetry = "create=0 set=1 send=0"; }};
        });
    for (const float value : {NAN, INFINITY, -INFINITY}) {
        // NaN has to be tested first. A comparison with it is false, so it would otherwise end up
        // as "-inf".
        const std::string text = isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        add(
            "BmsBigDataWriteFloat_" + std::string(isnan(value) ? "NaN"
                                                  : value > 0  ? "Inf"
                                                               : "MinusInf"),
            [value](Args &a, bool debug) {
                // The expected set=1 shows that the value is passed on and refused there, unlike a
                // null argument, which stops before the setter.
                return R(BmsBigDataWriteFloat(debug, a.obj, "t", value));
            },
            always("false", {Error("bms_bigdata", "plovex write failed, float t:" + text + "\n")},
                   [](Outputs *o) { o->telemetry = "create=0 set=1 send=0"; }));
    }
    // The pointers are checked before the count.
    add(
        "BmsBigDataWriteArrayInt_NullValuesCount0",
        [](Args &a, bool debug) {
            return R(BmsBigDataWriteArrayInt(debug, a.obj, "cells", nullptr, 0));
        },
        always("false", {Error("bms_bigdata", "obj or para or value is null\n")}));
    // A count below 1 appends nothing, with no line.
    for (const int count : {0, -1, INT_MIN}) {
        add(
            "BmsBigDataWriteArrayInt_Count" + std::string(count == 0    ? "0"
                                                          : count == -1 ? "Minus1"
                                                                        : "IntMin"),
            [count](Args &a, bool debug) {
                // The result is true while the default outputs still demand set=0, so the call
                // succeeds without reaching the telemetry library.
                return R(BmsBigDataWriteArrayInt(debug, a.obj, "cells", a.values, count));
            },
            always("true", {}));
    }

    add(
        "BmsFileWriteInt_IntMin",
        [](Args &a, bool debug) { return R(BmsFileWriteInt(debug, a.file.c_str(), INT_MIN)); },
        [](const Args &a, bool debug) {
            // The file ends up holding the eleven characters -2147483648 and nothing else: the old
            // content is gone and no newline is added.
            return Expected{"true",
                            With(debug, {},
                                 FileInfo("write int " + std::to_string(INT_MIN) + " to file " +
                                          a.file + ", ret=1\n")),
                            [](Outputs *o) { o->file = std::to_string(INT_MIN); }};
        });
    add(
        "BmsPropertyGetValue_Len0",
        [](Args &a, bool) { return R(BmsPropertyGetValue("some.name", a.buf, 0, "default")); },
        always("false", {}));

    // The queries on an empty store: every one false, with no line.
    const std::pair<const char *, bool (*)()> queries[] = {
        {"BmsPropertyIsNormalMode", BmsPropertyIsNormalMode},
        {"BmsPropertyIsFactoryMode", BmsPropertyIsFactoryMode},
        {"BmsPropertyIsChargerMode", BmsPropertyIsChargerMode},
        {"BmsPropertyIsRecoveryMode", BmsPropertyIsRecoveryMode},
        {"BmsPropertyIsRootMode", BmsPropertyIsRootMode},
        {"BmsPropertyIsCommercialVersion", BmsPropertyIsCommercialVersion},
        {"BmsPropertyIsDemoVersion", BmsPropertyIsDemoVersion},
        {"BmsPropertyIsDeviceUnLocked", BmsPropertyIsDeviceUnLocked},
    };
    // The store is empty because SetUp unsets its environment variable and resets the property
    // host before a case runs.
    for (const auto &query : queries) {
        add(
            std::string(query.first) + "_Unset",
            [query](Args &, bool) { return R(query.second()); }, always("false", {}));
    }

    // Joining oneself is refused by the platform, and the error comes back as it is.
    add(
        "BmsThreadJoin_Self", [](Args &, bool) { return R(BmsThreadJoin(pthread_self())); },
        always(std::to_string(EDEADLK), {}));
    return cases;
}

std::vector<Case> AllCases() {
    // Builds the table anew on each call. The test instantiation and the coverage test both use
    // it, so what is counted as covered is what runs.
    std::vector<Case> cases = NullCases();
    for (Case &c : NumberCases()) {
        cases.push_back(std::move(c));
    }
    return cases;
}

// --- The test -----------------------------------------------------------------------------------

class AllFunctionsTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Every row on an empty /sys and /dev: no zone, no diagnostic device. Where the machine
        // gives no test bed, the rows that would look at the machine's own are skipped.
        if (!bed_.ok() && GetParam().on_device_paths) {
            // Returns from SetUp at once, so the baselines below are not taken in a skipped case.
            GTEST_SKIP() << bed_.why();
        }
        spool_env_.Set(spool_);
        store_env_.Unset();
        property_host_reset();
        // Taken after the fixture's members exist, so descriptors they hold belong to the baseline
        // and do not count as leaks.
        fds_before_ = OpenFds();
        live_before_ = plovex_host_live_objects();
    }
    void TearDown() override {
        // TearDown also runs after a skip, and then there is no baseline to compare with.
        if (IsSkipped()) {
            return;
        }
        // By now the test body has released its arguments, so a descriptor beyond the baseline was
        // left by a library call.
        const std::vector<int> fds = OpenFds();
        EXPECT_EQ(fds, fds_before_) << "a descriptor was left open: " << DescribeFds(fds);
        EXPECT_EQ(plovex_host_live_objects(), live_before_) << "an event object was not destroyed";
    }

    // Fresh valid arguments: a file with known content, a filled buffer, an open stream and
    // descriptor on the file, an event object; made without a line of the library.
    Args Make() {
        Args a;
        a.file = dir_.Join("file");
        // Rewritten for each run, so the run with debug does not see what the run without it
        // wrote.
        WriteFile(a.file, kContent);
        memset(a.buf, kFill, sizeof(a.buf));
        // The stream and the descriptor come from separate opens, so each has its own offset and
        // moving one does not hide a move of the other.
        a.stream = fopen(a.file.c_str(), "r");
        a.readable_fd = open(a.file.c_str(), O_RDONLY | O_CLOEXEC);
        a.obj = plovex_create_eventobj(1);
        // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions can be used just in
        // functions that return void.
        EXPECT_TRUE(a.stream != nullptr && a.readable_fd >= 0 && a.obj != nullptr);
        // Not at 0, so that a rewind or a read shows.
        EXPECT_EQ(fseek(a.stream, 1, SEEK_SET), 0);
        EXPECT_EQ(lseek(a.readable_fd, 1, SEEK_SET), 1);
        // Removes the events of an earlier run, so that Seen finds those of the current call. The
        // counters are reset after the object above is created, or that create would be counted as
        // the call's own.
        unlink(spool_.c_str());
        plovex_host_reset();
        return a;
    }

    // Has to run before Release, because it asks the open stream and descriptor for their
    // positions. Fields that did not change keep the default words of Outputs.
    Outputs Seen(const Args &a) const {
        Outputs o;
        if (a.fd != kUntouched) {
            o.fd = std::to_string(a.fd);
        }
        if (a.value != kUntouched) {
            o.value = std::to_string(a.value);
        }
        // Compares all 16 bytes by explicit length, so a zero byte counts as a change and a write
        // past the given length of 8 shows as well.
        if (std::string(a.buf, sizeof(a.buf)) != std::string(sizeof(a.buf), kFill)) {
            o.buf = "written";
        }
        if (a.tid != static_cast<pthread_t>(kUntouched)) {
            o.tid = "written";
        }
        // Reads the whole file again through its path, so content, length and a missing final
        // newline all take part in the comparison.
        o.file = ReadFile(a.file);
        if (a.report_len != kUntouched) {
            o.report_len = std::to_string(a.report_len);
        }
        o.stream = std::to_string(ftell(a.stream));
        // A seek by 0 from the current place returns the offset without moving it.
        o.offset = std::to_string(lseek(a.readable_fd, 0, SEEK_CUR));
        // The four kinds of setter are added up, so a case states how many setters were called but
        // not which ones.
        o.telemetry = "create=" + std::to_string(plovex_host_calls(PLOVEX_HOST_CREATE)) + " set=" +
                      std::to_string(plovex_host_calls(PLOVEX_HOST_SET_STRING) +
                                     plovex_host_calls(PLOVEX_HOST_SET_INTEGER) +
                                     plovex_host_calls(PLOVEX_HOST_SET_FLOAT) +
                                     plovex_host_calls(PLOVEX_HOST_FILL_ARRAY)) +
                      " send=" + std::to_string(plovex_host_calls(PLOVEX_HOST_SEND));
        for (const SpoolEvent &event : ReadSpool(spool_).events) {
            // Numbers are separated by a space, so a second event sent by mistake would turn "1"
            // into "1 1".
            o.spool += (o.spool.empty() ? "" : " ") + std::to_string(event.number);
        }
        return o;
    }

    static void Release(Args *a) {
        // Guards against a failed open in Make, since fclose on a null pointer is undefined.
        if (a->stream != nullptr) {
            fclose(a->stream);
        }
        // Closes what Make opened and leaves a.fd alone, so a descriptor that a call stored there
        // is still open when TearDown compares.
        close(a->readable_fd);
        plovex_destroy_eventobj(a->obj);
    }

    Testbed bed_;
    TempDir dir_;
    // Initialized from dir_, so it has to stay declared after it: members are constructed in the
    // order of their declaration.
    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
    ScopedEnv store_env_{PROPERTY_HOST_FILE_ENV};
    LogCapture log_;
    std::vector<int> fds_before_;
    long live_before_ = 0;
};

TEST_P(AllFunctionsTest, GivesItsDocumentedFailureAndExactlyItsLines) {
    const Case &c = GetParam();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug true" : "debug false");
        Args a = Make();
        // Drops whatever was logged before the call, so the lines compared are those of the call.
        log_.Take();
        const std::string result = c.call(a, debug);
        // Taken directly after the call, before Seen and Release do any work of their own.
        const LogLines lines = log_.Take();
        const Outputs seen = Seen(a);
        Release(&a);

        const Expected want = c.expected(a, debug);
        // Starts as an unchanged state, to which the case applies its differences. The full
        // comparison below then also catches changes the case did not announce.
        Outputs want_outputs;
        want.outputs(&want_outputs);
        EXPECT_EQ(result, want.result);
        EXPECT_EQ(lines, want.lines);
        EXPECT_EQ(seen, want_outputs);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AllFunctionsTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             // GoogleTest requires names to be unique within the suite, so two
                             // rows must not end up with the same name.
                             return param.param.name;
                         });

// The table reaches every exported function, and no other.
TEST(AllFunctionsTable, CoversEveryFunction) {
    std::vector<std::string> covered;
    for (const Case &c : AllCases()) {
        // Cuts at the first underscore: BmsTzGetTemp_ZoneMinus1 and BmsTzGetTemp_Null_temp both
        // give BmsTzGetTemp.
        const std::string function = c.name.substr(0, c.name.find('_'));
        // Drops repeats that stand next to each other. Functions that appear in both parts of the
        // table come up again later, and the sort and unique below remove those.
        if (covered.empty() || covered.back() != function) {
            covered.push_back(function);
        }
    }
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    // The exported functions, as the version script lists them.
    std::vector<std::string> exported;
    std::istringstream script(ReadFile(BMS_VERSION_SCRIPT));
    for (std::string line; std::getline(script, line);) {
        // Takes the text from "Bms" up to the semicolon, one name per line, so "    BmsTzGetNo;"
        // gives BmsTzGetNo. A line without "Bms" or without a semicolon after it is passed over.
        const size_t start = line.find("Bms");
        const size_t end = line.find(';', start);
        if (start != std::string::npos && end != std::string::npos) {
            exported.push_back(line.substr(start, end - start));
        }
    }
    std::sort(exported.begin(), exported.end());
    // The list is not freed of duplicates, so a name entered twice in the script shows here.
    // Exporting a new function means raising this number and adding a row to the table.
    EXPECT_EQ(exported.size(), 50u);
    // Both lists are sorted, so their order in the script and in the table does not matter. A
    // difference either way fails: a function without a case, or a case name that matches no
    // exported function.
    EXPECT_EQ(covered, exported);
}

}  // namespace
}  // namespace bms::test
