/*
 * One more exported function, for the ABI checks' own tests: a scratch copy of the library
 * exports it beside the 50, at a node of its version script.
 */
#ifndef BMS_ABI_ADDITION_H
#define BMS_ABI_ADDITION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns `value` plus one. */
int BmsScratchAddition(int value);

#ifdef __cplusplus
}
#endif

#endif /* BMS_ABI_ADDITION_H */
