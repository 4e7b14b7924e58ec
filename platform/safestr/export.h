// Marks the definition of a public function of libsafestr: C linkage, exported from the shared
// library. Everything else in it is compiled with hidden visibility.
#pragma once

#define SAFESTR_EXPORT extern "C" __attribute__((visibility("default")))
