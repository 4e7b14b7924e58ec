/*
 * Worker threads started, joined and identified for the caller.
 *
 * Lines go to the platform log under the tag "bms_thread"; these functions take no `debug` flag.
 */
#ifndef BMS_THREAD_H
#define BMS_THREAD_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes "S: pid=PID, tid=0xTID" at INFO, always: the process id and the low 32 bits of the
 * calling thread's handle in hexadecimal. A null `s` writes an error line instead.
 */
void BmsThreadPrintIds(const char *s);

/*
 * Starts a joinable thread with default attributes that runs `fn(NULL)`, and stores its handle
 * in `*tid`; the caller joins it once with BmsThreadJoin. Returns 0 on success; -1 on a null
 * argument (no thread is started) or when the platform cannot start the thread.
 */
int BmsThreadCreate(pthread_t *tid, void *(*fn)(void *));

/*
 * Waits for the thread `tid` to end, discarding what it returned. Returns the result of
 * pthread_join(3) unchanged: 0, or an error number such as EDEADLK or EINVAL.
 */
int BmsThreadJoin(pthread_t tid);

#ifdef __cplusplus
}
#endif

#endif /* BMS_THREAD_H */
