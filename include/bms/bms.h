/* The battery-management platform layer: every family's functions. */
#ifndef BMS_BMS_H
#define BMS_BMS_H

#include <bms/bigdata.h>
#include <bms/dmd.h>
#include <bms/file.h>
#include <bms/property.h>
#include <bms/tz.h>

#endif /* BMS_BMS_H */
