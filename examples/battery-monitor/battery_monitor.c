/*
 * battery_monitor: the core loop of a battery service, over the library's public headers,
 * libcutils' uevent receive and the C library alone. It waits on the kernel's uevent socket
 * with a period, reads the system battery and the battery zone on each power_supply event and
 * at each period, and decides: a telemetry event when the capacity crosses a step or the
 * charger comes or goes, a diagnostic record when the battery gets hot and when it has cooled.
 * Each decision is one line on standard output (README.md beside this file has the format).
 */
/* sigaction, clock_gettime and the rest of POSIX, which strict C11 leaves out. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): POSIX names it
#define _POSIX_C_SOURCE 200809L

#include <bms/bms.h>
#include <cutils/uevent.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SUPPLIES "/sys/class/power_supply"
#define ZONE_TYPE "battery"
/* The telemetry event each report is sent as. */
#define REPORT_EVENT 901100L
/* The diagnostic records' name and codes. */
#define RECORD_NAME "battery"
#define RECORD_HOT 1
#define RECORD_COOL 2
/* The kernel composes a uevent of at most 2048 bytes. */
#define UEVENT_BYTES 2048
/* The most events taken from the socket before the loop looks at the time and the signals. */
#define DRAIN_BOUND 64
/* A status word such as "Not charging", and a type such as "USB_PD_DRP". */
#define WORD_BYTES 32

static const char usage_text[] =
    "usage: battery_monitor [--debug] [--period SECONDS] [--step PERCENT]\n"
    "                       [--threshold MILLIDEGREES] [--hysteresis MILLIDEGREES]\n"
    "                       [--seconds N]\n"
    "  --period SECONDS          read at least this often (default 10)\n"
    "  --step PERCENT            report each capacity crossing of a multiple (default 5)\n"
    "  --threshold MILLIDEGREES  record a battery hotter than this (default 45000)\n"
    "  --hysteresis MILLIDEGREES record it cool again this far under (default 2000)\n"
    "  --seconds N               end after N seconds (default: at SIGINT or SIGTERM)\n"
    "  --debug                   the library's INFO lines on standard error\n";

struct options {
    bool debug;
    int period;
    int step;
    int threshold;
    int hysteresis;
    int seconds; /* -1: until a signal */
};

/* One look at the device. A value that could not be read is not known. */
struct reading {
    bool has_capacity;
    int capacity;
    bool has_status;
    char status[WORD_BYTES + 1];
    bool has_temp;
    int temp;
    bool charger;
    bool has_charger; /* false when no supply reads online 1 and one could not be read */
};

struct monitor {
    struct options options;
    struct timespec start;
    struct reading last;
    bool started;
    bool hot;
    int zone;      /* the battery zone, -1 when not known */
    int said_zone; /* the zone last named in a note, -1 for "no battery zone" */
    bool said_zone_once;
    char battery[NAME_MAX + 1]; /* the system battery's supply, "" for none */
    bool said_battery;          /* the current battery (or its absence) has had its note */
};

