#include "support/testbed.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/spawn.h"

namespace bms::test {

Testbed::Testbed() {
    testbed_ = umockdev_testbed_new();
    if (testbed_ == nullptr) {
        ADD_FAILURE() << "umockdev_testbed_new failed";
        return;
    }
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    ok_ = umockdev_in_mock_environment();
    EXPECT_TRUE(ok_) << "the umockdev preload is not active in this binary";
}

Testbed::~Testbed() {
    if (testbed_ != nullptr) {
        g_object_unref(testbed_);
    }
}

void Testbed::Add(const std::string &description) {
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        ADD_FAILURE() << "cannot add to the test bed: "
                      << (error != nullptr ? error->message : "unknown error") << "\n"
                      << description;
        g_clear_error(&error);
    }
}

void Testbed::AddZone(int zone, const std::string &type, const std::string &temp) {
    const std::string devpath = "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(zone);
    Add("P: " + devpath.substr(4) + "\nE: SUBSYSTEM=thermal\n");
    umockdev_testbed_set_attribute(testbed_, devpath.c_str(), "type", type.c_str());
    umockdev_testbed_set_attribute(testbed_, devpath.c_str(), "temp", temp.c_str());
}

void Testbed::AddDiagnosticDevice() {
    Add("P: /devices/virtual/misc/vqr\nN: vqr=00\nE: SUBSYSTEM=misc\n");
}

std::string Testbed::ReadDevice(const std::string &name) const {
    return ReadFile(root_ + "/dev/" + name);
}

ProgramRun BmsctlOnTestbed(const std::vector<std::string> &args, const std::string &scratch_dir,
                           const std::vector<std::string> &extra_env) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), BMSCTL_PATH);
    // A sanitized bmsctl would refuse a preload ahead of its runtime.
    std::vector<std::string> env = {"LD_PRELOAD=" UMOCKDEV_PRELOAD_PATH,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return RunProgram(argv, scratch_dir, env);
}

std::string ZonePath(int zone, const char *attribute) {
    return "/sys/devices/virtual/thermal/thermal_zone" + std::to_string(zone) + "/" + attribute;
}

}  // namespace bms::test
