#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

// Window-free tests: an event loop and application object, and nothing that needs a display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Clipvane"));
    // Every dig is kept in the user's data folder: a test's (and the programs it starts) go
    // into a folder of its own that goes with it.
    const QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    return RUN_ALL_TESTS();
}
