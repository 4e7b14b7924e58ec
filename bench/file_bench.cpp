// The file calls against the same required steps written by hand, and against the ways a
// developer would write them instead, on paths of 3, 6 and 10 components and one through a
// symbolic link.
#include <android/log.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <bms/file.h>
#include <safestr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench.h"

namespace bms::bench {
namespace {

// kText must spell kValue: the scratch files start out holding kText, the write rows put either
// one into them, and the read rows fail on anything but kValue. As both are the same number, the
// rows can run in any order on the same files.
constexpr int kValue = 42;
constexpr char kText[] = "42";
// What BmsFileReadInt reads; BmsFileReadStr is given the same length.
constexpr int kReadChars = 32;

// The scratch files, removed when the program ends.
struct Scratch {
    // Both stay empty until MakePaths has made the directory; top_file lies beside dir, not in it,
    // so it has to be removed separately.
    std::string dir;
    std::string top_file;
    ~Scratch() {
        // The overloads taking an error code report a failed removal through it, so a file already
        // gone does not throw out of the destructor.
        std::error_code ignored;
        if (!dir.empty()) {
            std::filesystem::remove_all(dir, ignored);
        }
        if (!top_file.empty()) {
            std::filesystem::remove(top_file, ignored);
        }
    }
};
Scratch g_scratch;

struct BenchPath {
    std::string label;
    std::string path;
};

// Counts the characters that start a component, those that are no slash and stand first or after
// one: "/dev/shm" gives 2, and doubled or trailing slashes add nothing.
int Components(const std::string &path) {
    int count = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) {
            ++count;
        }
    }
    return count;
}

void MakeFile(const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The file holds the three bytes "42\n". The write rows replace the first two in place, so the
    // newline stays and the content is the same after each write.
    std::ofstream(path) << kText << "\n";
}

// A file at exactly `components` components: directly in the tmpfs directory when it is that
// shallow, else under the scratch directory with as many levels as it takes.
std::string PathOf(const std::string &base, int components) {
    // What is left for directories below `base` once the file's own name is taken off. With
    // "/dev/shm" (2 components), 3 gives 0 and so the top file, 6 gives 3, and 10 gives 7.
    const int levels = components - Components(base) - 1;
    if (levels <= 0) {
        return g_scratch.top_file;
    }
    std::string path = g_scratch.dir;
    // Starts at 1 because the scratch directory is itself the first level. Three levels add "/a"
    // and "/b", giving /dev/shm/<scratch>/a/b/value, which is 6 components.
    for (int level = 1; level < levels; ++level) {
        path += "/";
        path += static_cast<char>('a' + level - 1);
    }
    return path + "/value";
}

// Creates the scratch directory and the files in it, and must run before anything else uses
// g_scratch. The order of the result matters: RegisterFileRows takes the entry at index 1 as the
// 6-component path.
std::vector<BenchPath> MakePaths(const std::string &base) {
    std::string dir = base + "/bms-bench-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so `dir` holds the real name from here
    // on.
    if (mkdtemp(dir.data()) == nullptr) {
        perror("mkdtemp");
        exit(1);
    }
    g_scratch.dir = dir;
    g_scratch.top_file = dir + ".value";
    std::vector<BenchPath> paths;
    for (const int components : {3, 6, 10}) {
        const std::string path = PathOf(base, components);
        MakeFile(path);
        // The label counts the path that was made, not the depth asked for. They differ when
        // `base` is deep: under a base of 4 components, a request for 3 falls back to the top
        // file, which has 5.
        paths.push_back({std::to_string(Components(path)) + " components", path});
    }
    // The 6-component path again, with its first directory below the scratch one reached
    // through a link.
    std::string linked = PathOf(base, 6);
    // Holds only if the path has a lettered level to go through. Under a base of 4 components the
    // 6-component file lies directly in the scratch directory, so no link row is added.
    if (linked.compare(0, dir.size() + 3, dir + "/a/") == 0) {
        // The target is relative, so it is resolved from the directory that holds the link and
        // leads to the "a" beside it.
        std::filesystem::create_directory_symlink("a", dir + "/link");
        // Swaps the two characters "/a" for "/link": dir/a/b/value becomes dir/link/b/value. The
        // number of components as written stays the same, and realpath has to follow the link to
        // reach the same file.
        linked.replace(dir.size(), 2, "/link");
        paths.push_back(
            {std::to_string(Components(linked)) + " components, one a symbolic link", linked});
    }
    return paths;
}

