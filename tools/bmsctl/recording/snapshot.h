// What bmsctl snapshot records, for record too, which starts from a snapshot.
#pragma once

#include "recording/description.h"

namespace bmsctl {

// The zones, supplies and diagnostic node as snapshot describes them, added to `description`.
void Describe(bool debug, const char *command, Description *description);

// The properties the mode queries read, set ones only, as the lines of a store file written to
// `file`; false, with a line under `command`, when it cannot be written.
bool WriteProperties(const char *command, const char *file);

}  // namespace bmsctl
