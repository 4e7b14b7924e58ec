/*
 * Telemetry events: event objects of the platform's telemetry library, built step by step
 * (create, write parameters, send, destroy) or reported in one call with a fill function.
 *
 * Lines go to the platform log under the tag "bms_bigdata"; `debug` enables the INFO lines that
 * report a success. The event number is narrowed to its low 32 bits for the telemetry library,
 * while the lines print it in full.
 */
#ifndef BMS_BIGDATA_H
#define BMS_BIGDATA_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Fills the event object `obj` with parameters, normally through the BmsBigDataWrite functions;
 * `data` and `len` are the caller's, handed on by BmsBigDataReport. Returns 0 when the event
 * is to be sent, any other value to abandon it. Must not keep `obj`.
 */
typedef int (*BmsBigDataCallback)(void *obj, void *data, int len);

/*
 * Returns a new event object for `event`, owned by the caller until BmsBigDataDestroy; null
 * when the telemetry library cannot create one.
 */
void *BmsBigDataCreate(bool debug, long event);

/*
 * Sets the string parameter `para` to `value`. Returns true on success; false on a null
 * argument or when the telemetry library refuses the value.
 */
bool BmsBigDataWriteString(bool debug, void *obj, const char *para, const char *value);

/*
 * Sets the integer parameter `para` to `value`. Returns true on success; false on a null `obj`
 * or `para`, or when the telemetry library refuses the value.
 */
bool BmsBigDataWriteInt(bool debug, void *obj, const char *para, int value);

/* As BmsBigDataWriteInt, for a long value. */
bool BmsBigDataWriteLong(bool debug, void *obj, const char *para, long value);

/* As BmsBigDataWriteInt, for a float value. */
bool BmsBigDataWriteFloat(bool debug, void *obj, const char *para, float value);

/*
 * Appends the `count` elements of `values`, in order, to the array parameter `para`. Returns
 * true when all were appended, and at once, appending nothing, when `count` is less than 1;
 * false on a null argument or at the first element the telemetry library refuses, the
 * elements before it staying appended.
 */
bool BmsBigDataWriteArrayInt(bool debug, void *obj, const char *para, const int *values, int count);

/*
 * Sends the event; the object stays valid. Returns true when it was sent (0 packets included);
 * false on a null `obj` or when the send fails.
 */
bool BmsBigDataSend(bool debug, void *obj);

/* Destroys the event object; a null `obj` is reported and ignored. */
void BmsBigDataDestroy(bool debug, void *obj);

/*
 * Creates an event object for `event`, calls `cb(obj, data, len)`, sends the event when `cb`
 * returns 0, and destroys the object on every path. Returns true when the event was sent;
 * false on a null `cb` or `data` (nothing is created), a failed create, a non-zero `cb`
 * result or a failed send.
 */
bool BmsBigDataReport(bool debug, long event, BmsBigDataCallback cb, void *data, int len);

#ifdef __cplusplus
}
#endif

#endif /* BMS_BIGDATA_H */
