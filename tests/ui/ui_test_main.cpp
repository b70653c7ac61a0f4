#include <gtest/gtest.h>

#include <QApplication>

// Widgets need one QApplication for the whole process; it lives on the main thread,
// which also runs every test, so tests can pump its event loop.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
