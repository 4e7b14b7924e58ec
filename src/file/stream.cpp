// Read-only streams for reading a resolved file line by line; the caller owns the stream.
#include <stdio.h>

#include <bms/file.h>

#include "common/export.h"
#include "common/length.h"
#include "common/log.h"
#include "common/path.h"

namespace bms {
namespace {

constexpr Family kFamily = Family::kFile;

}  // namespace
}  // namespace bms

using bms::kFamily;
using bms::Priority;

BMS_EXPORT FILE *BmsFileOpenRoStream(bool, const char *file) {
    if (file == nullptr) {
        // The stream family's one null line, which callers match as it stands.
        BMS_LOG(Priority::kError, kFamily, "file or stream is null\n");
        return nullptr;
    }
    bms::ResolvedPath path;
    if (!bms::ResolvePath(kFamily, file, &path)) {
        return nullptr;
    }
    FILE *stream = fopen(path.c_str(), "r");
    if (stream == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "file %s open failed\n", path.c_str());
    }
    return stream;
}

BMS_EXPORT char *BmsFileReadStream(bool, FILE *stream, char *buf, int len) {
    if (stream == nullptr || buf == nullptr) {
        BMS_LOG(Priority::kError, kFamily, "stream or buf is null\n");
        return nullptr;
    }
    // Refused before buf is touched.
    if (!bms::LengthAtLeast(kFamily, len, 1)) {
        return nullptr;
    }
    return fgets(buf, len, stream);
}

BMS_EXPORT void BmsFileCloseStream(bool, FILE *stream) {
    // Nothing to report: the stream was only read, and the call has no result.
    if (stream != nullptr) {
        (void)fclose(stream);
    }
}
