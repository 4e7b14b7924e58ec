/*
 * What only the host build of libplovex has: its transport, a spool file, and a reader of it;
 * and controls for tests, which make the n-th call of one operation fail and count calls and
 * live event objects. A device build has none of this.
 *
 * The transport is a spool file named by the environment variable PLOVEX_SPOOL_ENV: each packet
 * is appended to it with one write(2), and a send holds an exclusive flock(2) of the spool from
 * its first packet to its last, so the packets of concurrent senders never interleave. A send
 * that fails part-way (the filesystem full, say) cuts the spool back to the size it found, so
 * the spool is as it was; a send that finds the spool ending inside a line (a sender killed
 * part-way) ends that line first, so its packets start lines of their own. A sender stopped
 * while it holds the lock blocks every other sender until it resumes. Whatever else writes to
 * the spool must take the same lock. With the variable unset or empty telemetry is
 * off: a send writes nothing and reports 0 packets.
 */
#ifndef PLOVEX_HOST_H
#define PLOVEX_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The environment variable that names the spool file. */
#define PLOVEX_SPOOL_ENV "BMS_TELEMETRY_SPOOL"

/* What plovex_host_read_spool reports, each call given `cookie`. */
typedef struct plovex_host_spool_reader {
    /* A line that is not a packet, its newline taken off (`line` is NUL-terminated). */
    void (*not_a_packet)(void *cookie, const char *line, size_t length);
    /*
     * A send, named by its id (32 hex digits): `json` is its payloads joined in index order
     * (`length` bytes, NUL-terminated) when every packet is there once and whole; null when the
     * send is incomplete: a packet missing, given twice, disagreeing on the count, or torn (the
     * spool's last line, cut before its newline, or a packet cut mid-payload, which leaves the
     * joined text short of one whole JSON object).
     */
    void (*send)(void *cookie, const char *id, const char *json, size_t length);
    void *cookie;
} plovex_host_spool_reader;

/*
 * Reads the spool at `path` whole: first every line that is not a packet, in the spool's order,
 * then every send, in the order of its first packet. Returns 0 once all is reported; a negative
 * errno when an argument is null or the spool cannot be read (nothing reported), or when memory
 * runs out (what was reported stands).
 */
int plovex_host_read_spool(const char *path, const plovex_host_spool_reader *reader);

/* The operations of <plovex.h>. */
typedef enum plovex_host_op {
    PLOVEX_HOST_CREATE,
    PLOVEX_HOST_SET_STRING,
    PLOVEX_HOST_SET_INTEGER,
    PLOVEX_HOST_SET_FLOAT,
    PLOVEX_HOST_FILL_ARRAY,
    PLOVEX_HOST_SEND,
    PLOVEX_HOST_DESTROY,
    PLOVEX_HOST_OP_COUNT
} plovex_host_op;

/*
 * Makes the n-th call of `op` from now on fail, once (n = 1: the next call): create returns
 * null, a setter or send returns -EIO, and the failed call changes nothing. n = 0 disarms `op`.
 * Returns 0; -EINVAL for an unknown op or for PLOVEX_HOST_DESTROY, which cannot fail.
 */
int plovex_host_fail_call(plovex_host_op op, unsigned int n);

/* Returns the calls of `op` since the last reset, failed and null-argument ones included. */
unsigned long plovex_host_calls(plovex_host_op op);

/* Returns the number of event objects created and not yet destroyed. */
long plovex_host_live_objects(void);

/* Disarms every failure and zeroes every call count; live objects stay counted. */
void plovex_host_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* PLOVEX_HOST_H */
