// Linked into every test executable of the sanitizer tree. Test discovery runs those
// executables during the build, outside the test script's environment, so the defaults
// live in the binary.

extern "C" {

// Allocations that Qt's platform plugins, the GL driver and the desktop bus keep for the
// life of the process; none of them is ours. The thread objects are Qt's own network and
// host-lookup threads, made on first use and left for the process's end (no code of ours
// makes a QThread).
const char* __lsan_default_suppressions() {
    return "leak:libQt5Gui.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libX11\n"
           "leak:libfontconfig\n"
           "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libLLVM\n"
           "leak:QThread::QThread\n";
}

}
