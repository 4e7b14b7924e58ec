// An emulated /sys and /dev for the fixed device paths, built on umockdev. The test binary links
// the umockdev preload, which redirects /sys and /dev to the test bed once one exists. unlink and
// rename are not redirected: never delete or rename a test-bed path.
#pragma once

#include <string>
#include <vector>

struct _UMockdevTestbed;

namespace bms::test {

class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    // False when the test bed could not be made or the preload is not active.
    bool ok() const { return ok_; }

    // /sys/devices/virtual/thermal/thermal_zone<zone> with exactly these type and temp files.
    void AddZone(int zone, const std::string &type, const std::string &temp);
    // /dev/vqr as a regular file holding one zero byte, so what is written can be read back.
    void AddDiagnosticDevice();
    // The whole content of /dev/<name> in the test bed, read past the redirection.
    std::string ReadDevice(const std::string &name) const;
    // The real directory behind the emulated paths.
    const std::string &root() const { return root_; }

  private:
    void Add(const std::string &description);

    struct _UMockdevTestbed *testbed_ = nullptr;
    std::string root_;
    bool ok_ = false;
};

// Runs bmsctl under the current test bed, the preload handed to it.
struct ProgramRun;
ProgramRun BmsctlOnTestbed(const std::vector<std::string> &args, const std::string &scratch_dir,
                           const std::vector<std::string> &extra_env = {});

// "/sys/devices/virtual/thermal/thermal_zone<zone>/<attribute>"
std::string ZonePath(int zone, const char *attribute);

}  // namespace bms::test
