// A timeline made from a battery model (docs/generate.md): a scenario, one phase or event a
// line, played on a bed's system battery, its chargers and its battery zone, gives the steps a
// driver and its fuel gauge would. The steps are the timeline's own types (timeline.h), written
// as WriteStep writes them, so what comes out is what bmsbed reads.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "bed/description.h"
#include "bed/timeline.h"

namespace bms::bed {

// The model's parameters where the bed does not give them; a scenario's `param` lines change
// them. Currents in µA, charges in µAh, voltages in µV, as the power-supply class has them.
struct ModelParameters {
    double charge_full_uah = 4000000;    // charge_full, else charge_full_design
    double voltage_max_uv = 4400000;     // voltage_max_design
    double cc_max_ua = 3000000;          // constant_charge_current_max
    double term_ua = 150000;             // charge_term_current
    double resistance_ohm = 0.12;        // internal resistance
    double thermal_resistance_k_w = 15;  // from the cell to the air, °C per W
    double time_constant_s = 600;        // of the cell's temperature
    double jitter = 0.05;                // of a load, its relative spread each step
    double step_s = 1;                   // between two samples
};

// The open-circuit voltage at state of charge `soc` (0 to 1) of a cell whose full voltage is
// `full_uv`: a lithium-ion curve, piecewise linear, scaled so that a full cell is at full_uv.
double OpenCircuitVoltage(double soc, double full_uv);

// Reads the scenario in `file` and plays it on `description`'s devices with the random
// stream `seed` gives. The timeline's steps, in order, in `steps`; false, with
// "FILE:LINE: reason" in `why`, on a line that is not one of the format's or that the bed
// cannot play (a charger it does not have, a charge with none plugged in).
bool GenerateSteps(const std::string &file, const Description &description, uint64_t seed,
                   std::vector<Step> *steps, std::string *why);

// The steps as a timeline file, a heading comment first.
std::string WriteGenerated(const std::string &scenario, uint64_t seed,
                           const std::vector<Step> &steps);

}  // namespace bms::bed
