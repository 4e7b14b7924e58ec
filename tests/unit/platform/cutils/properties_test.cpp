// The host property store behind property_get and property_set: the limits a device enforces,
// set-once "ro." names, and the store file shared between threads and processes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cutils/properties.h>
#include <cutils/properties_host.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/guarded_buffer.h"
#include "support/property_store.h"

namespace bms::test {
namespace {

// Runs property_get, property_set and the host-only calls around them through parameterised tests,
// first with the same cases on both kinds of store, then with cases for the private store or the
// store file alone. Get turns a call into a Read, which the tests compare with what Value and
// Unset build. The fixture supplies dir_, store_ and env_: file tests write and read the store's
// text directly at store_, and env_ switches the store in the middle of a test. The later tests
// use threads, forked children and SIGKILL to check that sets survive company and sudden death.
const std::string kLongest(PROPERTY_VALUE_MAX - 1, 'v');

// What property_get gave: its result and the text it left.
struct Read {
    int result;
    std::string value;
    bool operator==(const Read &other) const {
        return result == other.result && value == other.value;
    }
    bool operator!=(const Read &other) const { return !(*this == other); }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Read;
// without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Read &read, std::ostream *os) {
    *os << read.result << " \"" << read.value << "\"";
}

Read Get(const std::string &name, const char *default_value = nullptr) {
    char value[PROPERTY_VALUE_MAX];
    // The filler makes an untouched buffer visible: if property_get wrote nothing, the text would
    // come out as a full buffer of '#', which no test expects.
    memset(value, '#', sizeof(value));
    const int result = property_get(name.c_str(), value, default_value);
    // strnlen stops at the end of the buffer, so a result left without a terminator becomes an
    // over-long string rather than a read past the array.
    return {result, std::string(value, strnlen(value, sizeof(value)))};
}

Read Unset() {
    return {0, ""};
}
// The expected result is the length of the text, so Value("a=b") is {3, "a=b"}, and Value("")
// equals Unset().
Read Value(const std::string &value) {
    return {static_cast<int>(value.size()), value};
}

// The lines of `text`, their newlines removed.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // find gives npos when no newline is left, and min turns that into the end of the text, so
        // an unterminated last line is still returned. For "a\nb" the lines are "a" and "b"; for
        // "a\n" there is just "a", with no empty line after it.
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string &dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as an empty one.
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(d);
    }
    // readdir returns entries in no set order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Every behaviour a service can notice holds for both stores alike.
using PropertyStoreTest = StoreTest;

// Each TEST_P of this suite runs twice, once per store, so its cases may rely only on behaviour
// the two share.
INSTANTIATE_TEST_SUITE_P(Stores, PropertyStoreTest,
                         ::testing::Values(Store::kPrivate, Store::kFile), StoreName);

TEST_P(PropertyStoreTest, ValuesUpTo91CharactersWithoutNewlineAreTaken) {
    struct Case {
        std::string value;
        bool taken;
    };
    const Case cases[] = {
        {"x", true},
        {kLongest, true},
        {kLongest + "v", false},
        {std::string(300, 'v'), false},
        {"a\nb", false},
        {"trailing\n", false},
        {"spaces = and # are text", true},
        {"tab\tand\rreturn", true},
        {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("value \"" + c.value + "\"");
        // Setting a known value before each case shows that a refused set leaves the old value in
        // place, as well as returning -1.
        ASSERT_EQ(property_set("test.value", "before"), 0);
        EXPECT_EQ(property_set("test.value", c.value.c_str()), c.taken ? 0 : -1);
        EXPECT_EQ(Get("test.value"), c.taken ? Value(c.value) : Value("before"));
    }
}

TEST_P(PropertyStoreTest, NamesOfTheDeviceCharactersAreTakenOthersRefused) {
    // This limit counts characters without a terminator, unlike PROPERTY_VALUE_MAX: a name of
    // exactly this length is taken and one character more is refused.
    const std::string longest(PROPERTY_HOST_NAME_MAX, 'n');
    struct Case {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        {"a", true},
        {"persist.sys.Oxr-1_debug:on@2", true},
        {"0.9", true},
        {longest, true},
        {longest + "n", false},
        {"", false},
        {"has space", false},
        {"has/slash", false},
        {"has=equals", false},
        {"#comment", false},
        {"new\nline", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        EXPECT_EQ(property_set(c.name.c_str(), "v"), c.taken ? 0 : -1);
        // A name the store refuses reads as unset.
        EXPECT_EQ(Get(c.name, "dflt"), c.taken ? Value("v") : Value("dflt"));
    }
}

TEST_P(PropertyStoreTest, ReadOnlyNamesAreSetOnce) {
    struct Case {
        const char *name;
        const char *first;
        bool second_taken;
        Read after;
    };
    // The set-once rule hangs on the exact prefix "ro." at the start of the name. A longer word
    // ("rox."), the same letters further in ("persist.ro.") and capitals ("RO.") all leave the
    // name open to a second set.
    const Case cases[] = {
        {"ro.board", "one", false, Value("one")},
        // Set empty, it exists all the same: it reads as unset and stays so.
        {"ro.empty", "", false, Unset()},
        {"rox.board", "one", true, Value("two")},
        {"persist.ro.board", "one", true, Value("two")},
        {"RO.board", "one", true, Value("two")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(property_set(c.name, c.first), 0);
        EXPECT_EQ(property_set(c.name, "two"), c.second_taken ? 0 : -1);
        EXPECT_EQ(Get(c.name), c.after);
    }
}

TEST_P(PropertyStoreTest, UnsetAndEmptyReadAlikeAndTheDefaultApplies) {
    ASSERT_EQ(property_set("test.empty", ""), 0);
    for (const char *name : {"test.unset", "test.empty"}) {
        SCOPED_TRACE(name);
        // With no default, or an empty one, both names give {0, ""}, so a caller cannot tell a
        // property set to "" from one that was never set.
        EXPECT_EQ(Get(name), Unset());
        EXPECT_EQ(Get(name, "dflt"), Value("dflt"));
        EXPECT_EQ(Get(name, ""), Unset());
        // A default longer than a value can be is cut to one.
        EXPECT_EQ(Get(name, std::string(120, 'v').c_str()), Value(kLongest));
    }
    ASSERT_EQ(property_set("test.set", "value"), 0);
    EXPECT_EQ(Get("test.set", "dflt"), Value("value"));
}

TEST_P(PropertyStoreTest, NeverWritesMoreThanValueMaxBytes) {
    ASSERT_EQ(property_set("test.longest", kLongest.c_str()), 0);
    const std::string long_default(500, 'd');
    // The cast gives both elements the type const char *; a bare nullptr beside a const char *
    // would leave the loop's list with no single type to deduce.
    for (const char *default_value : {static_cast<const char *>(nullptr), long_default.c_str()}) {
        // The byte after the buffer is a guard page: one more byte faults.
        GuardedBuffer value(PROPERTY_VALUE_MAX);
        // 91 characters and the terminator fill the 92 bytes exactly, so this is the largest write
        // allowed. The default plays no part because the property is set.
        EXPECT_EQ(property_get("test.longest", value.data(), default_value), 91);
        // Building the string reads up to the terminator, so a missing one would also run into the
        // guard page.
        EXPECT_EQ(std::string(value.data()), kLongest);
        GuardedBuffer defaulted(PROPERTY_VALUE_MAX);
        EXPECT_EQ(property_get("test.unset", defaulted.data(), long_default.c_str()), 91);
        EXPECT_EQ(std::string(defaulted.data()), long_default.substr(0, 91));
    }
}

TEST_P(PropertyStoreTest, NullArgumentsAreRefused) {
    char value[PROPERTY_VALUE_MAX] = "untouched";
    EXPECT_EQ(property_get("test.key", nullptr, "dflt"), -1);
    // A null name reads like an unset one: the default is copied over "untouched" and its length,
    // 4, is returned. Only the null buffer above gives -1.
    EXPECT_EQ(property_get(nullptr, value, "dflt"), 4);
    EXPECT_STREQ(value, "dflt");
    EXPECT_EQ(property_set(nullptr, "v"), -1);
    EXPECT_EQ(property_set("test.key", nullptr), -1);
    EXPECT_EQ(Get("test.key"), Unset());
}

// Every thread sets names of its own, 240 in all, which must fit in the private store too because
// the test runs on both. Values are unique: thread 3's set 7 stores 3007 under "test.t3.k7".
TEST_P(PropertyStoreTest, ConcurrentSetsFromManyThreadsLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kSetsEach = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kSetsEach; ++i) {
                const std::string name = "test.t" + std::to_string(t) + ".k" + std::to_string(i);
                const std::string value = std::to_string(t * 1000 + i);
                // Reading back at once checks that a thread sees its own set while others are
                // writing. Failures are counted in an atomic and judged after the joins.
                if (property_set(name.c_str(), value.c_str()) != 0 || Get(name) != Value(value)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    int missing = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kSetsEach; ++i) {
            const std::string name = "test.t" + std::to_string(t) + ".k" + std::to_string(i);
            // This second pass, made once all threads have ended, catches a value that was stored
            // and then lost when another thread's set wrote over it.
            missing += Get(name) != Value(std::to_string(t * 1000 + i));
        }
    }
    EXPECT_EQ(missing, 0);
}

// --- The private store ---------------------------------------------------------------------

using PrivateStoreTest = PropertyStoreTest;
// The alias names the same fixture, but GoogleTest instantiates by suite name, so tests written
// under this name run on the private store alone.
INSTANTIATE_TEST_SUITE_P(Private, PrivateStoreTest, ::testing::Values(Store::kPrivate), StoreName);

TEST_P(PrivateStoreTest, HoldsItsCapacityThenRefusesNewNamesOnly) {
    // Filling to the exact capacity works only if the store starts the test empty; a single name
    // left over would make the last set fail.
    for (int i = 0; i < PROPERTY_HOST_PRIVATE_CAPACITY; ++i) {
        ASSERT_EQ(property_set(("test.k" + std::to_string(i)).c_str(), "v"), 0) << i;
    }
    EXPECT_EQ(property_set("test.one.more", "v"), -1);
    EXPECT_EQ(Get("test.one.more"), Unset());
    // A full store still changes a name it already holds, since that needs no new room.
    EXPECT_EQ(property_set("test.k7", "changed"), 0);
    EXPECT_EQ(Get("test.k7"), Value("changed"));

    // The reset empties the store, so the old name reads as unset and the name refused above now
    // fits.
    property_host_reset();
    EXPECT_EQ(Get("test.k7"), Unset());
    EXPECT_EQ(property_set("test.one.more", "v"), 0);
}

TEST_P(PrivateStoreTest, WritesNoFile) {
    ASSERT_EQ(property_set("test.key", "v"), 0);
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{});
    // Naming a store file afterwards shows the file's properties, not the private ones.
    env_.Set(store_);
    EXPECT_EQ(Get("test.key"), Unset());
}

// --- The store file --------------------------------------------------------------------------

using FileStoreTest = PropertyStoreTest;
INSTANTIATE_TEST_SUITE_P(File, FileStoreTest, ::testing::Values(Store::kFile), StoreName);

TEST_P(FileStoreTest, ReadsBuildPropLines) {
    // The part with NUL bytes is built with its length, 35, because a string made from the bare
    // literal would end at the first NUL. Change the count whenever that text changes.
    WriteFile(store_,
              "# build properties\n"
              "\n"
              "ro.product.model=bms-1\n"
              "  ro.indented=no\n"
              "spaced = no\n"
              "#commented.out=no\n"
              "no.equals.sign\n"
              "with.equals=a=b\n"
              "empty=\n"
              "twice=first\n"
              "twice=second\n"
              "too.long=" +
                  kLongest + "v\n" + "longest=" + kLongest + "\n" +
                  // A NUL byte in a damaged store ends the value: the length said is the text's.
                  std::string("nul.first=\0hidden\nnul.inside=ab\0cd\n", 35) +
                  "last.line=unterminated");
    struct Case {
        const char *name;
        Read read;
    };
    // A line is split at its first '=', so "with.equals" reads "a=b". Spaces are not trimmed, the
    // first of two equal names wins, and a 92-character value reads as unset instead of being cut.
    // The lookups of "with" and "ro.product" show that the beginning of a name does not match.
    const Case cases[] = {
        {"ro.product.model", Value("bms-1")},
        {"ro.indented", Unset()},
        {"spaced", Unset()},
        {"commented.out", Unset()},
        {"no.equals.sign", Unset()},
        {"with.equals", Value("a=b")},
        {"with", Unset()},
        {"empty", Unset()},
        {"twice", Value("first")},
        {"too.long", Unset()},
        {"longest", Value(kLongest)},
        {"nul.first", Unset()},
        {"nul.inside", Value("ab")},
        {"last.line", Value("unterminated")},
        {"ro.product", Unset()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Get(c.name), c.read) << c.name;
    }
}

TEST_P(FileStoreTest, SetReplacesTheFirstEntryAndKeepsEveryOtherLine) {
    // The second "twice" entry is dropped by the set, which changes nothing for readers because
    // the first one wins. "twice =" has a space in its name, so it is kept as a foreign line. The
    // unterminated "b=2" must gain a newline before "c=3" is appended, or the two would merge.
    WriteFile(store_,
              "# comment\n"
              "a=1\n"
              "\n"
              "twice=first\n"
              "malformed line\n"
              "twice=second\n"
              "twice =not an entry\n"
              "b=2");
    ASSERT_EQ(property_set("twice", "new"), 0);
    ASSERT_EQ(property_set("c", "3"), 0);
    EXPECT_EQ(ReadFile(store_),
              "# comment\n"
              "a=1\n"
              "\n"
              "twice=new\n"
              "malformed line\n"
              "twice =not an entry\n"
              "b=2\n"
              "c=3\n");
}

TEST_P(FileStoreTest, SetCreatesAMissingFileButNoDirectory) {
    ASSERT_EQ(property_set("a", "1"), 0);
    EXPECT_EQ(ReadFile(store_), "a=1\n");
    struct stat status = {};
    ASSERT_EQ(stat(store_.c_str(), &status), 0);
    // The mask drops the file type bits, leaving the permissions alone to compare.
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    env_.Set(dir_.Join("missing/build.prop"));
    EXPECT_EQ(property_set("a", "2"), -1);
    EXPECT_FALSE(Exists(dir_.Join("missing")));
}

TEST_P(FileStoreTest, SetKeepsTheModeOfTheFile) {
    WriteFile(store_, "a=1\n");
    // 0600 differs from the 0644 of a newly created store, so a set that replaced the file without
    // carrying its mode over would show.
    ASSERT_EQ(chmod(store_.c_str(), 0600), 0);
    ASSERT_EQ(property_set("a", "2"), 0);
    struct stat status = {};
    ASSERT_EQ(stat(store_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_P(FileStoreTest, ReadOnlyEntriesOfTheFileCannotBeSet) {
    // The two values differ so that the read below proves the first entry is the one in force; the
    // refused set must not even tidy away the duplicate.
    const std::string content = "ro.debuggable=0\nro.debuggable=1\n";
    WriteFile(store_, content);
    EXPECT_EQ(property_set("ro.debuggable", "1"), -1);
    EXPECT_EQ(ReadFile(store_), content);
    EXPECT_EQ(Get("ro.debuggable"), Value("0"));
    // A refused set leaves nothing behind but the lock file.
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"build.prop", "build.prop.lock"}));
}

TEST_P(FileStoreTest, AStoreThatCannotBeReadReadsAsUnsetAndRefusesSets) {
    // A directory in the file's place cannot be read by anyone, root included, whereas permission
    // bits would not stop root.
    ASSERT_EQ(mkdir(store_.c_str(), 0755), 0);
    EXPECT_EQ(Get("a", "dflt"), Value("dflt"));
    EXPECT_EQ(property_set("a", "1"), -1);
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"build.prop", "build.prop.lock"}));
    EXPECT_EQ(Listing(store_), std::vector<std::string>{});
}