static double seconds_since(const struct timespec *start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* A note: not a decision, but something the service's user needs to know. */
static void note(const struct monitor *m, const char *what, const char *detail) {
    printf("%.3f note %s%s\n", seconds_since(&m->start), what, detail);
}

static bool path_of(char *path, size_t size, const char *supply, const char *attribute) {
    const int n = snprintf(path, size, SUPPLIES "/%s/%s", supply, attribute);
    return n > 0 && (size_t)n < size;
}

/* A word attribute without its final newline. False, with a note, when it cannot be read. */
static bool read_word(const struct monitor *m, const char *path, char *word) {
    /* The read neither clears nor terminates what it is given. */
    char text[WORD_BYTES + 1] = {0};
    if (!BmsFileReadStr(m->options.debug, path, text, WORD_BYTES)) {
        note(m, "cannot read ", path);
        return false;
    }
    snprintf(word, WORD_BYTES + 1, "%.*s", (int)strcspn(text, "\n"), text);
    return true;
}

static bool read_number(const struct monitor *m, const char *path, int *value) {
    if (!BmsFileReadInt(m->options.debug, path, value)) {
        note(m, "cannot read ", path);
        return false;
    }
    return true;
}

/*
 * One pass over the supplies: the system battery is the first, in name order, of type Battery
 * whose scope is not Device (a stylus's or a headset's battery has scope Device); the charger
 * is there when any supply of another type reads online 1, and not known when none does and
 * one could not be read.
 */
static void scan_supplies(const struct monitor *m, char *battery, bool *charger,
                          bool *has_charger) {
    battery[0] = '\0';
    *charger = false;
    *has_charger = true;
    bool unread = false;
    DIR *dir = opendir(SUPPLIES);
    if (dir == NULL) {
        return;
    }
    const struct dirent *entry = NULL;
    /* One thread, and the stream is its own: readdir_r is deprecated for readdir. */
    // cppcheck-suppress readdirCalled
    while ((entry = readdir(dir)) != NULL) {
        const char *name = entry->d_name;
        char path[PATH_MAX];
        char word[WORD_BYTES + 1];
        if (name[0] == '.' || !path_of(path, sizeof path, name, "type") ||
            access(path, F_OK) != 0 || !read_word(m, path, word)) {
            continue;
        }
        if (strcmp(word, "Battery") == 0) {
            if (battery[0] != '\0' && strcmp(name, battery) > 0) {
                continue;
            }
            if (path_of(path, sizeof path, name, "scope") && access(path, F_OK) == 0 &&
                (!read_word(m, path, word) || strcmp(word, "Device") == 0)) {
                continue;
            }
            snprintf(battery, NAME_MAX + 1, "%s", name);
        } else {
            int online = 0;
            if (path_of(path, sizeof path, name, "online") && access(path, F_OK) == 0) {
                if (!read_number(m, path, &online)) {
                    unread = true;
                } else if (online == 1) {
                    *charger = true;
                }
            }
        }
    }
    closedir(dir);
    *has_charger = *charger || !unread;
}

/* The battery zone's temperature, the zone found again when its read fails. */
static bool read_temp(struct monitor *m, int *temp) {
    const bool debug = m->options.debug;
    bool ok = m->zone >= 0 && BmsTzGetTemp(debug, m->zone, temp);
    if (!ok) {
        m->zone = BmsTzGetNo(debug, ZONE_TYPE);
        ok = m->zone >= 0 && BmsTzGetTemp(debug, m->zone, temp);
        if (!ok && m->zone >= 0) {
            char path[64];
            snprintf(path, sizeof path, BMS_TZ_ZONE_PATH "%d/temp", m->zone);
            note(m, "cannot read ", path);
        }
    }
    if (!m->said_zone_once || m->zone != m->said_zone) {
        char number[16];
        snprintf(number, sizeof number, "%d", m->zone);
        note(m, m->zone >= 0 ? "battery zone " : "no battery zone", m->zone >= 0 ? number : "");
        m->said_zone = m->zone;
        m->said_zone_once = true;
    }
    return ok;
}

static struct reading take_reading(struct monitor *m) {
    struct reading r = {0};
    char battery[NAME_MAX + 1];
    scan_supplies(m, battery, &r.charger, &r.has_charger);
    if (strcmp(battery, m->battery) != 0 || !m->said_battery) {
        snprintf(m->battery, sizeof m->battery, "%s", battery);
        note(m, battery[0] != '\0' ? "battery supply " : "no battery", battery);
        m->said_battery = true;
    }
    if (battery[0] != '\0') {
        char path[PATH_MAX];
        if (path_of(path, sizeof path, battery, "capacity")) {
            r.has_capacity = read_number(m, path, &r.capacity);
        }
        if (path_of(path, sizeof path, battery, "status")) {
            r.has_status = read_word(m, path, r.status);
        }
    }
    r.has_temp = read_temp(m, &r.temp);
    return r;
}

static void print_decision(const struct monitor *m, const struct reading *r, const char *action,
                           bool ok) {
    char capacity[16] = "-";
    char temp[16] = "-";
    if (r->has_capacity) {
        snprintf(capacity, sizeof capacity, "%d", r->capacity);
    }
    if (r->has_temp) {
        snprintf(temp, sizeof temp, "%d", r->temp);
    }
    printf("%.3f capacity=%s status=%s temp=%s charger=%d -> %s%s\n", seconds_since(&m->start),
           capacity, r->has_status ? r->status : "-", temp, r->charger ? 1 : 0, action,
           ok ? "" : " failed");
}

/* The report's parameters: those of the reading that are known. */
static int fill_report(void *obj, void *data, int len) {
    const struct reading *r = data;
    (void)len;
    const bool ok = (!r->has_capacity || BmsBigDataWriteInt(false, obj, "capacity", r->capacity)) &&
                    (!r->has_status || BmsBigDataWriteString(false, obj, "status", r->status)) &&
                    (!r->has_temp || BmsBigDataWriteInt(false, obj, "temp", r->temp));
    return ok ? 0 : 1;
}

/* The multiple of `step` at or below `capacity`, so that 64 and 65 differ and 65 and 69 not. */
static int band(int capacity, int step) {
    return capacity >= 0 ? capacity / step : -((-capacity + step - 1) / step);
}

static void decide(struct monitor *m, struct reading *r) {
    const struct options *o = &m->options;
    /* A charger not known this time is the one known before: nothing came or went. */
    if (!r->has_charger) {
        r->charger = m->last.charger;
    }
    if (!m->started) {
        print_decision(m, r, "start", true);
        m->started = true;
    } else {
        const bool crossed = r->has_capacity && m->last.has_capacity &&
                             band(r->capacity, o->step) != band(m->last.capacity, o->step);
        const bool charger = r->charger != m->last.charger;
        if (crossed || charger) {
            const bool sent = BmsBigDataReport(o->debug, REPORT_EVENT, fill_report, r, sizeof *r);
            print_decision(m, r,
                           crossed && charger ? "report capacity charger"
                           : crossed          ? "report capacity"
                                              : "report charger",
                           sent);
        }
    }
    if (r->has_temp && (m->hot ? r->temp < o->threshold - o->hysteresis : r->temp > o->threshold)) {
        m->hot = !m->hot;
        char info[96];
        snprintf(info, sizeof info, "temp %d %s %d", r->temp, m->hot ? "above" : "below",
                 m->hot ? o->threshold : o->threshold - o->hysteresis);
        const bool written =
            BmsDmdWriteInfo(o->debug, RECORD_NAME, m->hot ? RECORD_HOT : RECORD_COOL, info);
        print_decision(m, r, m->hot ? "record hot" : "record cool", written);
    }
    /* A value not read this time keeps the last one known, for the next comparison. */
    if (!r->has_capacity && m->last.has_capacity) {
        r->has_capacity = true;
        r->capacity = m->last.capacity;
    }
    m->last = *r;
}

static void read_and_decide(struct monitor *m) {
    struct reading r = take_reading(m);
    decide(m, &r);
}

/* True when the NUL-separated fields of the event name the power_supply subsystem. */
static bool is_power_supply(const char *event, size_t length) {
    for (size_t i = 0; i < length; i += strlen(event + i) + 1) {
        if (strcmp(event + i, "SUBSYSTEM=power_supply") == 0) {
            return true;
        }
    }
    return false;
}

/*
 * What is queued on the socket, a reading for each power_supply event, up to a bound: events of
 * other subsystems can come faster than they are read, and the period and the signals must
 * still have their turn. True when anything was read.
 */
static bool drain_events(struct monitor *m, int fd) {
    bool read = false;
    for (int i = 0; i < DRAIN_BOUND; ++i) {
        char event[UEVENT_BYTES + 1];
        const ssize_t n = uevent_kernel_multicast_recv(fd, event, UEVENT_BYTES);
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        if (n < 0 && errno == ENOBUFS) {
            /* The socket's buffer overran: what was lost may have changed something. */
            note(m, "events lost", "");
            read_and_decide(m);
            read = true;
            continue;
        }
        if (n < 0) {
            /* EIO: a message the kernel did not send, dropped. Anything else: try later. */
            if (errno != EIO) {
                note(m, "cannot receive: ", strerror(errno));
                break;
            }
            continue;
        }
        event[n] = '\0';
        if (is_power_supply(event, (size_t)n)) {
            read_and_decide(m);
            read = true;
        }
    }
    return read;
}

static bool parse_number(const char *text, int low, int high, int *value) {
    char *end = NULL;
    errno = 0;
    const long n = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < low || n > high) {
        return false;
    }
    *value = (int)n;
    return true;
}

