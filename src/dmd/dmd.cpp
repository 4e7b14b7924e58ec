// Diagnostic records on /dev/vqr, written through the file family.
#include <bms/dmd.h>
#include <bms/file.h>
#include <safestr.h>

#include <array>

#include "common/export.h"
#include "common/log.h"

namespace {

constexpr bms::Family kFamily = bms::Family::kDmd;
constexpr char kDevice[] = "/dev/vqr";

}  // namespace

BMS_EXPORT bool BmsDmdWriteStr(bool debug, const char *str) {
    return BmsFileWriteStr(debug, kDevice, str);
}

BMS_EXPORT bool BmsDmdWriteInfo(bool debug, const char *name, int code, const char *info) {
    std::array<char, 513> record{};
    if (name == nullptr || info == nullptr) {
        bms::Log(bms::Priority::kError, kFamily, "name or info is null\n");
        return false;
    }
    // A record that does not fit whole is not written at all.
    if (snprintf_s(record.data(), record.size() - 1, record.size() - 2, "%s,%d,%s", name, code,
                   info) < 0) {
        bms::Log(bms::Priority::kError, kFamily, "buf copy failed\n");
        return false;
    }
    return BmsFileWriteStr(debug, kDevice, record.data());
}
