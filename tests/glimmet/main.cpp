#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdlib>
#include <memory>

#include "tools/testkit/xvfb.h"

// The canvas needs a real OpenGL context: the test brings up its own X server.
int main(int argc, char** argv) {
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
