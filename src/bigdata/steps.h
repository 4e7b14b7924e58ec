// The create, send and destroy steps of an event, shared by the step-by-step functions and the
// one-shot report so that both write the same lines: one telemetry call and its line each.
#pragma once

#include "common/log.h"

namespace bms::bigdata {

constexpr Family kFamily = Family::kBigData;

// The event object for the low 32 bits of `event`, or null after an ERROR line.
void *Create(bool debug, long event);
// Sends `obj` (not null); false after an ERROR line when the send fails.
bool Send(bool debug, void *obj);
// Destroys `obj` (not null).
void Destroy(bool debug, void *obj);

}  // namespace bms::bigdata
