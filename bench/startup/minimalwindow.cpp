// The reference for the start-up benchmark: the least a Qt Widgets program does to show a window.
// Prints "shown" at the window's first paint and quits.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace {
class Window : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            std::printf("shown\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return QWidget::event(e);
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.resize(1080, 700);
    w.show();
    return app.exec();
}
