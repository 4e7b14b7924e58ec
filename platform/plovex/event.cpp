// Event objects and their parameters, on the heap of this library.
#include <errno.h>
#include <math.h>
#include <plovex.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

namespace plovex {
namespace {

void FreeValue(Value *value) {
    free(value->text);
    free(value->items);
    *value = Value{};
}

bool ValidName(const char *name) {
    const size_t length = strnlen(name, PLOVEX_NAME_MAX + 1);
    return length > 0 && length <= PLOVEX_NAME_MAX;
}

Param *Find(Event *event, const char *name) {
    for (size_t i = 0; i < event->count; ++i) {
        if (strcmp(event->params[i].name, name) == 0) {
            return &event->params[i];
        }
    }
    return nullptr;
}

// The parameter called `name`, added at the end when there is none; null when out of memory.
Param *FindOrAdd(Event *event, const char *name) {
    if (Param *param = Find(event, name)) {
        return param;
    }
    if (event->count == event->capacity) {
        const size_t capacity = event->capacity == 0 ? 8 : event->capacity * 2;
        void *grown = realloc(event->params, capacity * sizeof(Param));
        if (grown == nullptr) {
            return nullptr;
        }
        event->params = static_cast<Param *>(grown);
        event->capacity = capacity;
    }
    char *copy = strdup(name);
    if (copy == nullptr) {
        return nullptr;
    }
    Param *param = &event->params[event->count++];
    param->name = copy;
    param->value = Value{};
    return param;
}

// The checks every setter starts with, after the host controls have had their say.
int CheckSetter(plovex_host_op op, const void *obj, const char *name, bool value_ok = true) {
    if (host::Enter(op)) {
        return -EIO;
    }
    if (obj == nullptr || name == nullptr || !ValidName(name) || !value_ok) {
        return -EINVAL;
    }
    return 0;
}

// Puts `value`, whose heap part is already allocated, in place of whatever `name` held. Takes
// `value` over on success and frees it on failure, so the object is either changed or not.
int Store(void *obj, const char *name, Value value) {
    Param *param = FindOrAdd(static_cast<Event *>(obj), name);
    if (param == nullptr) {
        FreeValue(&value);
        return -ENOMEM;
    }
    FreeValue(&param->value);
    param->value = value;
    return 0;
}

bool Append(Value *array, int64_t item) {
    if (array->count == array->capacity) {
        const size_t capacity = array->capacity == 0 ? 4 : array->capacity * 2;
        void *grown = realloc(array->items, capacity * sizeof(int64_t));
        if (grown == nullptr) {
            return false;
        }
        array->items = static_cast<int64_t *>(grown);
        array->capacity = capacity;
    }
    array->items[array->count++] = item;
    return true;
}

}  // namespace
}  // namespace plovex

using plovex::Event;
using plovex::Type;
using plovex::Value;

PLOVEX_EXPORT void *plovex_create_eventobj(uint32_t event) {
    if (plovex::host::Enter(PLOVEX_HOST_CREATE)) {
        return nullptr;
    }
    Event *object = static_cast<Event *>(calloc(1, sizeof(Event)));
    if (object == nullptr) {
        return nullptr;
    }
    object->number = event;
    plovex::host::CountLive(1);
    return object;
}

PLOVEX_EXPORT int plovex_set_param_string_v2(void *obj, const char *name, const char *value) {
    if (const int result =
            plovex::CheckSetter(PLOVEX_HOST_SET_STRING, obj, name, value != nullptr)) {
        return result;
    }
    const Value text{Type::kString, strdup(value)};
    return text.text != nullptr ? plovex::Store(obj, name, text) : -ENOMEM;
}

PLOVEX_EXPORT int plovex_set_param_integer_v2(void *obj, const char *name, int64_t value) {
    if (const int result = plovex::CheckSetter(PLOVEX_HOST_SET_INTEGER, obj, name)) {
        return result;
    }
    return plovex::Store(obj, name, Value{Type::kInteger, nullptr, value});
}

PLOVEX_EXPORT int plovex_set_param_float_v2(void *obj, const char *name, float value) {
    // JSON has no form for infinities and NaN.
    if (const int result = plovex::CheckSetter(PLOVEX_HOST_SET_FLOAT, obj, name, isfinite(value))) {
        return result;
    }
    return plovex::Store(obj, name, Value{Type::kFloat, nullptr, 0, value});
}

PLOVEX_EXPORT int plovex_fill_array_param_integer_v2(void *obj, const char *name, int64_t value) {
    if (const int result = plovex::CheckSetter(PLOVEX_HOST_FILL_ARRAY, obj, name)) {
        return result;
    }
    plovex::Param *param = plovex::Find(static_cast<Event *>(obj), name);
    if (param != nullptr && param->value.type == Type::kArray) {
        return plovex::Append(&param->value, value) ? 0 : -ENOMEM;
    }
    // A new array, or one that takes the place of a value of another type.
    Value array;
    array.type = Type::kArray;
    if (!plovex::Append(&array, value)) {
        return -ENOMEM;
    }
    return plovex::Store(obj, name, array);
}

PLOVEX_EXPORT int plovex_send_event(void *obj) {
    if (plovex::host::Enter(PLOVEX_HOST_SEND)) {
        return -EIO;
    }
    if (obj == nullptr) {
        return -EINVAL;
    }
    // The spool is where outside input decides what gets written: a privileged program ignores
    // its environment.
    const char *spool = secure_getenv(PLOVEX_SPOOL_ENV);
    if (spool == nullptr || *spool == '\0') {
        return 0;
    }
    plovex::Text json;
    if (!plovex::Encode(*static_cast<const Event *>(obj), &json)) {
        return -ENOMEM;
    }
    return plovex::WriteSpool(spool, json);
}

PLOVEX_EXPORT void plovex_destroy_eventobj(void *obj) {
    plovex::host::Enter(PLOVEX_HOST_DESTROY);
    if (obj == nullptr) {
        return;
    }
    Event *event = static_cast<Event *>(obj);
    for (size_t i = 0; i < event->count; ++i) {
        free(event->params[i].name);
        plovex::FreeValue(&event->params[i].value);
    }
    free(event->params);
    free(event);
    plovex::host::CountLive(-1);
}
