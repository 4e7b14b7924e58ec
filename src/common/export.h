// Marks the definition of a public function: C linkage, exported from the shared library.
// Everything else in the library is compiled with hidden visibility.
#pragma once

#define BMS_EXPORT extern "C" __attribute__((visibility("default")))
