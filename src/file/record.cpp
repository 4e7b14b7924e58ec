// Named integers in a record file: one "name value" per line, the first matching name wins.
#include <string.h>

#include <bms/file.h>
#include <safestr.h>

#include <array>

#include "common/export.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kFile;
// Only the start of a record file is looked at; what follows is never read.
constexpr int kRecordBytes = BMS_FILE_RECORD_BYTES;
// A name has at most 31 characters; the scanner gets the size that leaves room for its NUL.
constexpr unsigned int kNameSize = 32;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Printable;
using bms::Priority;

BMS_EXPORT bool BmsFileReadTypeInt(bool debug, const char *file, const char *type, int *value) {
    if (type == nullptr || value == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "type or value is null\n");
        return false;
    }
    std::array<char, bms::kRecordBytes + 1> text{};
    if (!BmsFileReadBuffer(file, text.data(), bms::kRecordBytes)) {
        return false;
    }
    std::array<char, bms::kNameSize + 1> name{};
    int number = 0;
    char *position = nullptr;
    // Empty lines vanish in the tokenising; every other line must be a record.
    for (char *line = strtok_r(text.data(), "\n", &position); line != nullptr;
         line = strtok_r(nullptr, "\n", &position)) {
        if (sscanf_s(line, "%s %d", name.data(), bms::kNameSize, &number) != 2) {
            BMS_LOG(Priority::kError, kFamily, "parse failed\n");
            return false;
        }
        if (strcmp(type, name.data()) == 0) {
            *value = number;
            if (debug) {
                BMS_LOG(Priority::kInfo, kFamily, "read value %d of type %s from file %s, ret=%d\n",
                        number, type, Printable(file), 1);
            }
            return true;
        }
    }
    if (debug) {
        BMS_LOG(Priority::kInfo, kFamily, "read value %d of type %s from file %s, ret=%d\n", number,
                type, Printable(file), 0);
    }
    return false;
}
