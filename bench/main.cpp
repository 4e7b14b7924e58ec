// bms_bench: every library call next to its hand-written floor, measured in one run.
//   bms_bench [Google Benchmark flags]
// Defaults: 10 repetitions of at least 0.1 s each, in random order. The library's log lines go
// to the default logger with standard error on /dev/null, as a service's would be discarded.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "bench.h"
#include "table.h"

namespace {

bool IsTmpfs(const char *dir) {
    struct statfs status = {};
    return statfs(dir, &status) == 0 && status.f_type == TMPFS_MAGIC;
}

// The paths are measured on a tmpfs, so that no disk is timed.
std::string TmpfsDir() {
    const char *tmpdir = getenv("TMPDIR");
    for (const char *dir : {"/dev/shm", tmpdir, "/tmp", "/run"}) {
        if (dir != nullptr && IsTmpfs(dir)) {
            return dir;
        }
    }
    std::cerr << "bms_bench: no tmpfs at /dev/shm, $TMPDIR, /tmp or /run\n";
    exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=10", "--benchmark_min_time=0.1",
                              "--benchmark_enable_random_interleaving=true"};
    for (std::string &flag : defaults) {
        args.push_back(flag.data());
    }
    // Given flags come later and win.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }

    // Before anything starts a thread: a user namespace needs a single-threaded process.
    std::string zones_unavailable;
    if (!bms::bench::EmulateZones(&zones_unavailable)) {
        zones_unavailable = "no emulated zones: " + zones_unavailable;
    }
    const std::string tmpfs_dir = TmpfsDir();
    bms::bench::RegisterFileRows(tmpfs_dir);
    bms::bench::RegisterZoneRows(zones_unavailable);
    bms::bench::RegisterPlatformRows(tmpfs_dir);

    std::cout << "bms_bench: measuring, each run named on standard error as it ends; the table "
                 "follows when every row is done"
              << std::endl;
    const int saved_stderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved_stderr < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        perror("bms_bench: /dev/null");
        return 1;
    }
    close(null);
    bms::bench::TableReporter reporter(saved_stderr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    reporter.Print(std::cout);
    benchmark::Shutdown();
    return 0;
}
