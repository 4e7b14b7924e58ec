// Host build of property_get, property_set and property_list: the checks a device's property
// service makes, then the store the environment selects.
#include <cutils/properties.h>
#include <cutils/properties_host.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "export.h"
#include "properties_store.h"

namespace cutils_host {
namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == ':' || c == '@';
}

// A newline would end the value's line in the store file; refused in both stores alike.
bool IsValidValue(const char *value) {
    const size_t length = strnlen(value, kValueMax + 1);
    return length <= kValueMax && memchr(value, '\n', length) == nullptr;
}

// The shared store file, or null for the private store.
const char *StoreFile() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read on every call by design, set before threads.
    const char *path = getenv(PROPERTY_HOST_FILE_ENV);
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// Why the calling thread's last call could not use the store file, for a caller to say so: the
// calls themselves answer as a device's do.
thread_local int t_store_error = 0;

// Notes why a store call failed on the file itself; any other result clears that.
int Noted(int result) {
    t_store_error = result == kStoreFailed ? (errno != 0 ? errno : EIO) : 0;
    return result;
}

int CopyText(char *value, const char *text) {
    const size_t length = strnlen(text, kValueMax);
    memcpy(value, text, length);
    value[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace

bool IsValidName(const char *name) {
    return IsValidName(name, strnlen(name, kNameMax + 1));
}

bool IsValidName(const char *name, size_t length) {
    if (length == 0 || length > kNameMax) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (!IsNameChar(name[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace cutils_host

using cutils_host::CopyText;
using cutils_host::FileGet;
using cutils_host::FileList;
using cutils_host::FileSet;
using cutils_host::IsValidName;
using cutils_host::IsValidValue;
using cutils_host::Noted;
using cutils_host::PrivateGet;
using cutils_host::PrivateList;
using cutils_host::PrivateSet;
using cutils_host::StoreFile;
using cutils_host::t_store_error;

CUTILS_EXPORT int property_get(const char *key, char *value, const char *default_value) {
    t_store_error = 0;
    if (value == nullptr) {
        return -1;
    }
    int length = -1;
    if (key != nullptr && IsValidName(key)) {
        const char *path = StoreFile();
        length = Noted(path != nullptr ? FileGet(path, key, value) : PrivateGet(key, value));
    }
    if (length > 0) {
        return length;
    }
    // Unset and empty read alike: the default, or an empty value.
    return CopyText(value, default_value != nullptr ? default_value : "");
}

CUTILS_EXPORT int property_set(const char *key, const char *value) {
    if (key == nullptr || value == nullptr || !IsValidName(key) || !IsValidValue(value)) {
        return Noted(-1);
    }
    const char *path = StoreFile();
    const int result = path != nullptr ? FileSet(path, key, value) : PrivateSet(key, value);
    return Noted(result) == 0 ? 0 : -1;
}

CUTILS_EXPORT int property_list(void (*propfn)(const char *key, const char *value, void *cookie),
                                void *cookie) {
    if (propfn == nullptr) {
        return Noted(-1);
    }
    const char *path = StoreFile();
    const int result =
        path != nullptr ? FileList(path, propfn, cookie) : PrivateList(propfn, cookie);
    return Noted(result) == 0 ? 0 : -1;
}

CUTILS_EXPORT int property_host_store_error(void) {
    return t_store_error;
}
