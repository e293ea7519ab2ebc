// Preloaded into an AddressSanitizer run of the suite: shared objects stay mapped after dlclose. A driver
// or plug-in unloaded at the end of a test (Mesa's software GL driver, say) would otherwise take its
// globals with it, and the blocks they held would be reported as leaks of an "<unknown module>".
extern "C" int dlclose(void*) {
    return 0;
}
