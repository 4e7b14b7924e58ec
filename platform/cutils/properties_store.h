// The two stores behind property_get, property_set and property_list: the process's own table,
// and a file shared by every process that names it. Both take names and values that are already
// checked.
#pragma once

#include <stddef.h>
#include <string.h>

#include <cutils/properties.h>
#include <cutils/properties_host.h>

namespace cutils_host {

constexpr size_t kNameMax = PROPERTY_HOST_NAME_MAX;
constexpr size_t kValueMax = PROPERTY_VALUE_MAX - 1;

// Set once: a second set of a name with this prefix is refused, as on a device.
inline bool IsReadOnly(const char *name) {
    return strncmp(name, "ro.", 3) == 0;
}

// True when `name` (a string, or its first `length` bytes) is 1 to kNameMax of the characters a
// device accepts in a property name.
bool IsValidName(const char *name);
bool IsValidName(const char *name, size_t length);

// What a file store's call returns when the file itself could not be read or written; errno
// says why.
constexpr int kStoreFailed = -2;

// Each Get copies the stored value, terminated, into `value` (PROPERTY_VALUE_MAX bytes) and
// returns its length; -1 when the name is not in the store, leaving `value` untouched.
// Each Set returns 0, or -1 when the store refuses the value.
// The file store's return kStoreFailed when its file cannot be read or written.
int PrivateGet(const char *name, char *value);
int PrivateSet(const char *name, const char *value);
int FileGet(const char *path, const char *name, char *value);
int FileSet(const char *path, const char *name, const char *value);

// Each List calls `propfn` once for every property its Get would read, with what Get would copy,
// and holds neither a lock nor an open file while `propfn` runs, so `propfn` may use the store.
// Returns 0, or kStoreFailed when the store cannot be read (then nothing is listed).
using ListFn = void (*)(const char *name, const char *value, void *cookie);
int PrivateList(ListFn propfn, void *cookie);
int FileList(const char *path, ListFn propfn, void *cookie);

}  // namespace cutils_host
