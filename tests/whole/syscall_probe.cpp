// syscall_probe CALL PATH [debug]: makes one library call between marker system calls, for a
// tracer to cut out exactly the system calls the call made. CALL is readint, writeint (of 42),
// getsize or pollread (of at most 32 bytes, on a descriptor opened before the markers).
//
// Between close(-101) and close(-102) the probe resolves PATH with realpath itself, so the
// tracer sees what resolution costs on this C library; between close(-102) and close(-103) the
// library's call runs. It prints "fd N": the descriptor that an open in the call will get, or
// the one pollread reads.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <bms/file.h>
#include <bms/poll.h>

namespace {

void Marker(int which) {
    close(-which);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: syscall_probe readint|writeint|getsize|pollread PATH [debug]\n");
        return 2;
    }
    const char *call = argv[1];
    const char *path = argv[2];
    const bool debug = argc > 3 && strcmp(argv[3], "debug") == 0;
    const bool pollread = strcmp(call, "pollread") == 0;

    int fd = dup(STDIN_FILENO);
    if (fd < 0) {
        return 2;
    }
    close(fd);
    if (pollread && (fd = open(path, O_RDONLY)) < 0) {
        return 2;
    }
    printf("fd %d\n", fd);
    fflush(stdout);

    char resolved[PATH_MAX];
    char buf[33] = {};
    int value = 0;
    bool ok = false;
    Marker(101);
    if (!pollread) {
        // Only realpath's system calls matter here, not whether the path resolved.
        const char *resolved_path = realpath(path, resolved);
        static_cast<void>(resolved_path);
    }
    Marker(102);
    if (strcmp(call, "readint") == 0) {
        ok = BmsFileReadInt(debug, path, &value);
    } else if (strcmp(call, "writeint") == 0) {
        ok = BmsFileWriteInt(debug, path, 42);
    } else if (strcmp(call, "getsize") == 0) {
        ok = BmsFileGetSize(path) > 0;
    } else if (pollread) {
        ok = BmsPollRead(debug, fd, buf, 32);
    }
    Marker(103);
    return ok ? 0 : 1;
}
