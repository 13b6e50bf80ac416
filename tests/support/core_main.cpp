#include <gtest/gtest.h>

#include <QCoreApplication>

// Window-free tests: an event loop and application object, and nothing that needs a display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Clipvane"));
    return RUN_ALL_TESTS();
}
