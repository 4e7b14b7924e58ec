/* A user's program: checks that the installed headers and library work together. */
#include <bms/bms.h>

#include <stdio.h>

int main(int argc, char **argv) {
    (void)argc;
    /* The program itself certainly exists; a path that cannot does not. */
    if (!BmsFileCheckExist(false, argv[0]) || BmsFileCheckExist(false, "/nonexistent/bms")) {
        fprintf(stderr, "consumer: unexpected results\n");
        return 1;
    }
    puts("consumer: ok");
    return 0;
}
