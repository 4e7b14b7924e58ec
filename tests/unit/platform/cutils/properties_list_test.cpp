// property_list over the host store: every property property_get reads, once, with the value it
// reads, in both stores; a callback that uses the store; a store file listed as one version.
#include <string.h>
#include <sys/stat.h>

#include <cutils/properties.h>
#include <cutils/properties_host.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/property_store.h"

namespace bms::test {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

void Collect(const char *key, const char *value, void *cookie) {
    static_cast<Properties *>(cookie)->emplace_back(key, value);
}

// What property_list gave, in the order it gave it.
struct Listing {
    int result = 0;
    Properties properties;

    Properties Sorted() const {
        Properties sorted = properties;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

Listing List() {
    Listing listing;
    listing.result = property_list(Collect, &listing.properties);
    return listing;
}

// The value property_get reads for `name`, "" for unset or empty.
std::string Get(const std::string &name) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(name.c_str(), value, nullptr);
    return value;
}

using PropertyListTest = StoreTest;

INSTANTIATE_TEST_SUITE_P(Stores, PropertyListTest, ::testing::Values(Store::kPrivate, Store::kFile),
                         StoreName);

TEST_P(PropertyListTest, AnEmptyStoreListsNothing) {
    const Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.properties, Properties{});
}

TEST_P(PropertyListTest, ListsEachPropertySetOnceWithItsLatestValue) {
    const std::string longest(PROPERTY_VALUE_MAX - 1, 'v');
    for (const auto &set : Properties{{"sys.b", "1"},
                                      {"ro.serial", "A1"},
                                      {"sys.a", "first"},
                                      {"sys.a", "second"},
                                      {"sys.empty", ""},
                                      {"persist.sys.Oxr-1_debug:on@2", longest}}) {
        ASSERT_EQ(property_set(set.first.c_str(), set.second.c_str()), 0) << set.first;
    }
    // Refused sets leave no trace in the list.
    EXPECT_EQ(property_set("ro.serial", "B2"), -1);
    EXPECT_EQ(property_set("bad name", "1"), -1);
    EXPECT_EQ(property_set("sys.long", (longest + "v").c_str()), -1);

    const Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.Sorted(), (Properties{{"persist.sys.Oxr-1_debug:on@2", longest},
                                            {"ro.serial", "A1"},
                                            {"sys.a", "second"},
                                            {"sys.b", "1"},
                                            {"sys.empty", ""}}));
}

// The callback may read and set: nothing the list holds (a lock, an open file) stands in its way.
TEST_P(PropertyListTest, TheCallbackMayUseTheStore) {
    ASSERT_EQ(property_set("sys.a", "1"), 0);
    ASSERT_EQ(property_set("sys.b", "2"), 0);
    struct Seen {
        Properties read;
        int sets_failed = 0;
    } seen;
    const int result = property_list(
        [](const char *key, const char *, void *cookie) {
            Seen &into = *static_cast<Seen *>(cookie);
            into.read.emplace_back(key, Get(key));
            // Only for the properties that were there: a copy may itself be listed.
            if (strncmp(key, "copy.", 5) != 0) {
                into.sets_failed += property_set((std::string("copy.") + key).c_str(), "x") != 0;
            }
        },
        &seen);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.sets_failed, 0);
    // What the callback set may or may not have been listed; what was there before was.
    std::set<std::string> listed;
    for (const auto &property : seen.read) {
        EXPECT_TRUE(listed.insert(property.first).second) << property.first << " listed twice";
        EXPECT_EQ(property.second, Get(property.first)) << property.first;
    }
    EXPECT_EQ(listed.count("sys.a"), 1u);
    EXPECT_EQ(listed.count("sys.b"), 1u);
    EXPECT_EQ(Get("copy.sys.a"), "x");
    EXPECT_EQ(Get("copy.sys.b"), "x");
}

TEST_P(PropertyListTest, ANullCallbackIsRefused) {
    ASSERT_EQ(property_set("sys.a", "1"), 0);
    EXPECT_EQ(property_list(nullptr, nullptr), -1);
}

// --- The private store -----------------------------------------------------------------------

using PrivateListTest = PropertyListTest;
INSTANTIATE_TEST_SUITE_P(Private, PrivateListTest, ::testing::Values(Store::kPrivate), StoreName);

TEST_P(PrivateListTest, ListsAFullStoreAndNothingAfterAReset) {
    for (int i = 0; i < PROPERTY_HOST_PRIVATE_CAPACITY; ++i) {
        ASSERT_EQ(property_set(("test.k" + std::to_string(i)).c_str(), std::to_string(i).c_str()),
                  0);
    }
    const Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    ASSERT_EQ(listing.properties.size(), static_cast<size_t>(PROPERTY_HOST_PRIVATE_CAPACITY));
    for (const auto &property : listing.properties) {
        EXPECT_EQ(property.first, "test.k" + property.second);
    }
    property_host_reset();
    EXPECT_EQ(List().properties, Properties{});
}

