/* The two limits <cutils/properties.h> takes from bionic's header, which a glibc host lacks. */
#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92