static int usage_error(const char *what, const char *option, const char *argument) {
    fprintf(stderr, "battery_monitor: %s%s '%s'\n%s", what, option, argument, usage_text);
    return 2;
}

/* 0 when the options are good, 1 for --help, 2 after a usage line. */
static int parse_options(int argc, char **argv, struct options *o) {
    const struct {
        const char *name;
        int *field;
        int low;
        int high;
    } numbers[] = {
        {"--period", &o->period, 1, 86400},
        {"--step", &o->step, 1, 100},
        {"--threshold", &o->threshold, -273000, 1000000},
        {"--hysteresis", &o->hysteresis, 0, 1000000},
        {"--seconds", &o->seconds, 0, INT_MAX / 1000},
    };
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--debug") == 0) {
            o->debug = true;
            continue;
        }
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return 1;
        }
        size_t k = 0;
        while (k < sizeof numbers / sizeof numbers[0] && strcmp(argv[i], numbers[k].name) != 0) {
            ++k;
        }
        if (k == sizeof numbers / sizeof numbers[0]) {
            return usage_error("unknown option", "", argv[i]);
        }
        if (i + 1 == argc) {
            return usage_error("a number must follow", "", argv[i]);
        }
        if (!parse_number(argv[++i], numbers[k].low, numbers[k].high, numbers[k].field)) {
            return usage_error("bad number for ", numbers[k].name, argv[i]);
        }
    }
    return 0;
}

