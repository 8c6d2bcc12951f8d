#include <gtest/gtest.h>

#include <QCoreApplication>

// The bindings find their libraries beside the application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