// The hand-written steps: `realpath` when `canonical`, open with `flags`, `transfer(fd)`,
// close. False where the library would fail.
template <typename Transfer>
bool ByHand(const char *path, bool canonical, int flags, Transfer transfer) {
    // Filled only when `canonical`; realpath needs room for PATH_MAX bytes in a buffer the caller
    // supplies.
    char resolved[PATH_MAX];
    if (canonical && realpath(path, resolved) == nullptr) {
        return false;
    }
    const int fd = open(canonical ? resolved : path, flags);
    if (fd < 0) {
        return false;
    }
    // The result is kept until the descriptor is closed, so a failed transfer does not leak it.
    // Zero bytes or a short count still pass; only a negative count is a failure.
    const ssize_t count = transfer(fd);
    close(fd);
    return count >= 0;
}

// read adds no terminator, so callers pass a zeroed buffer with at least one byte more than `len`.
bool ReadResolved(const char *path, bool canonical, char *buf, int len) {
    return ByHand(path, canonical, O_RDONLY,
                  [=](int fd) { return read(fd, buf, static_cast<size_t>(len)); });
}

// Opened without O_TRUNC or O_CREAT: the file must exist already, and the text overwrites it from
// its start.
bool WriteResolved(const char *path, bool canonical, const char *text, size_t length) {
    return ByHand(path, canonical, O_WRONLY, [=](int fd) { return write(fd, text, length); });
}

bool ReadInt(const char *path, bool canonical) {
    char text[kReadChars + 1] = {};
    const bool ok = ReadResolved(path, canonical, text, kReadChars);
    // atoi stops at the newline, so "42\n" gives 42; after a failed read the zeroed text gives 0.
    int value = atoi(text);
    benchmark::DoNotOptimize(value);
    return ok && value == kValue;
}

bool WriteInt(const char *path, bool canonical) {
    char text[kReadChars + 1] = {};
    // The formatting is part of the timed work, since the library's call is handed an int as well.
    const int length = snprintf(text, sizeof(text), "%d", kValue);
    return length > 0 && WriteResolved(path, canonical, text, static_cast<size_t>(length));
}

// The stdio and iostream ways, each with realpath first.
template <typename Use>
bool WithStdio(const char *path, const char *mode, Use use) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        return false;
    }
    FILE *stream = fopen(resolved, mode);
    if (stream == nullptr) {
        return false;
    }
    const bool ok = use(stream);
    // fclose comes first in the condition so that the stream is closed even when `use` failed. Its
    // result counts because buffered output may reach the file only here.
    return fclose(stream) == 0 && ok;
}

// Callers name Stream and let Use be deduced. The destructor closes the stream and reports
// nothing, so a `use` that writes has to flush and check the state itself.
template <typename Stream, typename Use>
bool WithStream(const char *path, std::ios::openmode mode, Use use) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        return false;
    }
    Stream stream(resolved, mode);
    return stream.is_open() && use(stream);
}

bool WholeFile(const char *path, std::string *content) {
    return WithStream<std::ifstream>(path, std::ios::in, [&](std::ifstream &in) {
        // Stream buffer iterators skip no whitespace, so the newline is kept and the content
        // becomes "42\n".
        content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    });
}

