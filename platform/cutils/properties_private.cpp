// The private store: a fixed table of the process's properties behind one mutex, in the order
// of their first sets.
#include <pthread.h>
#include <string.h>

#include <cutils/properties_host.h>

#include "export.h"
#include "properties_store.h"

namespace cutils_host {
namespace {

struct Entry {
    char name[kNameMax + 1];
    char value[kValueMax + 1];
};

// The store is the state of the "device": one table for the whole process.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
Entry g_entries[PROPERTY_HOST_PRIVATE_CAPACITY];
size_t g_count = 0;

class Locked {
  public:
    Locked() { pthread_mutex_lock(&g_mutex); }
    ~Locked() { pthread_mutex_unlock(&g_mutex); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// Copies `text` into `field`, cut to fit with its NUL. Names and values were checked against
// these sizes before, so nothing is cut in practice.
template <size_t N>
void CopyInto(char (&field)[N], const char *text) {
    const size_t length = strnlen(text, N - 1);
    memcpy(field, text, length);
    field[length] = '\0';
}

Entry *Find(const char *name) {
    for (size_t i = 0; i < g_count; ++i) {
        if (strcmp(g_entries[i].name, name) == 0) {
            return &g_entries[i];
        }
    }
    return nullptr;
}

// Entry `i` as it is now; false when there is none.
bool CopyEntry(size_t i, Entry *copy) {
    const Locked lock;
    if (i >= g_count) {
        return false;
    }
    *copy = g_entries[i];
    return true;
}

}  // namespace

int PrivateGet(const char *name, char *value) {
    const Locked lock;
    const Entry *entry = Find(name);
    if (entry == nullptr) {
        return -1;
    }
    const size_t length = strlen(entry->value);
    memcpy(value, entry->value, length + 1);
    return static_cast<int>(length);
}

int PrivateSet(const char *name, const char *value) {
    const Locked lock;
    Entry *entry = Find(name);
    if (entry != nullptr && IsReadOnly(name)) {
        return -1;
    }
    if (entry == nullptr) {
        if (g_count == PROPERTY_HOST_PRIVATE_CAPACITY) {
            return -1;
        }
        entry = &g_entries[g_count++];
        CopyInto(entry->name, name);
    }
    CopyInto(entry->value, value);
    return 0;
}

int PrivateList(ListFn propfn, void *cookie) {
    // One entry at a time, copied under the lock and listed after it, so that propfn may set
    // properties: what it adds comes later in the table, and may or may not be listed.
    Entry entry = {};
    for (size_t i = 0; CopyEntry(i, &entry); ++i) {
        propfn(entry.name, entry.value, cookie);
    }
    return 0;
}

}  // namespace cutils_host

CUTILS_EXPORT void property_host_reset(void) {
    const cutils_host::Locked lock;
    cutils_host::g_count = 0;
}
