// The system battery summarised as Android's battery service reads it, with the chargers online
// and the peripherals' batteries, ahead of the supplies themselves in battery and status.
#pragma once

#include "views/json.h"
#include "views/supplies.h"

namespace bmsctl {

// The "== system battery" and "== power supplies" sections.
void PrintSupplyReport(const Supplies &supplies);
// The members "system_battery" (null when there is none), "chargers_online", "peripherals"
// and "power_supplies" of the object being written.
void WriteSupplyReport(JsonWriter *json, const Supplies &supplies);

}  // namespace bmsctl
