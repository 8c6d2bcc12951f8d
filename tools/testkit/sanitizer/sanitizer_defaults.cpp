// Linked into every test executable of the sanitizer tree. Test discovery runs those
// executables during the build, outside the test script's environment, so the defaults
// live in the binary.

extern "C" {

// Allocations the Qt platform plugins keep for the life of the process.
const char* __lsan_default_suppressions() {
    return "leak:libQt5Gui.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libfontconfig.so\n";
}

}
