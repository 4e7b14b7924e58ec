// The device description bmsctl snapshot and record write, made of what the library reads on
// this device: the bed format's own types (tools/bed), so that bmsbed reads what is written.
#pragma once

#include <string>
#include <vector>

#include "bed/description.h"

namespace bmsctl {

// Built a device at a time. What exists but cannot be recorded is left out with a line on
// standard error, under `command`.
class Description {
  public:
    Description(bool debug, const char *command);

    // The description's text, a paragraph per device.
    std::string text() const { return bms::bed::WriteDescription(described_); }
    // Each device with its attributes in the order read, their values as the kernel gave them.
    const std::vector<bms::bed::Device> &devices() const { return described_.devices; }
    bool complete() const { return complete_; }

    // Starts the paragraph of the device at `path` in sysfs ("/devices/..."); `node`, when not
    // null, is its name under /dev, given a one-byte placeholder content.
    void BeginDevice(const std::string &path, const char *subsystem, const char *node);

    // The attribute `name` of the device whose directory is `directory`, as the library reads
    // it. One that does not exist is skipped quietly, as a driver offers only some; a FIFO,
    // socket or device node is never opened, and is left out.
    void Attribute(const std::string &directory, const char *name);
    // The same for an attribute found a moment ago (listed): one that no longer exists went
    // away while the description was made, and is left out.
    void ListedAttribute(const std::string &directory, const std::string &name);

    // True for text that can stand on a P: line or as an A: line's name (where `in_name`),
    // which umockdev takes as they are: printable ASCII, and no '=' in a name.
    static bool Writable(const std::string &text, bool in_name);

    // Ends the paragraph of the device whose directory is `directory`: one whose directory is
    // gone, or that has nothing left to record, went away while it was recorded, and is left
    // out whole and named rather than written as a device it never was.
    void EndDevice(const std::string &directory);

    void LeaveOut(const std::string &path, const char *why);
    void Incomplete() { complete_ = false; }

  private:
    void Record(const std::string &directory, const std::string &name, bool listed);

    bool debug_;
    const char *command_;
    bms::bed::Description described_;
    bool complete_ = true;
};

}  // namespace bmsctl
