/* A C11 caller of the library: the public headers compile as C and the functions link. */
#include <bms/bms.h>

#include <stdio.h>
#include <string.h>

/* Runs one pass through the library's file, descriptor, thread, property and telemetry calls,
   using a scratch file in the directory given as the argument. Each result goes through expect,
   which counts a miss here and lets the run go on, so one run reports every failed check. The file
   steps depend on their order, since later reads see what earlier writes left. */
static int failures;
static int worker_ran;

static void *worker(void *argument) {
    worker_ran = argument == NULL;
    return NULL;
}

struct reading {
    int level;
    float temp;
};

/* Returns 0 on success, the reverse of the writers' true. The report's last argument arrives as
   len and is used as the cell count, so it must not exceed the three cells here. */
static int fill_reading(void *obj, void *data, int len) {
    const struct reading *reading = data;
    const int cells[] = {1, 2, 3};
    return BmsBigDataWriteInt(false, obj, "level", reading->level) &&
                   BmsBigDataWriteFloat(false, obj, "temp", reading->temp) &&
                   BmsBigDataWriteArrayInt(false, obj, "cells", cells, len)
               ? 0
               : 1;
}

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "c_program: %s\n", what);
        ++failures;
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: c_program DIR\n");
        return 2;
    }
    char path[512];
    snprintf(path, sizeof(path), "%s/c_program_attr", argv[1]);
    FILE *file = fopen(path, "w");
    if (file == NULL) {
        return 2;
    }
    fputs("100", file);
    fclose(file);

    expect(BmsFileCheckExist(true, path), "CheckExist on an existing file");
    /* Overwrites the first byte without truncating: "100" becomes "500", still three bytes long. */
    expect(BmsFileWriteBuffer(path, "5", 1), "WriteBuffer");
    char buf[8] = {0};
    /* Asking for 7 of the 8 zeroed bytes keeps a terminator for strcmp. */
    expect(BmsFileReadBuffer(path, buf, 7) && strcmp(buf, "500") == 0, "ReadBuffer after write");
    expect(BmsFileGetSize(path) == 3, "GetSize");

    int fd = -1;
    expect(BmsIoctlOpen(false, path, &fd) && fd >= 0, "IoctlOpen");
    BmsIoctlClose(false, fd);
    char text[8] = {0};
    expect(BmsPollOpen(false, path, &fd) && BmsPollRead(false, fd, text, 7) &&
               strcmp(text, "500") == 0,
           "PollOpen and PollRead");
    BmsPollClose(false, fd);
    pthread_t tid;
    /* The join comes before worker_ran is read, so the worker's write is complete and visible. */
    expect(BmsThreadCreate(&tid, worker) == 0 && BmsThreadJoin(tid) == 0 && worker_ran,
           "ThreadCreate and ThreadJoin");
    expect(BmsFileDelete(false, path), "Delete");
    expect(!BmsFileCheckExist(false, path), "CheckExist after delete");

    char value[92] = {0};
    expect(BmsPropertyGetValue("c_program.unset", value, sizeof(value), "dflt") &&
               strcmp(value, "dflt") == 0,
           "GetValue of an unset property with a default");
    expect(BmsPropertySetValue("c_program.set", "1") &&
               BmsPropertyGetValue("c_program.set", value, sizeof(value), "") &&
               strcmp(value, "1") == 0,
           "SetValue, read back");

    struct reading reading = {80, 36.5f};
    BmsBigDataCallback fill = fill_reading;
    expect(BmsBigDataReport(false, 901001L, fill, &reading, 3), "BigDataReport");
    /* fill_reading dereferences data unchecked, so the refusal has to come before the callback
       runs. */
    expect(!BmsBigDataReport(false, 901001L, fill, NULL, 3), "BigDataReport without data");
    void *event = BmsBigDataCreate(false, 901002L);
    expect(event != NULL && BmsBigDataWriteString(false, event, "model", "abc") &&
               BmsBigDataWriteLong(false, event, "volt", 4200L) && BmsBigDataSend(false, event),
           "BigData step by step");
    /* Sending does not release the event; the caller still destroys it. */
    BmsBigDataDestroy(false, event);
    return failures == 0 ? 0 : 1;
}
