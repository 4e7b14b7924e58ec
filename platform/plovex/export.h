// Marks the definition of a public function of libplovex: C linkage, exported from the shared
// library. Everything else in it is compiled with hidden visibility.
#pragma once

#define PLOVEX_EXPORT extern "C" __attribute__((visibility("default")))
