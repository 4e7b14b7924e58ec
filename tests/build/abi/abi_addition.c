/*
 * Exports one function, visible even where symbols are hidden by default.
 */
#include "abi_addition.h"

__attribute__((visibility("default"))) int BmsScratchAddition(int value) {
    return value + 1;
}