// What the calls answer as a device's do (the default, -1) is told apart for the caller that
// asks: the store file itself failed, with the reason, or the name was not set or refused.
enum class Op { kGet, kSet, kList };

// Runs `op` on name "a", or on `name` where given, and returns property_host_store_error().
int StoreErrorAfter(Op op, const char *name = "a") {
    // The results of the calls are ignored here, as only the recorded store error matters.
    switch (op) {
        case Op::kGet:
            Get(name, "dflt");
            break;
        case Op::kSet:
            property_set(name, "1");
            break;
        case Op::kList:
            property_list([](const char *, const char *, void *) {}, nullptr);
            break;
    }
    // This has to be asked straight after the call and on the same thread, because the next
    // property call replaces the answer.
    return property_host_store_error();
}

TEST_P(FileStoreTest, StoreErrorSaysWhenTheFileItselfFailedAndWhy) {
    const std::string directory = dir_.Join("dir.prop");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    WriteFile(store_, "ro.a=1\n");
    struct Case {
        std::string store;
        Op op;
        const char *name;
        int error;
    };
    // One character above NAME_MAX makes the kernel refuse the path itself, whether the call reads
    // or writes.
    const std::string too_long = dir_.Join(std::string(NAME_MAX + 1, 'x'));
    const std::string missing = dir_.Join("missing/build.prop");
    const Case cases[] = {
        // Read, and written where a set was made: unset, refused and taken alike.
        {store_, Op::kGet, "b", 0},
        {store_, Op::kGet, "ro.a", 0},
        {store_, Op::kGet, "bad key", 0},
        {store_, Op::kSet, "ro.a", 0},
        {store_, Op::kSet, "bad key", 0},
        {store_, Op::kSet, "b", 0},
        {store_, Op::kList, "a", 0},
        // A missing file is an empty store; a set cannot make its directory.
        {missing, Op::kGet, "a", 0},
        {missing, Op::kList, "a", 0},
        {missing, Op::kSet, "a", ENOENT},
        {directory, Op::kGet, "a", EISDIR},
        {directory, Op::kSet, "a", EISDIR},
        {directory, Op::kList, "a", EISDIR},
        {too_long, Op::kGet, "a", ENAMETOOLONG},
        {too_long, Op::kSet, "a", ENAMETOOLONG},
        {too_long, Op::kList, "a", ENAMETOOLONG},
        // "": the private store, which has no file to fail.
        {"", Op::kGet, "a", 0},
        {"", Op::kSet, "a", 0},
        {"", Op::kList, "a", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.store + " " + std::to_string(static_cast<int>(c.op)) + " " + c.name);
        // Each call says for itself: an earlier failure is not carried over.
        env_.Set(directory);
        // A real failure is recorded first, so an expected 0 below can come only from the call
        // under test having cleared it.
        ASSERT_EQ(StoreErrorAfter(Op::kGet), EISDIR);
        if (c.store.empty()) {
            env_.Unset();
        } else {
            env_.Set(c.store);
        }
        EXPECT_EQ(StoreErrorAfter(c.op, c.name), c.error);
    }
    // Nor after a call refused for its arguments, which reaches no store.
    const std::function<void()> refused[] = {
        [] { property_get("a", nullptr, "dflt"); },
        [] {
            char value[PROPERTY_VALUE_MAX];
            property_get(nullptr, value, "dflt");
        },
        [] { property_set(nullptr, "1"); },
        [] { property_set("a", nullptr); },
        [] { property_list(nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        env_.Set(directory);
        ASSERT_EQ(StoreErrorAfter(Op::kGet), EISDIR);
        refused[i]();
        EXPECT_EQ(property_host_store_error(), 0) << "refused call " << i;
    }
    env_.Set(store_);
    // "b" was set to "1" by a case in the table above.
    EXPECT_EQ(Get("b"), Value("1"));

    // A store the caller may not read, for a caller without privileges.
    WriteFile(store_, "a=1\n");
    ASSERT_EQ(chmod(store_.c_str(), 0), 0);
    // Root passes permission checks, so the process has to give up its privileges for the mode to
    // matter. Doing so in a child leaves this process able to carry on with the rest of the test.
    const int status = RunInChild([] {
        if (!DropPrivileges()) {
            return kSkippedStatus;
        }
        return StoreErrorAfter(Op::kGet) == EACCES && StoreErrorAfter(Op::kSet) == EACCES ? 0 : 1;
    });
    EXPECT_TRUE(status == 0 || status == kSkippedStatus) << status;
    // Readable again: a caller who is not root could not read it either.
    ASSERT_EQ(chmod(store_.c_str(), 0644), 0);

    // Per thread: another thread's failure leaves this one's answer alone.
    EXPECT_EQ(StoreErrorAfter(Op::kGet), 0);
    env_.Set(directory);
    // The join ends the other thread's failing call before this thread asks again, so the 0 below
    // shows that the two answers are separate.
    std::thread([] { EXPECT_EQ(StoreErrorAfter(Op::kGet), EISDIR); }).join();
    EXPECT_EQ(property_host_store_error(), 0);
}

// A set replaces the file whole: a reader never sees a part-written store, whatever the
// writers do at the same time.
TEST_P(FileStoreTest, ReadersNeverSeeAPartialStore) {
    WriteFile(store_, "stable.key=yes\n");
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            misses += Get("stable.key") != Value("yes");
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                const std::string name = "churn.t" + std::to_string(t) + ".k" + std::to_string(i);
                // Long values under new names make the store grow with every set, up to 160
                // entries, which gives a partial file more chance to be seen. The results do not
                // matter to the reader's check.
                property_set(name.c_str(), std::string(80, 'x').c_str());
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    // The reader is stopped only after the last writer has ended, so it keeps reading through all
    // the sets.
    done = true;
    reader.join();
    // Without at least one read, the count of no misses would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"build.prop", "build.prop.lock"}));
}

TEST_P(FileStoreTest, ConcurrentSetsFromManyProcessesLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kSetsEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kSetsEach; ++i) {
                const std::string name = "test.p" + std::to_string(p) + ".k" + std::to_string(i);
                failed += property_set(name.c_str(), std::to_string(i).c_str()) != 0;
            }
            // _exit skips the exit handlers and buffered output inherited from the test process.
            // The count is at most 25, so it fits in an exit status.
            _exit(failed);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed sets in a child";
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kSetsEach; ++i) {
            const std::string name = "test.p" + std::to_string(p) + ".k" + std::to_string(i);
            EXPECT_EQ(Get(name), Value(std::to_string(i))) << name;
        }
    }
}

