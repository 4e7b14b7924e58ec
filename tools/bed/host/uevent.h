// Device events injected through the kernel's own uevent socket: a request sent to the kernel
// (port 0) on a NETLINK_KOBJECT_UEVENT socket, which the kernel, finding CAP_SYS_ADMIN over the
// network namespace's owner, broadcasts in that namespace as it does its own events: from port
// 0, to group 1, with the credentials of the owner's root, "SEQNUM=n" appended from its
// machine-wide counter.
#pragma once

#include <string>
#include <vector>

namespace bms::bed {

// The largest message the kernel broadcasts (UEVENT_BUFFER_SIZE). It counts the request's
// netlink header and the "SEQNUM=n" it appends, NUL included, against it, and its counter is
// machine-wide: an event that fits today may not once the counter has more digits.
constexpr size_t kUeventBytes = 2048;
// "SEQNUM=", the counter's twenty digits at the most, and the NUL.
constexpr size_t kSeqnumBytes = sizeof("SEQNUM=") + 20;
// The netlink header of the request that carries the event.
constexpr size_t kUeventHeaderBytes = 16;
// The longest payload (UeventPayload) the kernel takes whatever its counter says: 2004 bytes.
constexpr size_t kUeventPayloadMax = kUeventBytes - kUeventHeaderBytes - kSeqnumBytes;

// "ACTION@DEVPATH", then "ACTION=", "DEVPATH=" and each of `fields`, each NUL-terminated, as
// the kernel lays out an event before its SEQNUM.
std::string UeventPayload(const std::string &action, const std::string &devpath,
                          const std::vector<std::string> &fields);

// A socket to inject events with, in the calling process's network namespace: -1 with errno on
// failure.
int OpenUeventInjector();

// Has the kernel broadcast `payload` through `injector`: 0, or the errno of the send or of the
// kernel's refusal (EPERM without CAP_SYS_ADMIN over the namespace's owner).
int InjectUevent(int injector, const std::string &payload);

}  // namespace bms::bed
