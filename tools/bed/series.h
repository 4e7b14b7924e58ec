// The series a chart of a run draws (scripts/chart.sh), from a description and a timeline as
// bmsbed reads them: the system battery's status, capacity, voltage and current, the battery
// zone's temperature and each charger's online and current, each chosen by the rules of
// rules.h; the uevent, add and remove steps as events, and the times a value changed without
// one. bmsbed --series prints it (docs/bmsbed.md).
#pragma once

#include <string>

#include "bed/description.h"
#include "bed/timeline.h"

namespace bms::bed {

// The table of the run's series, a row a line, tab-separated, its kind first:
//   series N LOW HIGH TITLE LABEL KIND  a series with values, in panel order: its least and
//                               greatest value, its device's name (the zone's number and type)
//                               and what it is, with its unit and what its sign means; KIND is
//                               whole, measure, onoff or states
//   state N INDEX TEXT          of a states series: TEXT is drawn at INDEX, 0 to HIGH
//   point N SECONDS VALUE       series N holds VALUE (of states, the TEXT) from SECONDS on
//   break N                     series N's device went: nothing until its next point
//   event SECONDS LABEL STEP    a uevent, add or remove step ("change usb", STEP uevent)
//   silent SECONDS              a value changed at SECONDS with no event at that time
//   end SECONDS                 where the time axis ends: a twentieth past the last step
//   note TEXT                   something left out, and why
// Numbers in gnuplot's and printf's %.10g. A series that never has a value gets a note, not a
// series row.
std::string SeriesTable(const Description &description, const Timeline &timeline);

}  // namespace bms::bed
