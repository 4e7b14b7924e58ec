// The create, send and destroy steps of an event, shared by the step-by-step functions and the
// one-shot report so that both write the same lines: one telemetry call and its line each.
#pragma once

namespace bms {

// The event object for the low 32 bits of `event`, or null after an ERROR line.
void *CreateEvent(bool debug, long event);
// Sends `obj` (not null); false after an ERROR line when the send fails.
bool SendEvent(bool debug, void *obj);
// Destroys `obj` (not null).
void DestroyEvent(bool debug, void *obj);

}  // namespace bms
