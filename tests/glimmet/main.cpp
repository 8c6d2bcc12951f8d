#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "tools/testkit/xvfb.h"

// The canvas needs a real OpenGL context: the test brings up its own X server.
int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // Keep the driver mapped at exit so its allocations are recognised as the driver's.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                            "libdbus-1.so.3"}) {
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    auto xvfb = std::make_unique<testkit::Xvfb>("320x240x24");
    if (!xvfb->running()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 1);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    int code = 0;
    {
        QApplication app(argc, argv);
        code = RUN_ALL_TESTS();
    }
    xvfb.reset();
    return code;
}
