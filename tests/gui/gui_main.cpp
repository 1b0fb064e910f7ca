#include "common/noteeditor.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // As in the program, without Qt::AA_ShareOpenGLContexts.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pendra"));
    // Windows stay up between steps of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    // The editor is linked into the tests rather than loaded as the program's module.
    pendra::EditorModule::setInstance(pendraEditorModule());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
