// The series a chart of a run draws (scripts/chart.sh), from a description and a timeline as
// bmsbed reads them: the system battery's capacity, voltage and current, the battery zone's
// temperature and each charger's online, each chosen by the rules of rules.h; the uevent, add
// and remove steps as events. bmsbed --series prints it (docs/bmsbed.md).
#pragma once

#include <string>

#include "bed/description.h"
#include "bed/timeline.h"

namespace bms::bed {

// The table of the run's series, a row a line, tab-separated, its kind first:
//   series N LOW HIGH TITLE LABEL  a series with values, in panel order: its least and greatest
//                                  value, its device's name and what it is, with its unit
//   point N SECONDS VALUE          series N holds VALUE from SECONDS on
//   break N                        series N's device went: nothing until its next point
//   event SECONDS LABEL            a uevent, add or remove step ("change usb")
//   end SECONDS                    where the time axis ends: a twentieth past the last step
//   note TEXT                      something left out, and why
// Numbers in gnuplot's and printf's %.10g. A series that never has a value gets a note, not a
// series row.
std::string SeriesTable(const Description &description, const Timeline &timeline);

}  // namespace bms::bed
