// The reference for the editor's start-up: the least a program does to show a note's HTML in a
// web view. Prints "note shown" once the page has loaded and quits.
#include <QApplication>
#include <QFile>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QWebEngineView view;
    view.resize(1080, 700);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf(ok ? "note shown\n" : "not shown\n");
        std::fflush(stdout);
        QCoreApplication::exit(ok ? 0 : 3);
    });
    view.setHtml(QString::fromUtf8(file.readAll()));
    view.show();
    return app.exec();
}
