// Preloaded into an AddressSanitizer run of the suite. Shared objects stay mapped after dlclose: a driver
// or plug-in unloaded at the end of a test (Mesa's software GL driver, say) would otherwise take its
// globals with it, and the blocks they held would be reported as leaks of an "<unknown module>".
extern "C" int dlclose(void*) {
    return 0;
}

// Code compiled at run time (llvmpipe's shaders, through LLVM) registers its unwind tables with libgcc,
// which keeps them in a list it sorts, allocating, under its own lock on the first unwind that follows.
// The run takes a full stack of every allocation (fast_unwind_on_malloc=0), by that same unwinder: that
// allocation's stack wants the lock its caller holds, and the process hangs at its first shader. Nothing
// unwinds through shader code, so its tables are not registered at all.
extern "C" void __register_frame(void*) {}
extern "C" void __deregister_frame(void*) {}
