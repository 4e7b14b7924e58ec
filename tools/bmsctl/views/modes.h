// The answers of the eight mode and edition queries, as status and modes report them.
#pragma once

#include <vector>

#include "views/json.h"

namespace bmsctl {

struct ModeAnswer {
    const char *label;  // "normal mode"; as a JSON member, "normal_mode"
    bool yes;
};

std::vector<ModeAnswer> AskModes();
// "label: yes" or "label: no", a line each.
void PrintModes(const std::vector<ModeAnswer> &answers);
// {"normal_mode":false,...}
void WriteModes(JsonWriter *json, const std::vector<ModeAnswer> &answers);

}  // namespace bmsctl