void ReadIntRows(const BenchPath &at) {
    const char *path = at.path.c_str();
    // At 1.03, a floor of 2000 ns would allow the library row 2060 ns.
    AddGroup("BmsFileReadInt, " + at.label + ": " + at.path, 1.03);
    AddRow("BmsFileReadInt, debug false", Role::kLibrary, [path] {
        int value = 0;
        // Comparing the value makes a call that succeeds with the wrong number end the row with an
        // error instead of a time.
        return BmsFileReadInt(false, path, &value) && value == kValue;
    });
    AddRow("floor: realpath, open, read, close, atoi", Role::kFloor,
           [path] { return ReadInt(path, true); });
    AddRow("bare: open, read, close, atoi (no canonical path)", Role::kReference,
           [path] { return ReadInt(path, false); });
    AddRow("realpath, fopen, fgets, fclose, atoi", Role::kCanonical, [path] {
        return WithStdio(path, "r", [](FILE *stream) {
            char text[kReadChars + 1] = {};
            return fgets(text, sizeof(text), stream) != nullptr && atoi(text) == kValue;
        });
    });
    AddRow("realpath, std::ifstream >> int", Role::kCanonical, [path] {
        return WithStream<std::ifstream>(path, std::ios::in, [](std::ifstream &in) {
            int value = 0;
            return static_cast<bool>(in >> value) && value == kValue;
        });
    });
    AddRow("realpath, whole file into std::string, strtol", Role::kCanonical, [path] {
        std::string content;
        return WholeFile(path, &content) && strtol(content.c_str(), nullptr, 10) == kValue;
    });
}

// Unlike the int rows, these check only that a read succeeded, not what text came back.
void ReadStrRows(const BenchPath &at) {
    const char *path = at.path.c_str();
    AddGroup("BmsFileReadStr, " + at.label + ": " + at.path, 1.03);
    AddRow("BmsFileReadStr, debug false", Role::kLibrary, [path] {
        char text[kReadChars + 1] = {};
        return BmsFileReadStr(false, path, text, kReadChars);
    });
    AddRow("floor: realpath, open, read, close", Role::kFloor, [path] {
        char text[kReadChars + 1] = {};
        return ReadResolved(path, true, text, kReadChars);
    });
    AddRow("bare: open, read, close (no canonical path)", Role::kReference, [path] {
        char text[kReadChars + 1] = {};
        return ReadResolved(path, false, text, kReadChars);
    });
    AddRow("realpath, fopen, fgets, fclose", Role::kCanonical, [path] {
        return WithStdio(path, "r", [](FILE *stream) {
            char text[kReadChars + 1] = {};
            return fgets(text, sizeof(text), stream) != nullptr;
        });
    });
    AddRow("realpath, std::ifstream, std::getline", Role::kCanonical, [path] {
        return WithStream<std::ifstream>(path, std::ios::in, [](std::ifstream &in) {
            std::string line;
            return static_cast<bool>(std::getline(in, line));
        });
    });
    AddRow("realpath, whole file into std::string, copied out", Role::kCanonical, [path] {
        std::string content;
        char text[kReadChars + 1] = {};
        // copy adds no terminator and returns how many characters it copied, here 3; a result of 0
        // would mean an empty file.
        return WholeFile(path, &content) && content.copy(text, static_cast<size_t>(kReadChars)) > 0;
    });
}

void WriteIntRows(const BenchPath &at) {
    const char *path = at.path.c_str();
    AddGroup("BmsFileWriteInt, " + at.label + ": " + at.path, 1.03);
    AddRow("BmsFileWriteInt, debug false", Role::kLibrary,
           [path] { return BmsFileWriteInt(false, path, kValue); });
    AddRow("floor: snprintf, realpath, open, write, close", Role::kFloor,
           [path] { return WriteInt(path, true); });
    AddRow("bare: snprintf, open, write, close (no canonical path)", Role::kReference,
           [path] { return WriteInt(path, false); });
    // "r+" neither creates nor truncates, which matches the floor's plain O_WRONLY; "w" would add
    // a truncation to each call.
    AddRow("realpath, fopen \"r+\", fprintf, fclose", Role::kCanonical, [path] {
        return WithStdio(path, "r+",
                         [](FILE *stream) { return fprintf(stream, "%d", kValue) > 0; });
    });
    // Adding std::ios::in keeps the stream from truncating the file, as out alone would.
    AddRow("realpath, std::ofstream in|out << int", Role::kCanonical, [path] {
        return WithStream<std::ofstream>(path, std::ios::in | std::ios::out,
                                         [](std::ofstream &out) {
                                             out << kValue;
                                             // Forces the write out while its failure can still be
                                             // seen in good().
                                             out.flush();
                                             return out.good();
                                         });
    });
}

