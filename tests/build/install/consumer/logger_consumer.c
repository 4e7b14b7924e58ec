/*
 * A user's program over the platform libraries as well as the library: it takes the library's
 * log lines through a logger of its own and empties the host property store between two sets
 * of a write-once property. Each line and each result goes to standard output.
 */
#include <android/log.h>
#include <bms/property.h>
#include <cutils/properties_host.h>

#include <stdio.h>

static void print_line(const struct __android_log_message *message) {
    printf("log %d %s: %s", message->priority, message->tag, message->message);
}

int main(void) {
    __android_log_set_logger(print_line);
    printf("first set: %d\n", BmsPropertySetValue("ro.consumer.boot", "first"));
    printf("second set: %d\n", BmsPropertySetValue("ro.consumer.boot", "second"));
    property_host_reset();
    printf("set after reset: %d\n", BmsPropertySetValue("ro.consumer.boot", "second"));
    char value[92] = "";
    printf("get: %d\n", BmsPropertyGetValue("ro.consumer.boot", value, sizeof value, NULL));
    return 0;
}
