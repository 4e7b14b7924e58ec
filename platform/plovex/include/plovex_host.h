/*
 * Host-only controls of libplovex, for tests: make the n-th call of one operation fail, and
 * count calls and live event objects. A device build has none of this.
 */
#ifndef PLOVEX_HOST_H
#define PLOVEX_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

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