void WriteStrRows(const BenchPath &at) {
    const char *path = at.path.c_str();
    AddGroup("BmsFileWriteStr, " + at.label + ": " + at.path, 1.03);
    AddRow("BmsFileWriteStr, debug false", Role::kLibrary,
           [path] { return BmsFileWriteStr(false, path, kText); });
    AddRow("floor: realpath, open, write, close", Role::kFloor,
           [path] { return WriteResolved(path, true, kText, strlen(kText)); });
    AddRow("bare: open, write, close (no canonical path)", Role::kReference,
           [path] { return WriteResolved(path, false, kText, strlen(kText)); });
    AddRow("realpath, fopen \"r+\", fputs, fclose", Role::kCanonical, [path] {
        // fputs may only fill the buffer; WithStdio's check of fclose catches a write that fails
        // later.
        return WithStdio(path, "r+", [](FILE *stream) { return fputs(kText, stream) >= 0; });
    });
    AddRow("realpath, std::ofstream in|out << text", Role::kCanonical, [path] {
        return WithStream<std::ofstream>(path, std::ios::in | std::ios::out,
                                         [](std::ofstream &out) {
                                             out << kText;
                                             out.flush();
                                             return out.good();
                                         });
    });
}

// A call with debug true against the same call with debug false followed by its one line,
// written by hand through the same logger: the line is measured where the call writes it, after
// the same system calls, not alone in a loop that keeps it in the cache.
template <typename Call, typename Line>
void DebugRows(const std::string &function, const BenchPath &at, Call call, Line line) {
    AddGroup(function + ", debug true, " + at.label + ": " + at.path, 1.0, true);
    const char *path = at.path.c_str();
    // Captures by value, since the row runs after this function has returned; only the characters
    // behind `path` must outlive it.
    AddRow(function + ", debug true", Role::kLibrary, [=] { return call(true, path); });
    AddRow("floor: " + function + ", debug false, then its line by hand", Role::kFloor,
           [=] { return call(false, path) && line(path); });
    AddRow(function + ", debug false", Role::kReference, [=] { return call(false, path); });
    AddRow("its line alone, to /dev/null", Role::kReference, [=] { return line(path); });
}

// Each second lambda has to log with the tag, format and arguments of the library's own line, or
// the floor would time a different line. The final 1 is the result printed for a successful call.
void AllDebugRows(const BenchPath &at) {
    DebugRows(
        "BmsFileReadInt", at,
        [](bool debug, const char *path) {
            int value = 0;
            return BmsFileReadInt(debug, path, &value) && value == kValue;
        },
        [](const char *path) {
            return __android_log_print(ANDROID_LOG_INFO, "bms_file",
                                       "read int %d from file %s, ret=%d\n", kValue, path, 1) > 0;
        });
    DebugRows(
        "BmsFileReadStr", at,
        [](bool debug, const char *path) {
            char text[kReadChars + 1] = {};
            return BmsFileReadStr(debug, path, text, kReadChars);
        },
        [](const char *path) {
            // The precision for %.*s must be an int, which kReadChars is. The text is "42\n"
            // because a string read keeps the file's newline.
            return __android_log_print(ANDROID_LOG_INFO, "bms_file",
                                       "read str %.*s from file %s, ret=%d\n", kReadChars, "42\n",
                                       path, 1) > 0;
        });
    DebugRows(
        "BmsFileWriteInt", at,
        [](bool debug, const char *path) { return BmsFileWriteInt(debug, path, kValue); },
        [](const char *path) {
            return __android_log_print(ANDROID_LOG_INFO, "bms_file",
                                       "write int %d to file %s, ret=%d\n", kValue, path, 1) > 0;
        });
    DebugRows(
        "BmsFileWriteStr", at,
        [](bool debug, const char *path) { return BmsFileWriteStr(debug, path, kText); },
        [](const char *path) {
            return __android_log_print(ANDROID_LOG_INFO, "bms_file",
                                       "write str %s to file %s, ret=%d\n", kText, path, 1) > 0;
        });
}

