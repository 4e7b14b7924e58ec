/*
 * Built with the file prefix maps undone, for the build-path check's own tests: once with
 * compressed debug info and nothing else that names the checkout, once without debug info and
 * with its own path as a string.
 */
#ifdef BMS_FIXTURE_NAMES_ITSELF
const char *bms_fixture_source(void) {
    return __FILE__;
}
#else
int bms_fixture_value(void) {
    return 1;
}
#endif
