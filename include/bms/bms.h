/* The battery-management platform layer: every family's functions. */
#ifndef BMS_BMS_H
#define BMS_BMS_H

#include <bms/bigdata.h>
#include <bms/dmd.h>
#include <bms/file.h>
#include <bms/ioctl.h>
#include <bms/poll.h>
#include <bms/property.h>
#include <bms/socket.h>
#include <bms/thread.h>
#include <bms/tz.h>

#endif /* BMS_BMS_H */
