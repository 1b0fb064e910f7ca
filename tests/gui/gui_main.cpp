#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // As in the program, without Qt::AA_ShareOpenGLContexts.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pendra"));
    // Windows stay up between steps of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
