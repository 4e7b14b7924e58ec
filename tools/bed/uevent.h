// A kernel uevent as a timeline's steps carry it and as the kernel broadcasts it: its size, and
// its layout before the kernel's SEQNUM.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace bms::bed {

// The largest event the kernel composes (its UEVENT_BUFFER_SIZE): the fields of its own events,
// and the whole of one injected through its socket (uevent.h of the bed's machinery), counted
// with the request's netlink header and the "SEQNUM=n" it appends, NUL included. Its counter is
// machine-wide: an injected event that fits today may not once the counter has more digits.
constexpr size_t kUeventBytes = 2048;
// "SEQNUM=", the counter's twenty digits at the most, and the NUL.
constexpr size_t kSeqnumBytes = sizeof("SEQNUM=") + 20;
// The netlink header of the request that carries an injected event.
constexpr size_t kUeventHeaderBytes = 16;
// The longest payload (UeventPayload) the kernel takes whatever its counter says: 2004 bytes.
constexpr size_t kUeventPayloadMax = kUeventBytes - kUeventHeaderBytes - kSeqnumBytes;
// What a receiver holds of one message: the kernel puts "ACTION@DEVPATH" before up to
// kUeventBytes of its own events' fields, DEVPATH= among them, so one of them can reach twice
// kUeventBytes; four times holds any with room to spare, so that a longer one shows as cut.
constexpr size_t kUeventReceiveBytes = 4 * kUeventBytes;

// "ACTION@DEVPATH", then "ACTION=", "DEVPATH=" and each of `fields`, each NUL-terminated, as
// the kernel lays out an event before its SEQNUM.
std::string UeventPayload(const std::string &action, const std::string &devpath,
                          const std::vector<std::string> &fields);

// The fields of `payload` after its ACTION= and DEVPATH=, as UeventPayload was given them, with
// its action and device path; false when it is not laid out as UeventPayload lays it out.
bool SplitUeventPayload(const std::string &payload, std::string *action, std::string *devpath,
                        std::vector<std::string> *fields);

}  // namespace bms::bed