// --- The store file --------------------------------------------------------------------------

using FileListTest = PropertyListTest;
INSTANTIATE_TEST_SUITE_P(File, FileListTest, ::testing::Values(Store::kFile), StoreName);

// Every line of a hand-written store, entry or not: the list holds the first entry of each name
// property_get accepts, with the value property_get reads, and nothing else.
TEST_P(FileListTest, ListsWhatGetReadsOfEveryLine) {
    const std::string longest(PROPERTY_VALUE_MAX - 1, 'v');
    const std::string lines[] = {
        "# build properties",
        "",
        "ro.product.model=bms-1",
        "  ro.indented=no",
        "spaced = no",
        "#commented.out=no",
        "no.equals.sign",
        "=no.name",
        "bad name=no",
        "with.equals=a=b",
        "empty=",
        "twice=first",
        "twice=second",
        "too.long=" + longest + "v",
        "too.long=fits",
        "longest=" + longest,
        std::string("nul.first=\0hidden", 17),
        std::string("nul.inside=ab\0cd", 16),
        std::string("nul\0name=no", 11),
        std::string(PROPERTY_HOST_NAME_MAX, 'n') + "=longest name",
        std::string(PROPERTY_HOST_NAME_MAX + 1, 'n') + "=too long a name",
        "cr.kept=value\r",
        "last.line=unterminated",
    };
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    text.pop_back();  // the last line unterminated
    WriteFile(store_, text);

    const Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.Sorted(),
              (Properties{{"cr.kept", "value\r"},
                          {"empty", ""},
                          {"last.line", "unterminated"},
                          {"longest", longest},
                          {std::string(PROPERTY_HOST_NAME_MAX, 'n'), "longest name"},
                          {"nul.first", ""},
                          {"nul.inside", "ab"},
                          {"ro.product.model", "bms-1"},
                          {"too.long", "fits"},
                          {"twice", "first"},
                          {"with.equals", "a=b"}}));
    // Whatever a line names, property_get agrees with the list.
    for (const std::string &line : lines) {
        const std::string name = line.substr(0, line.find('='));
        const auto listed =
            std::find_if(listing.properties.begin(), listing.properties.end(),
                         [&](const auto &property) { return property.first == name; });
        EXPECT_EQ(Get(name), listed != listing.properties.end() ? listed->second : "") << name;
    }
}

// Many names, each given again far below its first entry and once more after an entry too long
// to hold: each is listed once, with its first value that fits.
TEST_P(FileListTest, ListsTheFirstEntryOfEachNameOfALargeStore) {
    constexpr int kNames = 5000;
    const std::string too_long(PROPERTY_VALUE_MAX, 'v');
    std::string text;
    Properties expected;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < kNames; ++i) {
            const std::string name = "vendor.k" + std::to_string(i);
            const bool held_later = i % 7 == 0;  // its first entry does not fit
            const std::string value =
                pass == 0 && held_later ? too_long : std::to_string(pass) + "." + std::to_string(i);
            text += name + "=" + value + "\n";
            if (pass == (held_later ? 1 : 0)) {
                expected.emplace_back(name, value);
            }
        }
    }
    WriteFile(store_, text);

    const Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing.Sorted(), expected);
    EXPECT_EQ(Get("vendor.k14"), "1.14");
    EXPECT_EQ(Get("vendor.k15"), "0.15");
}

TEST_P(FileListTest, AMissingFileIsAnEmptyStoreAndAnUnreadableOneFails) {
    env_.Set(dir_.Join("missing"));
    Listing listing = List();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.properties, Properties{});

    ASSERT_EQ(mkdir(store_.c_str(), 0755), 0);
    env_.Set(store_);
    listing = List();
    EXPECT_EQ(listing.result, -1);
    EXPECT_EQ(listing.properties, Properties{});
}

// A list is one version of the file, whatever the writers do meanwhile: never a name twice, never
// a property missing that every version has.
TEST_P(FileListTest, ListsOneVersionOfAStoreBeingReplaced) {
    WriteFile(store_, "stable.key=yes\n");
    std::atomic<bool> done{false};
    std::atomic<int> lists{0};
    std::atomic<int> broken{0};
    std::thread lister([&] {
        while (!done.load()) {
            const Listing listing = List();
            std::set<std::string> names;
            bool whole = listing.result == 0;
            for (const auto &property : listing.properties) {
                whole &= names.insert(property.first).second;
            }
            whole &= names.count("stable.key") == 1;
            broken += !whole;
            ++lists;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                const std::string name = "churn.t" + std::to_string(t) + ".k" + std::to_string(i);
                property_set(name.c_str(), "x");
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    done = true;
    lister.join();
    EXPECT_GT(lists.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(List().properties.size(), 1u + 4 * 40);
}

}  // namespace
}  // namespace bms::test