/* The write end of the pipe that SIGINT and SIGTERM are written to, for the handler. */
static int signal_pipe = -1;

static void on_signal(int signo) {
    const int saved = errno;
    const unsigned char number = (unsigned char)signo;
    if (write(signal_pipe, &number, 1) < 0) {
        /* Full: a signal is waiting to be read already, and one is enough. */
    }
    errno = saved;
}

/*
 * SIGINT and SIGTERM arrive on a pipe beside the socket, so that one poll() waits for both
 * and a signal that comes between a check and the wait is not lost. Returns the read end.
 */
static int open_signals(void) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0 || fcntl(fds[i], F_SETFL, O_NONBLOCK) != 0) {
            close(fds[0]);
            close(fds[1]);
            return -1;
        }
    }
    signal_pipe = fds[1];
    /* Whatever the disposition was: a shell starts a background job with SIGINT ignored. */
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, NULL) != 0 || sigaction(SIGTERM, &action, NULL) != 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    return fds[0];
}

static int run(struct monitor *m, int socket_fd, int signal_fd) {
    const struct options *o = &m->options;
    double next_reading = o->period;
    read_and_decide(m);
    for (;;) {
        const double now = seconds_since(&m->start);
        if (o->seconds >= 0 && now >= o->seconds) {
            note(m, "stopped after the given seconds", "");
            return 0;
        }
        if (now >= next_reading) {
            read_and_decide(m);
            next_reading = seconds_since(&m->start) + o->period;
            continue;
        }
        double wait = next_reading - now;
        if (o->seconds >= 0 && o->seconds - now < wait) {
            wait = o->seconds - now;
        }
        struct pollfd fds[2] = {{.fd = socket_fd, .events = POLLIN},
                                {.fd = signal_fd, .events = POLLIN}};
        /* Rounded up, so that a wait never ends just before its time and comes round again. */
        const int ready = poll(fds, 2, (int)(wait * 1000.0) + 1);
        if (ready < 0 && errno != EINTR) {
            note(m, "poll failed: ", strerror(errno));
            return 1;
        }
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            unsigned char number = 0;
            if (read(signal_fd, &number, 1) == 1) {
                note(m, "stopped by ", number == SIGINT ? "SIGINT" : "SIGTERM");
                return 0;
            }
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            /* An event's reading counts: the period is the longest stretch without one. */
            if (drain_events(m, socket_fd)) {
                next_reading = seconds_since(&m->start) + o->period;
            }
        }
    }
}

int main(int argc, char **argv) {
    struct monitor m = {0};
    m.options = (struct options){
        .period = 10, .step = 5, .threshold = 45000, .hysteresis = 2000, .seconds = -1};
    m.said_zone = -1;
    const int parsed = parse_options(argc, argv, &m.options);
    if (parsed != 0) {
        if (parsed == 1) {
            fputs(usage_text, stdout);
        }
        return parsed == 1 ? 0 : 2;
    }
    /* One line per decision as it is made, whether standard output is a terminal or not. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    clock_gettime(CLOCK_MONOTONIC, &m.start);

    const int signal_fd = open_signals();
    if (signal_fd < 0) {
        fprintf(stderr, "battery_monitor: cannot take SIGINT and SIGTERM: %s\n", strerror(errno));
        return 1;
    }
    /*
     * The uevent socket, as the service keeps it: close-on-exec, so that no program the service
     * starts inherits it, and non-blocking, so that draining it stops when it is empty.
     */
    const bool debug = m.options.debug;
    int fd = -1;
    if (!BmsSocketOpen(debug, &fd) || !BmsSocketSetCloseOnExec(debug, fd) ||
        !BmsSocketSetNonblock(debug, fd)) {
        fprintf(stderr, "battery_monitor: cannot set up the uevent socket (the log says why)\n");
        BmsSocketClose(debug, fd);
        close(signal_fd);
        close(signal_pipe);
        return 1;
    }
    m.zone = BmsTzGetNo(debug, ZONE_TYPE);
    const int status = run(&m, fd, signal_fd);
    BmsSocketClose(debug, fd);
    close(signal_fd);
    close(signal_pipe);
    return status;
}
