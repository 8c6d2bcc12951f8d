// Linked into every test executable of the thread-sanitizer tree. Test discovery runs those
// executables during the build, outside the test script's environment, so the defaults
// live in the binary.

extern "C" {

// Any report fails the test (exit code 66); a lock-order report names both sites.
const char* __tsan_default_options() { return "second_deadlock_stack=1"; }

// libtorrent is not instrumented: its threads hand objects to each other through atomics
// the sanitizer cannot see, so a race with one of its frames on either side is not judged.
const char* __tsan_default_suppressions() { return "race:libtorrent-rasterbar.so\n"; }

}
