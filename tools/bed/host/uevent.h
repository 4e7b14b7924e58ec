// Device events injected through the kernel's own uevent socket: a request sent to the kernel
// (port 0) on a NETLINK_KOBJECT_UEVENT socket, which the kernel, finding CAP_SYS_ADMIN over the
// network namespace's owner, broadcasts in that namespace as it does its own events: from port
// 0, to group 1, with the credentials of the owner's root, "SEQNUM=n" appended from its
// machine-wide counter.
#pragma once

#include <string>

#include "bed/uevent.h"

namespace bms::bed {

// A socket to inject events with, in the calling process's network namespace: -1 with errno on
// failure.
int OpenUeventInjector();

// Has the kernel broadcast `payload` through `injector`: 0, or the errno of the send or of the
// kernel's refusal (EPERM without CAP_SYS_ADMIN over the namespace's owner).
int InjectUevent(int injector, const std::string &payload);

}  // namespace bms::bed
