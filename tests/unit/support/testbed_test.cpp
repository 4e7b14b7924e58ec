// The test bed itself: each bed starts from an empty thermal directory, power-supply class and
// /dev, whatever the one before it or around it held, and gives the outer one back when it goes;
// the nodes of its /dev are the machine's devices, not files standing in for them.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/testbed.h"

namespace bms::test {
namespace {

const char kThermal[] = "/sys/devices/virtual/thermal";
const char kPowerSupplies[] = "/sys/class/power_supply";
const std::vector<std::string> kEmptyDev = {"fd",    "full",   "null",    "random", "stderr",
                                            "stdin", "stdout", "urandom", "zero"};

std::vector<std::string> Entries(const char *dir) {
    std::vector<std::string> names;
    DIR *listing = opendir(dir);
    if (listing == nullptr) {
        ADD_FAILURE() << "cannot list " << dir;
        return names;
    }
    while (const struct dirent *entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TestbedTest, EachBedStartsEmptyAndGivesTheOuterOneBack) {
    {
        Testbed bed;
        if (!bed.ok()) {
            GTEST_SKIP() << bed.why();
        }
        EXPECT_EQ(Entries(kThermal), std::vector<std::string>{});
        EXPECT_EQ(Entries(kPowerSupplies), std::vector<std::string>{});
        EXPECT_EQ(Entries("/sys/devices/platform"), std::vector<std::string>{});
        EXPECT_EQ(Entries("/dev"), kEmptyDev);
        bed.AddZone(0, "cpu\n", "41000\n");
        bed.AddSupply("battery", {{"type", "Battery\n"}, {"capacity", "87\n"}});
        bed.AddDiagnosticDevice();
        EXPECT_EQ(ReadFile(ZonePath(0, "temp")), "41000\n");
        EXPECT_EQ(Entries((std::string(kPowerSupplies) + "/battery").c_str()),
                  (std::vector<std::string>{"capacity", "type"}));
        // As the kernel's class: a link to the supply's device directory.
        char resolved[PATH_MAX] = {};
        ASSERT_NE(realpath((std::string(kPowerSupplies) + "/battery").c_str(), resolved), nullptr);
        EXPECT_STREQ(resolved, "/sys/devices/platform/bms-test-bed/power_supply/battery");
        {
            Testbed inner;
            ASSERT_TRUE(inner.ok()) << inner.why();
            EXPECT_EQ(Entries(kThermal), std::vector<std::string>{});
            EXPECT_EQ(Entries(kPowerSupplies), std::vector<std::string>{});
            EXPECT_EQ(Entries("/dev"), kEmptyDev);
            inner.AddZone(1, "gpu\n", "1\n");
            inner.AddSupply("usb", {{"type", "USB\n"}});
        }
        EXPECT_EQ(Entries(kThermal), std::vector<std::string>{"thermal_zone0"});
        EXPECT_EQ(ReadFile(ZonePath(0, "type")), "cpu\n");
        EXPECT_EQ(Entries(kPowerSupplies), std::vector<std::string>{"battery"});
        EXPECT_EQ(ReadFile(SupplyPath("battery", "capacity")), "87\n");
        EXPECT_EQ(bed.ReadDevice("vqr"), std::string(1, '\0'));
    }
    // The next test's bed, in the same process.
    Testbed next;
    ASSERT_TRUE(next.ok()) << next.why();
    EXPECT_EQ(Entries(kThermal), std::vector<std::string>{});
    EXPECT_EQ(Entries(kPowerSupplies), std::vector<std::string>{});
    EXPECT_EQ(Entries("/dev"), kEmptyDev);
}

bool IsDirectory(const char *path) {
    struct stat status = {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// A machine may have neither directory (a container's /sys, a kernel without the class), and
// sysfs makes none: the bed then mounts its tmpfs a level up and makes the directory there. An
// empty tmpfs over the parents, in this process's mounts, stands for such a machine.
TEST(TestbedTest, MakesTheDirectoriesAMachineLacks) {
    Testbed probe;
    if (!probe.ok()) {
        GTEST_SKIP() << probe.why();
    }
    for (const char *parent : {"/sys/devices/virtual", "/sys/class"}) {
        ASSERT_EQ(mount("bms-bare", parent, "tmpfs", 0, "mode=0755"), 0) << parent;
    }
    ASSERT_FALSE(IsDirectory(kThermal));
    ASSERT_FALSE(IsDirectory(kPowerSupplies));
    {
        Testbed bed;
        ASSERT_TRUE(bed.ok()) << bed.why();
        EXPECT_EQ(Entries(kThermal), std::vector<std::string>{});
        EXPECT_EQ(Entries(kPowerSupplies), std::vector<std::string>{});
        bed.AddZone(0, "battery\n", "31000\n");
        bed.AddSupply("battery", {{"type", "Battery\n"}});
        EXPECT_EQ(ReadFile(ZonePath(0, "temp")), "31000\n");
        EXPECT_EQ(ReadFile(SupplyPath("battery", "type")), "Battery\n");
    }
    EXPECT_FALSE(IsDirectory(kThermal));
    EXPECT_FALSE(IsDirectory(kPowerSupplies));
    for (const char *parent : {"/sys/devices/virtual", "/sys/class"}) {
        EXPECT_EQ(umount2(parent, MNT_DETACH), 0) << parent;
    }
}

TEST(TestbedTest, DevNodesAreTheMachinesDevices) {
    Testbed bed;
    if (!bed.ok()) {
        GTEST_SKIP() << bed.why();
    }
    const char text[] = "gone";
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_EQ(write(null, text, sizeof(text)), static_cast<ssize_t>(sizeof(text)));
    char byte = 'x';
    EXPECT_EQ(read(null, &byte, 1), 0);
    close(null);
    EXPECT_EQ(ReadFile("/dev/null"), "");

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_EQ(write(full, text, sizeof(text)), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(full);

    const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    char zeros[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(read(zero, zeros, sizeof(zeros)), static_cast<ssize_t>(sizeof(zeros)));
    EXPECT_EQ(std::string(zeros, sizeof(zeros)), std::string(sizeof(zeros), '\0'));
    close(zero);

    char random[16] = {};
    const int urandom = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(urandom, 0);
    EXPECT_EQ(read(urandom, random, sizeof(random)), static_cast<ssize_t>(sizeof(random)));
    close(urandom);
}

}  // namespace
}  // namespace bms::test
