/*
 * Host build of the telemetry client libplovex.
 *
 * An event object carries a 32-bit event number and named parameters, each a string, a 64-bit
 * integer, a float or an array of 64-bit integers. Setting a name again replaces its value (and
 * type) in place; appending to an array parameter adds the next element. Parameters keep the
 * order in which their names were first set.
 *
 * A send encodes the event as one JSON object,
 *
 *     {"event":901001,"params":[{"name":"level","type":"integer","value":80},
 *                               {"name":"temp","type":"float","value":36.5},
 *                               {"name":"model","type":"string","value":"abc"},
 *                               {"name":"cells","type":"array","value":[1,2,3]}]}
 *
 * and cuts that text into packets of at most PLOVEX_PACKET_MAX bytes, each a line
 *
 *     plovex1 <id> <index>/<count> <payload>\n
 *
 * where <id>, 32 lower-case hex digits of 128 random bits drawn for each send from the kernel's
 * random source, names one send whatever process made it, <index> runs from 1 to <count>, and the
 * payloads of a send, joined in index order, give the JSON text. Strings are carried byte for
 * byte, with '"', '\' and control characters escaped, so no payload holds a raw newline.
 *
 * How the packets travel is the transport's: the host build's, a spool file, is described in
 * <plovex_host.h>.
 */
#ifndef PLOVEX_H
#define PLOVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest packet, its final newline included, in bytes. */
#define PLOVEX_PACKET_MAX 1024

/* The longest parameter name, in bytes; an empty name is refused as well. */
#define PLOVEX_NAME_MAX 64

/* Returns a new, empty event object for `event`; null when out of memory. */
void *plovex_create_eventobj(uint32_t event);

/*
 * Sets parameter `name` of `obj` to a copy of `value`. Returns 0 on success; -EINVAL for a null
 * argument or a name that is empty or longer than PLOVEX_NAME_MAX, -ENOMEM when out of memory.
 * A failed call leaves the object as it was.
 */
int plovex_set_param_string_v2(void *obj, const char *name, const char *value);

/* As plovex_set_param_string_v2, for a 64-bit integer. */
int plovex_set_param_integer_v2(void *obj, const char *name, int64_t value);

/* As plovex_set_param_string_v2, for a float; a value that is not finite gives -EINVAL. */
int plovex_set_param_float_v2(void *obj, const char *name, float value);

/*
 * Appends `value` to the array parameter `name`, which is created when it does not exist or
 * holds no array. Returns 0 on success; as plovex_set_param_string_v2 on failure.
 */
int plovex_fill_array_param_integer_v2(void *obj, const char *name, int64_t value);

/*
 * Sends `obj`, which stays as it is and may be sent again. Returns the number of packets
 * written to the spool, 0 when telemetry is off; a negative errno when `obj` is null, memory
 * runs out, or the spool cannot be opened, locked or written (nothing of the send stays in it).
 */
int plovex_send_event(void *obj);

/* Frees `obj` and everything it holds; a null `obj` is ignored. */
void plovex_destroy_eventobj(void *obj);

#ifdef __cplusplus
}
#endif

#endif /* PLOVEX_H */
