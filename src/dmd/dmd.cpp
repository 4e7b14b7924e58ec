// Diagnostic records on BMS_DMD_DEVICE, written through the file family.
#include <bms/dmd.h>
#include <bms/file.h>

#include <array>

#include "common/export.h"
#include "common/format.h"
#include "common/log.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kDmd;
constexpr char kDevice[] = BMS_DMD_DEVICE;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT bool BmsDmdWriteStr(bool debug, const char *str) {
    return BmsFileWriteStr(debug, bms::kDevice, str);
}

BMS_EXPORT bool BmsDmdWriteInfo(bool debug, const char *name, int code, const char *info) {
    if (name == nullptr || info == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "name or info is null\n");
        return false;
    }
    std::array<char, 513> record{};
    // A record that does not fit whole is not written at all.
    if (!BMS_FORMAT_INTO(record, kFamily, "buf copy failed\n", "%s,%d,%s", name, code, info)) {
        return false;
    }
    return BmsFileWriteStr(debug, bms::kDevice, record.data());
}
