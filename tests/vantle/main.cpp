#include <gtest/gtest.h>

#include <QGuiApplication>

// The bindings find their libraries beside the application; pictures need a GUI application.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
