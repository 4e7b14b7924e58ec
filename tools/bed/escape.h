// The C escapes of a bed file and a timeline: an A: line's value, a set step's value and each
// word of a uevent step, as umockdev reads an A: line.
#pragma once

#include <string>

namespace bms::bed {

// `text` with its C escapes undone (\\ \n \t \r \a \b \f \v \" \' \ooo \xHH). False, with the
// reason, on an escape that is not one of them.
bool Unescape(const std::string &text, std::string *out, std::string *why);

// `bytes` as Unescape gives them back: C escapes for a backslash and the white space, every
// other byte outside printable ASCII in three octal digits, so the line is plain ASCII whatever
// a driver wrote. With `spaces`, a space too, as \040, for a word among others on its line.
std::string Escape(const std::string &bytes, bool spaces = false);

// `hex` (an H: line's value, an N: line's content) as bytes; false, with the reason, on an odd
// length or a pair that is not a hex byte.
bool DecodeHex(const std::string &hex, std::string *out, std::string *why);
// `bytes` as DecodeHex reads them, two lower-case digits a byte.
std::string EncodeHex(const std::string &bytes);

}  // namespace bms::bed
