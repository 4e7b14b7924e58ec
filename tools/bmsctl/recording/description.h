// A umockdev device description, as bmsctl snapshot writes it: a paragraph of P:, N:, E: and A:
// lines per device, a blank line between two.
#pragma once

#include <string>
#include <vector>

namespace bmsctl {

// Appends `text` as an A: line holds it: C escapes for a backslash and the white space, every
// other byte outside printable ASCII in three octal digits. With `spaces`, a space too, as
// \040, for a value that stands among others on its line.
void AppendEscaped(std::string *out, const char *text, bool spaces = false);

// A device of a description, for a reader that compares two: its attributes in the order of
// their A: lines, each value as its line holds it.
struct DescribedAttribute {
    std::string name;
    std::string value;
};
struct DescribedDevice {
    std::string path;  // "/devices/...", as its P: line holds it
    std::string subsystem;
    std::vector<DescribedAttribute> attributes;
    size_t begin;  // where its paragraph starts in the text
};

// Built a device at a time. What exists but cannot be recorded is left out with a line on
// standard error, under `command`.
class Description {
  public:
    Description(bool debug, const char *command);

    const std::string &text() const { return text_; }
    const std::vector<DescribedDevice> &devices() const { return devices_; }
    // The lines of devices()[index], without the blank line after them.
    std::string Paragraph(size_t index) const;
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

    void LeaveOut(const std::string &path, const char *why);
    void Incomplete() { complete_ = false; }

  private:
    void Record(const std::string &directory, const std::string &name, bool listed);

    bool debug_;
    const char *command_;
    std::string text_;
    std::vector<DescribedDevice> devices_;
    bool complete_ = true;
};

}  // namespace bmsctl