// Ten records, the one looked up last, as a driver's "name value" table would hold them.
std::string MakeRecordFile(const std::string &dir) {
    const std::string path = dir + "/records";
    std::ofstream out(path);
    for (int record = 0; record < 10; ++record) {
        // Writes "record0 100" to "record9 109", 12 bytes a line with the newline. The 120 bytes
        // in all fit in the single 256-byte read of FloorReadTypeInt.
        out << "record" << record << " " << 100 + record << "\n";
    }
    return path;
}

// The records scanned with the platform's bounded scanner, as the library scans them.
bool FloorReadTypeInt(const char *path, const char *type, int *value) {
    // One byte more than is read, so the text stays terminated for strtok_r.
    char text[257] = {};
    if (!ReadResolved(path, true, text, 256)) {
        return false;
    }
    char name[33] = {};
    int number = 0;
    char *position = nullptr;
    // strtok_r cuts the text in place at each newline and keeps its position in `position`; later
    // calls pass null to go on from there.
    for (char *line = strtok_r(text, "\n", &position); line != nullptr;
         line = strtok_r(nullptr, "\n", &position)) {
        // sscanf_s takes the buffer's size after the buffer for %s; 32 stays below the 33 bytes of
        // `name`. A line without both a name and a number ends the whole lookup, even if a later
        // record would match.
        if (sscanf_s(line, "%s %d", name, 32u, &number) != 2) {
            return false;
        }
        if (strcmp(type, name) == 0) {
            *value = number;
            return true;
        }
    }
    // No record had the name; `value` is left as the caller set it.
    return false;
}

void ReadTypeIntRows(const std::string &dir) {
    // Static because the rows keep a pointer into the string and run after this function has
    // returned. The file is made on the first call only.
    static const std::string records = MakeRecordFile(dir);
    const char *path = records.c_str();
    AddGroup("BmsFileReadTypeInt, 10 records, the last one: " + records, 1.03);
    AddRow("BmsFileReadTypeInt, debug false", Role::kLibrary, [path] {
        int value = 0;
        // record9 holds 100 + 9, and as the last of the ten it makes the scan go through every
        // line.
        return BmsFileReadTypeInt(false, path, "record9", &value) && value == 109;
    });
    AddRow("floor: realpath, open, read, close, strtok_r, sscanf_s, strcmp", Role::kFloor, [path] {
        int value = 0;
        return FloorReadTypeInt(path, "record9", &value) && value == 109;
    });
}

}  // namespace

void RegisterFileRows(const std::string &tmpfs_dir) {
    // Kept for the whole run: the rows hold pointers into these strings.
    static const std::vector<BenchPath> paths = MakePaths(tmpfs_dir);
    // The outer loop is over the calls, so one call's groups for all paths follow each other in
    // the table.
    for (const auto rows : {ReadIntRows, ReadStrRows, WriteIntRows, WriteStrRows}) {
        for (const BenchPath &at : paths) {
            rows(at);
        }
    }
    // What debug adds does not depend on the depth: measured once, at 6 components.
    AllDebugRows(paths[1]);
    // g_scratch.dir is set by now, because initializing `paths` above ran MakePaths.
    ReadTypeIntRows(g_scratch.dir);
}

}  // namespace bms::bench
