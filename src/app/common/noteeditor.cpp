#include "noteeditor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QUrl>

QT_BEGIN_NAMESPACE
// Exported by Qt GUI; the application object calls it at start when asked to share contexts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace pendra {

namespace {

// The web engine renders through a context shared with the application's. The application makes
// that context at start only when asked to, which costs every start the time to set up OpenGL;
// the editor's module is loaded later, so the context is made here, just before.
void prepareSharedContext() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        qWarning() << "no OpenGL context to share with the editor's web view";
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}
EditorModule* g_module = nullptr;
bool g_tried = false;
} // namespace

QString NoteEditor::noteLinkId(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("pendra"), Qt::CaseInsensitive) != 0)
        return {};
    // Split before decoding, so an id with an encoded "/" stays whole.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : QUrl::fromPercentEncoding(parts.last().toUtf8());
}

void EditorModule::setInstance(EditorModule* module) {
    g_module = module;
    g_tried = true;
}

EditorModule* EditorModule::instance() {
    if (g_tried)
        return g_module;
    g_tried = true;
    prepareSharedContext();
    // The module is built beside the program; it resolves the program's own symbols.
    QLibrary library(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/libpendra-editor.so"));
    using Entry = EditorModule* (*)();
    auto entry = reinterpret_cast<Entry>(library.resolve("pendraEditorModule"));
    if (!entry) {
        qCritical().noquote() << "the note editor could not be loaded:" << library.errorString();
        return nullptr;
    }
    g_module = entry();
    return g_module;
}

} // namespace pendra
