/* The battery-management platform layer: every family's functions. */
#ifndef BMS_BMS_H
#define BMS_BMS_H

#include <bms/file.h>

#endif /* BMS_BMS_H */
