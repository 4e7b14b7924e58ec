// Marks the definition of a public function of liblog: C linkage, exported from the shared
// library. Everything else in it is compiled with hidden visibility.
#pragma once

#define LIBLOG_EXPORT extern "C" __attribute__((visibility("default")))
