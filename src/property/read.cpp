// The family's one property read (property/read.h).
#include "property/read.h"

#include <string.h>

#include <cutils/properties.h>

#include <bms/property.h>

#include <algorithm>
#include <array>

#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kProperty;
// The limit the public header promises is the platform's own.
static_assert(BMS_PROPERTY_VALUE_MAX == PROPERTY_VALUE_MAX, "the platform's value limit");
static_assert(BMS_PROPERTY_VALUE_CHARS + 1 == BMS_PROPERTY_VALUE_MAX, "a value and its NUL");

}  // namespace

bool ReadProperty(const char *key, char *value, unsigned int len, const char *default_value) {
    if (len == 0) {
        return false;
    }
    std::array<char, BMS_PROPERTY_VALUE_MAX> delivered{};
    const int result = property_get(key, delivered.data(), default_value);
    // Copied whatever the result, as the platform itself would have left an empty value; the
    // copy is bounded by both buffers, never by what the platform says it wrote.
    const size_t kept = strnlen(delivered.data(), std::min<size_t>(len - 1, delivered.size() - 1));
    memcpy(value, delivered.data(), kept);
    value[kept] = '\0';
    if (result < 1) {
        return false;
    }
    BMS_LOG(Priority::kInfo, kFamily, "get property %s=%s len=%u\n", key, value, len);
    return true;
}

}  // namespace bms
