// The one property read of the family, shared by the value getter and the mode queries.
#pragma once

namespace bms {

// Reads `key` through property_get, with `default_value` (may be null), into `value` of `len`
// bytes, cutting the value to len - 1 characters. The platform writes up to PROPERTY_VALUE_MAX
// bytes whatever the caller's buffer, so the read lands in a buffer of that size first. With a
// non-empty result writes "get property %s=%s len=%u" with the value as cut and returns true;
// false with no line otherwise. With `len` 0 nothing is read or written.
bool ReadProperty(const char *key, char *value, unsigned int len, const char *default_value);

}  // namespace bms
