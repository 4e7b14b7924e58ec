// Compiled with the library's sources: proves that the device platform's headers, not the host
// builds' in platform/, were the ones found.
#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/uevent.h>

#if defined(BMS_HOST_ANDROID_LOG_H) || defined(BMS_HOST_CUTILS_PROPERTIES_H) || \
    defined(BMS_HOST_CUTILS_UEVENT_H)
#error "a host platform header was found instead of the device platform's"
#endif
#if PROPERTY_VALUE_MAX != 92
#error "PROPERTY_VALUE_MAX is not the device's 92"
#endif