// Writers killed with SIGKILL at random moments of their sets, between writing the new store
// and renaming it into place among them: what they leave behind stays bounded, and every value
// a writer saw acknowledged is kept.
TEST_P(FileStoreTest, WritersKilledMidSetLeaveNoLitterAndLoseNoAcknowledgedValue) {
    constexpr int kWriters = 200;
    constexpr size_t kAtOnce = 4;
    // The log is kept out of dir_, whose listing is checked below for leftovers of the store.
    const TempDir elsewhere;
    const std::string acknowledged = elsewhere.Join("acknowledged");
    std::mt19937 random(1);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    std::deque<pid_t> writers;
    int killed = 0;
    const auto kill_oldest = [&] {
        kill(writers.front(), SIGKILL);
        int status = 0;
        // A writer counts as killed only if a signal ended it; one that left through _exit(1)
        // because its log failed makes the total below fall short.
        killed += waitpid(writers.front(), &status, 0) == writers.front() && WIFSIGNALED(status);
        writers.pop_front();
    };
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Each writer sets names of its own, and notes a set once it has been acknowledged.
            const int log = open(acknowledged.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            // The loop has no end of its own: a writer runs until it is killed or cannot write its
            // log.
            for (int i = 0;; ++i) {
                const std::string entry = "kill.w" + std::to_string(w) + ".s" + std::to_string(i);
                const std::string value = std::to_string(w) + ":" + std::to_string(i);
                // The note follows the set, so a kill between the two leaves a stored value that
                // is not in the log. That is harmless, as the test asks only that logged values be
                // kept.
                if (property_set(entry.c_str(), value.c_str()) == 0) {
                    const std::string line = entry + "=" + value + "\n";
                    // One write per line on a descriptor opened with O_APPEND keeps the lines of
                    // the four writers from overwriting each other.
                    if (write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                        _exit(1);
                    }
                }
            }
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
        // From the fourth writer on, each round waits up to 4 ms and kills the oldest, so a writer
        // dies while others are setting too. That makes 197 kills here and leaves three writers
        // for the loop below.
        if (writers.size() == kAtOnce) {
            usleep(static_cast<useconds_t>(delay_us(random)));
            kill_oldest();
        }
    }
    while (!writers.empty()) {
        kill_oldest();
    }
    EXPECT_EQ(killed, kWriters);

    std::vector<std::string> litter = Listing(dir_.path());
    litter.erase(std::remove_if(litter.begin(), litter.end(),
                                [](const std::string &name) {
                                    return name == "build.prop" || name == "build.prop.lock";
                                }),
                 litter.end());
    // One extra file is allowed because the last writer killed mid-set has no later set to clear
    // up after it.
    EXPECT_LE(litter.size(), 1u) << "left behind: " << ::testing::PrintToString(litter);

    std::vector<std::string> lines = Lines(ReadFile(acknowledged));
    EXPECT_FALSE(lines.empty()) << "no set was acknowledged before its writer was killed";
    int lost = 0;
    for (const std::string &line : lines) {
        // These names hold no '=', so the first one ends the name: "kill.w3.s12=3:12" gives
        // "kill.w3.s12" and "3:12".
        const size_t equals = line.find('=');
        lost += Get(line.substr(0, equals)) != Value(line.substr(equals + 1));
    }
    EXPECT_EQ(lost, 0) << "of " << lines.size() << " acknowledged values";

    // The store still parses: each line an entry that reads back as itself, one per name.
    const std::string store = ReadFile(store_);
    // A store cut off in the middle of a line would not end in a newline.
    EXPECT_TRUE(store.empty() || store.back() == '\n');
    std::vector<std::string> names;
    for (const std::string &line : Lines(store)) {
        const size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        names.push_back(line.substr(0, equals));
        EXPECT_EQ(Get(names.back()), Value(line.substr(equals + 1))) << line;
    }
    // Sorting puts equal names side by side, which is what adjacent_find needs to notice a
    // duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";

    // The next set clears what a killed one left.
    ASSERT_EQ(property_set("after.kills", "1"), 0);
    EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"build.prop", "build.prop.lock"}));
}

}  // namespace
}  // namespace bms::test
