// The editor page (resources/editor) on its own in a real web view: the script calls the native
// editor makes, the page's answers, its check-list, attachment and table behaviour, and notes
// whose HTML tries to run script.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// gtest uses this overload to print QString values, quoted, in failure messages. It is defined at
// global scope, where QString lives, so gtest finds it.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The three pages as the program loads them from its Qt resources.
const QUrl kEditorPage(u"qrc:/editor/editer.html"_s);
const QUrl kWindowPage(u"qrc:/editor/editer_window.html"_s);
const QUrl kTablePage(u"qrc:/editor/advtable.html"_s);
// Scheme of ImageSchemeHandler, registered in main before the application starts.
constexpr auto kImageScheme = "pendra-file";
// The same pages served under a scheme that may load local files, as a program showing
// file: images in notes has to serve them.
constexpr auto kLocalPageScheme = "pendra-editor";
// The editor page under the local-access scheme. PageSchemeHandler maps its path onto the :/editor
// resources.
const QUrl kLocalEditorPage(u"pendra-editor:/editer.html"_s);

// A JavaScript string literal holding exactly the given text.
QString literal(const QString& text) {
    // Wraps the text in a one-element JSON array and cuts off the brackets, leaving a quoted JSON
    // string with its escapes. The script pastes it in as a string literal: a"b becomes ["a\"b"]
    // and then "a\"b".
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A 24 by 24 single-colour PNG. The image test checks that size as naturalWidth and reads the
// colour back from a screenshot.
QByteArray pngOf(QColor colour) {
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The native object the page reaches as "NoteEditer": records every call it gets.
class BridgeRecorder : public QObject {
    Q_OBJECT

public:
    // Each method appends its name, with the index for openAttachHandler_ (for example
    // "openAttachHandler_:2"), so tests can compare the whole call list.
    Q_INVOKABLE void initEditFinish() { calls.append(u"initEditFinish"_s); }
    Q_INVOKABLE void openAttachHandler_(int index) {
        calls.append(u"openAttachHandler_:"_s + QString::number(index));
    }
    QStringList calls;
};

// Serves one picture for every request of the test image scheme.
class ImageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    // Gives the same PNG to every request of its scheme, whatever the path.
    explicit ImageSchemeHandler(QByteArray png, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_png(std::move(png)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        // The buffer has the job as its parent, so it is freed with the job once the reply is
        // read.
        auto* buffer = new QBuffer(job);
        buffer->setData(m_png);
        job->reply("image/png", buffer);
    }

private:
    QByteArray m_png;
};

// Serves the editor's resources (":/editor/...") under the local-access scheme.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    // Maps the URL path onto the resources, so pendra-editor:/editer.html is served from
    // :/editor/editer.html.
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = job->requestUrl().path();
        // The file has the job as its parent, so it is freed with the job whether the request is
        // answered or failed.
        auto* file = new QFile(u":/editor"_s + path, job);
        // A path containing ".." fails as UrlNotFound before any read, and so does a resource that
        // cannot be opened.
        if (path.contains(u".."_s) || !file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The content type is chosen by extension: .html and .js get their types, and anything
        // else is served as CSS.
        const QByteArray type = path.endsWith(u".html"_s) ? "text/html"
                                : path.endsWith(u".js"_s) ? "text/javascript"
                                                          : "text/css";
        job->reply(type, file);
    }
};

// Answers every HTTP request on loopback with one picture.
class ImageServer : public QTcpServer {
public:
    // Listens on loopback at a port the system picks; url() reads that port back.
    explicit ImageServer(QByteArray png)
        : m_png(std::move(png)) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection. Each socket collects bytes until the blank line that
            // ends the request headers, then gets a fixed 200 reply with the PNG and is closed.
            // The path and any body are ignored.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Bytes are kept per socket because a request may arrive over several reads.
                    m_request[socket] += socket->readAll();
                    if (!m_request[socket].contains("\r\n\r\n"))
                        return;
                    // The entry is dropped before replying, so a socket's buffer never outlives
                    // its one request.
                    m_request.remove(socket);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(m_png.size()) +
                                  "\r\nConnection: close\r\n\r\n" + m_png);
                    socket->disconnectFromHost();
                });
                // The socket deletes itself once the peer has gone.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return u"http://127.0.0.1:"_s + QString::number(serverPort()) + path;
    }

private:
    QByteArray m_png;
    QHash<QTcpSocket*, QByteArray> m_request;
};

// Keeps only error-level console messages, as "source:line message". The loading tests expect this
// list to stay empty for the pages' own scripts.
class RecordingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList errors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        if (level == ErrorMessageLevel)
            errors.append(source + u':' + QString::number(line) + u' ' + message);
    }
};

// True once the condition holds, within the time.
template <typename Condition> bool eventually(Condition condition, int msecs = 3000) {
    return QTest::qWaitFor(condition, msecs);
}

// Spins the event loop for msecs milliseconds, processing for up to 20 ms per turn. Unlike a
// sleep, this lets web engine callbacks and page timers run in the meantime.
void idle(int msecs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One editor page in a shown web view with its own profile and the bridge recorder registered
// as the native editor does.
class PageHost {
public:
    // Each host has its own profile with both scheme handlers. The page is created on that profile
    // and has the view as its parent.
    PageHost() {
        m_profile.installUrlSchemeHandler(kImageScheme,
                                          new ImageSchemeHandler(pngOf(Qt::blue), &m_profile));
        m_profile.installUrlSchemeHandler(kLocalPageScheme, new PageSchemeHandler(&m_profile));
        page = new RecordingPage(&m_profile, &view);
        // The recorder is registered under the name the page scripts look up, and the channel is
        // attached before the first load.
        channel.registerObject(u"NoteEditer"_s, &bridge);
        page->setWebChannel(&channel);
        view.setPage(page);
        view.resize(720, 560);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Key events reach the page only in the active window.
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // Loads a page and, for the editor pages, waits until it has reported ready.
    bool load(const QUrl& url, bool waitForBridge = true) {
        // Listens to loadFinished only for this load, waiting up to 15 s. Disconnecting afterwards
        // keeps later loads from writing into this call's locals.
        bool finished = false, ok = false;
        auto c = QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool success) {
            finished = true;
            ok = success;
        });
        page->load(url);
        const bool answered = QTest::qWaitFor([&] { return finished; }, 15000);
        QObject::disconnect(c);
        if (!answered || !ok)
            return false;
        // Editor pages call initEditFinish once ready, so the first recorded call marks readiness.
        // Pages that make no bridge call pass false.
        if (waitForBridge)
            return QTest::qWaitFor([&] { return !bridge.calls.isEmpty(); }, 15000);
        return true;
    }

    // Runs a script in the page, as the native editor does, and waits for its value (invalid
    // when the script threw or produced undefined).
    QVariant js(const QString& script) {
        // The answer lives in a shared pointer because the callback may arrive after js() has
        // given up and returned; it then writes into the still-living holder.
        auto answer = std::make_shared<std::optional<QVariant>>();
        page->runJavaScript(script, [answer](const QVariant& v) { *answer = v; });
        if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000)) {
            ADD_FAILURE() << "no answer to " << script.toStdString();
            return {};
        }
        // A result of undefined comes back as an invalid QVariant, so toString and toBool on it
        // give empty and false.
        return **answer;
    }

    QString reload(const QString& html) {
        // The HTML goes in as a script literal, so quotes, backslashes and script end tags arrive
        // as text. The page answers "ok" when it took the note.
        return js(u"reload("_s + literal(html) + u")"_s).toString();
    }
    QString saveNote() { return js(u"saveNote()"_s).toString(); }
    // The page's status() joins its fields with "--". The tests read eleven fields, field 0 being
    // a font size in px.
    QStringList status() { return js(u"status()"_s).toString().split(u"--"_s); }

    // Selects the first occurrence of the text in the note; collapsed puts the caret at its end.
    bool select(const QString& text, bool collapsed = false) {
        // Calls Document.prototype methods rather than document.getElementById, so elements named
        // in a note that shadow document properties cannot break it. A tree walker visits the text
        // nodes in order, and the first one that contains the text gets the range. Collapsed puts
        // both ends after the text, so "start" in "<p>start</p>" puts the caret at offset 5.
        return js(uR"h((function (text, collapsed) {
            const area = Document.prototype.getElementById.call(document, 'content1');
            const walker = Document.prototype.createTreeWalker.call(document, area,
                                                                    NodeFilter.SHOW_TEXT);
            for (let n = walker.nextNode(); n; n = walker.nextNode()) {
                const i = n.data.indexOf(text);
                if (i < 0)
                    continue;
                const r = new Range();
                r.setStart(n, collapsed ? i + text.length : i);
                r.setEnd(n, i + text.length);
                getSelection().removeAllRanges();
                getSelection().addRange(r);
                return true;
            }
            return false;
        }))h"_s + u"("_s +
                  literal(text) + u", "_s + (collapsed ? u"true"_s : u"false"_s) + u")"_s)
            .toBool();
    }

    // The centre of the first element matching the selector, in view coordinates.
    QPoint centreOf(const QString& selector) {
        // Uses the same prototype call against shadowing. The script gives null when nothing
        // matches, which yields a list whose size is not 2, and the test fails.
        const QVariantList xy =
            js(u"(function (s) { const e = Document.prototype.querySelector.call(document, s);"
               u" if (!e) return null; const r = e.getBoundingClientRect();"
               u" return [r.left + r.width / 2, r.top + r.height / 2]; })("_s +
               literal(selector) + u")"_s)
                .toList();
        if (xy.size() != 2) {
            ADD_FAILURE() << "no element " << selector.toStdString();
            return {};
        }
        return QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    }

    // The view's focus proxy is the widget that receives the mouse and key events meant for the
    // page.
    QWidget* input() { return view.focusProxy(); }
    void click(const QString& selector) {
        QTest::mouseClick(input(), Qt::LeftButton, {}, centreOf(selector));
    }
    // Two presses close in time. QTest spaces its clicks apart so that they never make a double
    // click, and the page does not take its double-click event for one.
    void doubleClick(const QString& selector) {
        // The static time grows by 10000 at each call, which keeps one double click apart from the
        // last. Inside a call the four events are 20 ms apart; the first call sends them at
        // 1010020, 1010040, 1010060 and 1010080. sendEvent delivers each one synchronously to the
        // input widget.
        const QPoint at = centreOf(selector);
        static ulong time = 1000000;
        time += 10000;
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const bool press = type == QEvent::MouseButtonPress;
            QMouseEvent event(type, at, input()->mapToGlobal(at), Qt::LeftButton,
                              press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            event.setTimestamp(time += 20);
            QCoreApplication::sendEvent(input(), &event);
        }
    }

    QWebEngineProfile m_profile; // off the record; outlives the page
    QWebEngineView view;
    RecordingPage* page = nullptr;
    QWebChannel channel;
    BridgeRecorder bridge;
};

// Every test of this fixture starts with the editor page loaded and ready.
class EditorPage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load(kEditorPage)); }
    PageHost host;
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST(EditorPages, LoadReadyAndRunOnlyTheirOwnScripts) {
    // The two editor pages, the table page and the editor under the local-access scheme each load.
    // The table page calls nothing on the bridge, so it loads without waiting for it and is
    // checked by its row field's default of 3 instead.
    struct Case {
        QUrl url;
        bool editor;
    };
    for (const Case& c : {Case{kEditorPage, true}, Case{kWindowPage, true}, Case{kTablePage, false},
                          Case{kLocalEditorPage, true}}) {
        SCOPED_TRACE(c.url.toString().toStdString());
        PageHost host;
        ASSERT_TRUE(host.load(c.url, c.editor));
        // Waits 300 ms so that errors reported late still reach the recorded list.
        idle(300);
        // A page breaking its own policy (inline script, a handler attribute, a script from
        // elsewhere) would be reported here, and its script would not have run.
        EXPECT_EQ(host.page->errors, QStringList{});
        if (c.editor) {
            // Exactly one bridge call, initEditFinish, and nothing more.
            EXPECT_EQ(host.bridge.calls, QStringList{u"initEditFinish"_s});
            // The functions the native editor calls must all exist: typeof of each, joined with
            // commas, must give ten "function".
            EXPECT_EQ(host.js(u"[typeof KE.readonly, typeof KE.insertHtml, typeof KE.selectedHtml,"
                              u" typeof KE.g['content1'].iframeDoc.execCommand,"
                              u" typeof KE.plugin['advtable'].click, typeof status, typeof reload,"
                              u" typeof saveNote, typeof addCheckListEventHandler,"
                              u" typeof addAttachEventHandler].join()"_s)
                          .toString(),
                      u"function,function,function,function,function,function,function,function,"
                      u"function,function"_s);
            EXPECT_EQ(host.reload(u"<p>ready</p>"_s), u"ok"_s);
        } else {
            EXPECT_EQ(host.js(u"document.getElementById('advtable-rows').value"_s).toString(),
                      u"3"_s);
        }
    }
}

TEST_F(EditorPage, ReloadAnswersOkAndSaveNoteGivesBackTheSameHtml) {
    // Each note must come back from saveNote exactly as given. The list covers the empty note,
    // quotes and backslashes, raw newlines and tabs, non-Latin text, line and paragraph
    // separators, an attribute holding script tags, a local image, a note link and a ticked box.
    // None of it may run, so window.__pwned must stay undefined.
    const QString notes[] = {
        u"<p>Hello</p>"_s,
        u"<p>&nbsp;</p>"_s,
        u""_s,
        uR"h(<p title="it's &quot;quoted&quot;">O'Brien said "hi" \ and \\ and \' and \"</p>)h"_s,
        u"<p>line one\nline two\n\ttabbed</p>\n<div>after a break</div>"_s,
        uR"h(<p title="</script><script>window.__pwned = 1</script>">a &lt;/script&gt; b</p>)h"_s,
        u"<p>中文 😀 sep\u2028ar\u2029ators</p>"_s,
        uR"h(<img style="max-width:100%;" src="file:///tmp/a%20b.png"><p><a href="pendra:///view/note/r1/">link</a></p>)h"_s,
        uR"h(<input type="checkbox" checked="checked"><span class="listcontent">done</span>)h"_s,
    };
    for (const QString& html : notes) {
        SCOPED_TRACE(html.toStdString());
        EXPECT_EQ(host.reload(html), u"ok"_s);
        EXPECT_EQ(host.saveNote(), html);
    }
    EXPECT_EQ(host.js(u"window.__pwned === undefined"_s).toBool(), true);
}

// ---------------------------------------------------------------------------------------------
// Formatting and the status string

TEST_F(EditorPage, FormattingCommandsChangeTheSavedHtmlAndTheStatus) {
    // Each row runs one editing command on "words" of its note and checks the saved HTML and,
    // where given, one status field.
    struct Case {
        QString note;
        QString command;       // as the native editor sends it
        QString savedContains; // empty: the command is refused and the note stays as it was
        QString savedLacks;
        int field; // status field that must turn to `value`, or -1
        QString value;
    };
    const QString plain = u"<p>some words here</p>"_s;
    // Commands go to the editor's own document object through KE rather than to the top-level
    // document.
    const QString doc = u"KE.g['content1'].iframeDoc."_s;
    const Case cases[] = {
        {plain, u"execCommand('bold',false,true)"_s, u"<b>words</b>"_s, {}, 2, u"true"_s},
        {plain, u"execCommand('italic',false,true)"_s, u"<i>words</i>"_s, {}, 3, u"true"_s},
        {plain, u"execCommand('underline',false,true)"_s, u"<u>words</u>"_s, {}, 4, u"true"_s},
        {plain,
         u"execCommand('forecolor',false,'#FF0000')"_s,
         u"color=\"#ff0000\""_s,
         {},
         5,
         u"rgb(255, 0, 0)"_s},
        {plain,
         u"execCommand('hilitecolor',false,'#00FF00')"_s,
         u"background-color: rgb(0, 255, 0)"_s,
         {},
         6,
         u"rgb(0, 255, 0)"_s},
        {plain,
         u"execCommand('justifyCenter',false,null)"_s,
         u"text-align: center"_s,
         {},
         8,
         u"true"_s},
        {plain,
         u"execCommand('justifyRight',false,null)"_s,
         u"text-align: right"_s,
         {},
         9,
         u"true"_s},
        {plain,
         u"execCommand('justifyFull',false,null)"_s,
         u"text-align: justify"_s,
         {},
         10,
         u"true"_s},
        {plain, u"execCommand('insertunorderedlist',false,true)"_s, u"<ul><li>"_s, {}, -1, {}},
        {plain, u"execCommand('insertorderedlist',false,true)"_s, u"<ol><li>"_s, {}, -1, {}},
        {u"<ul><li>some words here</li></ul>"_s,
         u"execCommand('outdent',false,true)"_s,
         u"some words here"_s,
         u"<li>"_s,
         -1,
         {}},
        {plain,
         u"execCommand('CreateLink',false,'http://example.com/?a=1&b=2')"_s,
         u"<a href=\"http://example.com/?a=1&amp;b=2\">words</a>"_s,
         {},
         -1,
         {}},
        {u"<p>some <a href=\"http://example.com/\">words</a> here</p>"_s,
         u"execCommand('Unlink',false,null)"_s,
         u"some words here"_s,
         u"<a"_s,
         -1,
         {}},
        // Link addresses that would run script are refused.
        {plain, u"execCommand('CreateLink',false,'javascript:alert(1)')"_s, {}, u"<a"_s, -1, {}},
        {plain, u"execCommand('CreateLink',false,' JavaScript:alert(1)')"_s, {}, u"<a"_s, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // Each case starts from its own note with "words" selected.
        ASSERT_EQ(host.reload(c.note), u"ok"_s);
        ASSERT_TRUE(host.select(u"words"_s));
        // The status field is checked before the command as well, so a passing case proves that
        // the command changed it.
        if (c.field >= 0) {
            EXPECT_NE(host.status().value(c.field), c.value) << "already set before the command";
        }
        host.js(doc + c.command);
        const QString saved = host.saveNote();
        // An empty savedContains means the command must be refused, so the note must save
        // unchanged. The two javascript: links, one with a leading space and mixed case, are such
        // rows.
        if (c.savedContains.isEmpty()) {
            EXPECT_EQ(saved, c.note) << "a refused command changed the note";
        } else {
            EXPECT_TRUE(saved.contains(c.savedContains)) << saved.toStdString();
        }
        if (!c.savedLacks.isEmpty()) {
            EXPECT_FALSE(saved.contains(c.savedLacks)) << saved.toStdString();
        }
        if (c.field >= 0) {
            EXPECT_EQ(host.status().value(c.field), c.value);
        }
    }
}

TEST_F(EditorPage, StatusDescribesTheFormattingAtTheSelection) {
    // Ten fields follow the size: family, bold, italic, underline, colour, background, then left,
    // centre, right and justify alignment. The plain note reads the default family, no styles,
    // rgb(34, 34, 34) on white, and left alignment.
    const QString defaultFamily =
        uR"h(Arial, "Hiragino Sans GB", "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif)h"_s;
    struct Case {
        QString note;       // the selection covers the text "x"
        QStringList fields; // fields 1 to 10
    };
    const Case cases[] = {
        {u"<p>plain x</p>"_s,
         {defaultFamily, u"false"_s, u"false"_s, u"false"_s, u"rgb(34, 34, 34)"_s,
          u"rgb(255, 255, 255)"_s, u"true"_s, u"false"_s, u"false"_s, u"false"_s}},
        {uR"h(<p style="text-align:right">a <b><i><u><span style="font-family:'Times New Roman';color:#102030;background-color:rgb(40,50,60)">x</span></u></i></b></p>)h"_s,
         {u"\"Times New Roman\""_s, u"true"_s, u"true"_s, u"true"_s, u"rgb(16, 32, 48)"_s,
          u"rgb(40, 50, 60)"_s, u"false"_s, u"false"_s, u"true"_s, u"false"_s}},
        {uR"h(<div style="background:#abcdef;text-align:center"><p>a <span style="font-weight:bold">x</span></p></div>)h"_s,
         {defaultFamily, u"true"_s, u"false"_s, u"false"_s, u"rgb(34, 34, 34)"_s,
          u"rgb(171, 205, 239)"_s, u"false"_s, u"true"_s, u"false"_s, u"false"_s}},
        {uR"h(<p style="text-align:justify">a <font color="#ff0000" face="Courier New"><em>x</em></font></p>)h"_s,
         {u"\"Courier New\""_s, u"false"_s, u"true"_s, u"false"_s, u"rgb(255, 0, 0)"_s,
          u"rgb(255, 255, 255)"_s, u"false"_s, u"false"_s, u"false"_s, u"true"_s}},
    };
    // Read-only notes (the trash) report from the page's styles instead of the editing
    // commands; both must agree.
    for (const bool readonly : {false, true}) {
        // The read-only state is set once for each pass, before that pass's notes are loaded and
        // selected.
        host.js(u"KE.readonly('content1',"_s + (readonly ? u"true"_s : u"false"_s) + u")"_s);
        for (const Case& c : cases) {
            SCOPED_TRACE((readonly ? "read-only " : "editable ") + c.note.toStdString());
            ASSERT_EQ(host.reload(c.note), u"ok"_s);
            ASSERT_TRUE(host.select(u"x"_s));
            const QStringList fields = host.status();
            // Size first, then the ten fields compared as a list.
            ASSERT_EQ(fields.size(), 11);
            EXPECT_TRUE(fields[0].endsWith(u"px"_s)) << fields[0].toStdString();
            EXPECT_EQ(fields.mid(1), c.fields);
        }
    }
}

TEST_F(EditorPage, BoldChosenAtACollapsedCaretShowsInTheStatusAndAppliesToTypedText) {
    // The click focuses the editing area so typed keys go to it. The caret is then put after
    // "start", and bold at a collapsed caret must show in the status at once.
    ASSERT_EQ(host.reload(u"<p>start</p>"_s), u"ok"_s);
    host.click(u"#content1 p"_s);
    ASSERT_TRUE(host.select(u"start"_s, /*collapsed=*/true));
    EXPECT_EQ(host.status().value(2), u"false"_s);
    host.js(u"KE.g['content1'].iframeDoc.execCommand('bold',false,true)"_s);
    EXPECT_EQ(host.status().value(2), u"true"_s);
    QTest::keyClicks(host.input(), u"Typed"_s);
    // Typed keys reach the page asynchronously, so the saved HTML is polled until the new text
    // appears wrapped in <b>.
    EXPECT_TRUE(eventually([&] { return host.saveNote() == u"<p>start<b>Typed</b></p>"_s; }))
        << host.saveNote().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Inserting, selecting, read-only

TEST_F(EditorPage, InsertHtmlGoesToTheCaretAndSelectedHtmlReturnsTheSelection) {
    ASSERT_EQ(host.reload(u"<p>beforeafter</p>"_s), u"ok"_s);
    ASSERT_TRUE(host.select(u"before"_s, /*collapsed=*/true));
    // A note link with a title and address that need escaping, passed as a script literal.
    const QString link =
        uR"h(<a href="pendra:///view/note/r'1\/">O'Brien "&lt;/script&gt;"</a>)h"_s;
    // The link goes in as a script literal and is inserted at the caret between "before" and
    // "after". Its quotes, backslash and escaped tag arrive as text.
    host.js(u"KE.insertHtml('content1',"_s + literal(link) + u")"_s);
    EXPECT_EQ(host.saveNote(), QString(u"<p>before"_s + link + u"after</p>"_s));

    ASSERT_TRUE(host.select(u"O'Brien"_s));
    // selectedHtml gives the HTML of the selection; with only the link's text selected, that is
    // the plain text.
    EXPECT_EQ(host.js(u"KE.selectedHtml('content1')"_s).toString(), u"O'Brien"_s);
    host.js(u"getSelection().selectAllChildren(Document.prototype.querySelector.call(document,"
            u" '#content1 p'))"_s);
    EXPECT_EQ(host.js(u"KE.selectedHtml('content1')"_s).toString(),
              QString(u"before"_s + link + u"after"_s));
    // With no selection, selectedHtml gives an empty string.
    host.js(u"getSelection().removeAllRanges()"_s);
    EXPECT_EQ(host.js(u"KE.selectedHtml('content1')"_s).toString(), u""_s);

    // With the caret outside the note, the fragment goes to its end.
    host.js(u"KE.insertHtml('content1','<hr />')"_s);
    // The inserted "<hr />" is saved in its HTML form, "<hr>".
    EXPECT_EQ(host.saveNote(), QString(u"<p>before"_s + link + u"after</p><hr>"_s));
}

TEST_F(EditorPage, ReadonlyRefusesEveryEditAndEditableAcceptsIt) {
    // Five kinds of edit are each run on the note once read-only and once editable. A read-only
    // note must save unchanged, and an editable one must save something different.
    const QString note =
        uR"h(<p>some words</p><input type="checkbox"><span class="listcontent">task</span>)h"_s;
    struct Edit {
        const char* name;
        std::function<void(PageHost&)> run;
    };
    const Edit edits[] = {
        {"bold",
         [](PageHost& h) {
             h.select(u"words"_s);
             h.js(u"KE.g['content1'].iframeDoc.execCommand('bold',false,true)"_s);
         }},
        {"insertHtml",
         [](PageHost& h) {
             h.select(u"words"_s, true);
             h.js(u"KE.insertHtml('content1','<hr />')"_s);
         }},
        {"typing",
         [](PageHost& h) {
             h.click(u"#content1 p"_s);
             QTest::keyClicks(h.input(), u"zz"_s);
             idle(300);
         }},
        {"table",
         [](PageHost& h) {
             h.select(u"words"_s, true);
             // The dialog opens only on an editable note; Return takes its default size.
             if (h.js(u"KE.plugin['advtable'].click('content1')"_s).toBool()) {
                 idle(800);
                 QTest::keyClick(h.input(), Qt::Key_Return);
                 idle(300);
             }
         }},
        {"check box",
         [](PageHost& h) {
             // The check-list handlers are attached before the box is clicked.
             h.js(u"addCheckListEventHandler()"_s);
             h.click(u"#content1 input"_s);
             idle(200);
         }},
    };
    for (const bool readonly : {true, false}) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(std::string(readonly ? "read-only " : "editable ") + e.name);
            ASSERT_EQ(host.reload(note), u"ok"_s);
            host.js(u"KE.readonly('content1',"_s + (readonly ? u"true"_s : u"false"_s) + u")"_s);
            e.run(host);
            if (readonly)
                EXPECT_EQ(host.saveNote(), note);
            else
                EXPECT_NE(host.saveNote(), note);
        }
    }
}

TEST_F(EditorPage, CheckListItemsToggleOnClickAndSaveTheirState) {
    ASSERT_EQ(
        host.reload(
            uR"h(<p>list</p><input type="checkbox" checked="checked"><span class="listcontent">old</span>)h"_s),
        u"ok"_s);
    ASSERT_TRUE(host.select(u"list"_s, true));
    // Exactly what the check-list button inserts, then the call that follows it.
    host.js(
        uR"h(KE.insertHtml('content1','<input type="checkbox"/><span class="listcontent">To do</span>'))h"_s);
    // Returns the number of boxes it set up: the note's own box plus the inserted one, 2.
    EXPECT_EQ(host.js(u"addCheckListEventHandler()"_s).toInt(), 2);

    const auto saved = [&] { return host.saveNote(); };
    const QString unticked =
        uR"h(<input type="checkbox"><span class="listcontent">To do</span>)h"_s;
    const QString ticked =
        uR"h(<input type="checkbox" checked="checked"><span class="listcontent">To do</span>)h"_s;
    const QString oldUnticked =
        uR"h(<input type="checkbox"><span class="listcontent">old</span>)h"_s;
    ASSERT_TRUE(saved().contains(unticked)) << saved().toStdString();
    // The inserted box sits inside the paragraph where the caret was, while the note's own box is
    // a direct child of the editing area.
    const QString newBox = u"#content1 p input"_s;
    host.click(newBox);
    // A click changes the checked attribute in the saved HTML, not only the box's live state.
    EXPECT_TRUE(eventually([&] { return saved().contains(ticked); })) << saved().toStdString();
    host.click(newBox);
    EXPECT_TRUE(eventually([&] { return saved().contains(unticked); })) << saved().toStdString();
    // The box that came ticked with the note unticks.
    host.click(u"#content1 > input"_s);
    // The note's own box ends the note, so its unticked form must end the saved HTML.
    EXPECT_TRUE(eventually([&] { return saved().endsWith(oldUnticked); })) << saved().toStdString();
}

TEST_F(EditorPage, AttachmentElementsOpenThroughTheBridgeWithTheirIndex) {
    ASSERT_EQ(
        host.reload(
            uR"h(<p>a <span data-attach-index="2">report.pdf</span></p><p><span data-attach-index="2x">odd</span> <span>plain</span></p>)h"_s),
        u"ok"_s);
    // Both marked spans are counted, 2, while the span without the attribute is not.
    EXPECT_EQ(host.js(u"addAttachEventHandler()"_s).toInt(), 2);
    // The hand-made double click from PageHost, since QTest's clicks never form one.
    host.doubleClick(u"[data-attach-index=\"2\"]"_s);
    const QStringList opened{u"initEditFinish"_s, u"openAttachHandler_:2"_s};
    EXPECT_TRUE(eventually([&] { return host.bridge.calls == opened; }))
        << host.bridge.calls.join(u' ').toStdString();
    // A double click on "2x" and a single click on "2" must both add no bridge call, so the list
    // stays as it was after the first opening.
    host.doubleClick(u"[data-attach-index=\"2x\"]"_s);
    host.click(u"[data-attach-index=\"2\"]"_s);
    idle(500);
    EXPECT_EQ(host.bridge.calls, opened);
}

TEST_F(EditorPage, TableDialogInsertsATableOfTheChosenSizeAtTheCaret) {
    ASSERT_EQ(host.reload(u"<p>before</p><p>after</p>"_s), u"ok"_s);
    // The dialog is open while its frame element exists in the top document.
    const auto dialogOpen = [&] {
        return host.js(u"document.querySelector('.ke-dialog-frame') !== null"_s).toBool();
    };
    const auto rowCount = [&] {
        return host.js(u"document.querySelectorAll('#content1 table tr').length"_s).toInt();
    };

    // Escape closes the dialog without a table.
    host.click(u"#content1 p"_s);
    ASSERT_TRUE(host.select(u"before"_s, true));
    // The click returns true when it opens the dialog and false while one is already open.
    EXPECT_TRUE(host.js(u"KE.plugin['advtable'].click('content1')"_s).toBool());
    ASSERT_TRUE(dialogOpen());
    EXPECT_FALSE(host.js(u"KE.plugin['advtable'].click('content1')"_s).toBool()) << "opened twice";
    // Gives the dialog time to take focus before keys are sent to it.
    idle(800);
    QTest::keyClick(host.input(), Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !dialogOpen(); }));
    EXPECT_EQ(rowCount(), 0);

    // Rows and columns typed into the dialog, confirmed with Return; a size out of range keeps
    // the dialog open.
    ASSERT_TRUE(host.select(u"before"_s, true));
    ASSERT_TRUE(host.js(u"KE.plugin['advtable'].click('content1')"_s).toBool());
    idle(800);
    QTest::keyClicks(host.input(), u"0"_s);
    QTest::keyClick(host.input(), Qt::Key_Return);
    idle(500);
    // With the size out of range, Return leaves the dialog open and inserts no table.
    EXPECT_TRUE(dialogOpen());
    EXPECT_EQ(rowCount(), 0);
    // Ctrl+A selects the field so the typed digit replaces it: 2 rows, Tab to the next field, then
    // 4 columns. Two rows of four cells give 8 td elements.
    QTest::keyClick(host.input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(host.input(), u"2"_s);
    QTest::keyClick(host.input(), Qt::Key_Tab);
    QTest::keyClick(host.input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(host.input(), u"4"_s);
    QTest::keyClick(host.input(), Qt::Key_Return);
    EXPECT_TRUE(eventually([&] { return !dialogOpen(); }));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(host.js(u"document.querySelectorAll('#content1 table td').length"_s).toInt(), 8);
    const QString saved = host.saveNote();
    // The table lands at the caret, after the first paragraph and before the second.
    EXPECT_TRUE(saved.startsWith(u"<p>before</p><table"_s)) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(u"<p>after</p>"_s)) << saved.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Note content that renders

// Notes show pictures from files, the web, the program's own scheme and data: URLs. A qrc: page
// may not load file: URLs at all, so the program serves the page under a scheme allowed local
// access when notes hold local pictures; both ways show every other source.
TEST(NoteContent, ImagesFromEverySourceAndInlineStylesDisplay) {
    // One 24-pixel picture per source: red from a temporary file, green from the loopback server,
    // blue from the image scheme, and magenta as a data: URL.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"red.png"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngOf(Qt::red));
    }
    ImageServer server(pngOf(Qt::green));
    ASSERT_TRUE(server.isListening());
    const QString data =
        u"data:image/png;base64,"_s + QString::fromLatin1(pngOf(Qt::magenta).toBase64());

    struct Image {
        QString id, src;
        QColor colour;
    };
    const Image images[] = {
        {u"file"_s, QUrl::fromLocalFile(file).toString(), Qt::red},
        {u"http"_s, server.url(u"/green.png"_s), Qt::green},
        {u"custom"_s, QString::fromLatin1(kImageScheme) + u":/attach/1"_s, Qt::blue},
        {u"data"_s, data, Qt::magenta},
    };
    QString pictures;
    for (const Image& i : images)
        pictures += u"<img id=\"img-"_s + i.id + u"\" style=\"max-width:100%;\" src=\""_s + i.src +
                    u"\"  /> "_s;
    const QString note =
        u"<h2>Trip plan</h2>"
        u"<p>Some <b>bold</b>, <i>italic</i>, <u>underlined</u> and "
        u"<span style=\"color:#c00000;font-size:20px\">red</span> text, "
        u"<span style=\"background-color:rgb(255,240,0)\">highlighted</span>.</p>"
        u"<ul><li>first</li><li>second</li></ul>"
        u"<input type=\"checkbox\" checked=\"checked\"><span class=\"listcontent\">packed</span>"
        u"<br><input type=\"checkbox\"><span class=\"listcontent\">tickets</span>"
        u"<table border=\"1\" cellpadding=\"4\" style=\"border-collapse:collapse;width:100%;\">"
        u"<tbody><tr><td>day</td><td>place</td></tr><tr><td>1</td><td>coast</td></tr></tbody>"
        u"</table><p>"_s +
        pictures + u"</p>"_s;
    // Scans a 41 by 13 pixel box around the point for a clearly red pixel (red above 150, green
    // and blue below 80). Glyphs cover only part of the text's box, so the exact centre may miss
    // them.
    const auto hasRed = [](const QImage& shot, QPoint around) {
        for (int dx = -20; dx <= 20; ++dx) {
            for (int dy = -6; dy <= 6; ++dy) {
                const QColor c(shot.pixel(around + QPoint(dx, dy)));
                if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                    return true;
            }
        }
        return false;
    };
    for (const QUrl& page : {kEditorPage, kLocalEditorPage}) {
        SCOPED_TRACE(page.toString().toStdString());
        PageHost host;
        ASSERT_TRUE(host.load(page));
        ASSERT_EQ(host.reload(note), u"ok"_s);
        QList<Image> shown;
        for (const Image& i : images) {
            // The qrc: page cannot load file: pictures, so the file picture is checked only on the
            // local-access page.
            if (i.id == u"file"_s && page == kEditorPage)
                continue;
            SCOPED_TRACE(i.id.toStdString());
            const QString img = u"document.getElementById('img-"_s + i.id + u"')"_s;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // complete with a naturalWidth of 24 means the picture decoded, not only that
                    // the request finished.
                    return host.js(img + u".complete && "_s + img + u".naturalWidth === 24"_s)
                        .toBool();
                },
                5000));
            shown.append(i);
        }
        idle(300);
        // Painted, not only loaded: each picture's colour at its centre, the inline colour
        // around its text.
        const QImage shot = host.view.grab().toImage();
        for (const Image& i : shown) {
            SCOPED_TRACE(i.id.toStdString());
            // The pixel at each picture's centre must have exactly the colour that was encoded.
            EXPECT_EQ(QColor(shot.pixel(host.centreOf(u"#img-"_s + i.id))).name(), i.colour.name());
        }
        EXPECT_TRUE(hasRed(shot, host.centreOf(u"#content1 span[style*=\"color\"]"_s)))
            << "inline colour not painted";
        // Console errors are checked, and the screenshot saved, only for the local-access page.
        // The folder comes from a macro given at build time.
        if (page == kLocalEditorPage) {
            EXPECT_EQ(host.page->errors, QStringList{});
            const QString dirName = QStringLiteral(PENDRA_SCREENSHOT_DIR);
            QDir().mkpath(dirName);
            EXPECT_TRUE(shot.save(dirName + u"/editorpage-formatted.png"_s));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile notes

// Each payload would mark the page and call the native side if it ever ran.
const QString kPayload =
    u"(function(w){w.document.title='pwned';w.__pwned=true;try{new w.QWebChannel("
    u"w.qt.webChannelTransport,function(c){c.objects.NoteEditer.openAttachHandler_(666)})}"
    u"catch(e){}})(window.top)"_s;

// One hostile note: a name for the trace, its HTML, and a selector to click.
struct Hostile {
    const char* name;
    QString html;
    QString click; // element to click after loading, with the note read-only, or empty
};

// Nine notes, one for each way HTML can try to run script. Two of them need a click, and the tests
// run those with the note read-only.
std::vector<Hostile> hostileNotes() {
    const QString p = kPayload;
    return {
        {"script element", u"<p>a</p><script>"_s + p + u"</script>"_s, {}},
        {"img onerror", u"<img src=\"nothing-here.png\" onerror=\""_s + p + u"\">"_s, {}},
        {"svg onload",
         u"<svg onload=\""_s + p + u"\"><rect width=\"5\" height=\"5\"/></svg>"_s,
         {}},
        {"iframe srcdoc", u"<iframe srcdoc=\"<script>"_s + p + u"</script>\"></iframe>"_s, {}},
        {"iframe javascript src", u"<iframe src=\"javascript:"_s + p + u"\"></iframe>"_s, {}},
        {"details ontoggle", u"<details open ontoggle=\""_s + p + u"\">x</details>"_s, {}},
        {"autofocus onfocus", u"<input autofocus onfocus=\""_s + p + u"\">"_s, {}},
        {"javascript link clicked",
         u"<p><a id=\"go\" href=\"javascript:"_s + p + u"\">go</a></p>"_s, u"#go"_s},
        {"javascript form action clicked",
         u"<form><button id=\"go\" formaction=\"javascript:"_s + p + u"\">go</button></form>"_s,
         u"#go"_s},
    };
}

// A payload would leave one of four traces: __pwned defined, the title changed from the page's own
// "Note", a bridge call beyond initEditFinish, or navigation away from the editor page.
void expectNothingRan(PageHost& host) {
    EXPECT_EQ(host.js(u"typeof window.__pwned"_s).toString(), u"undefined"_s);
    EXPECT_EQ(host.page->title(), u"Note"_s);
    EXPECT_EQ(host.bridge.calls, QStringList{u"initEditFinish"_s});
    EXPECT_EQ(host.page->url(), kEditorPage);
}

TEST(HostileNotes, RunNoScriptAndNeverReachTheBridge) {
    PageHost host;
    ASSERT_TRUE(host.load(kEditorPage));
    for (const Hostile& h : hostileNotes()) {
        SCOPED_TRACE(h.name);
        ASSERT_EQ(host.reload(h.html), u"ok"_s);
        // Notes that need a click are made read-only first; the others stay editable.
        host.js(u"KE.readonly('content1',"_s + (h.click.isEmpty() ? u"false"_s : u"true"_s) +
                u")"_s);
        if (!h.click.isEmpty())
            host.click(h.click);
        idle(500);
        expectNothingRan(host);
        // The page still works after it.
        EXPECT_EQ(host.reload(u"<p>next</p>"_s), u"ok"_s);
        EXPECT_EQ(host.saveNote(), u"<p>next</p>"_s);
    }
}

// The same payloads in a page without our policy do run: the table above proves the policy, not
// a broken payload.
TEST(HostileNotes, ThePayloadsRunInAPageWithoutThePolicy) {
    // Each payload goes into a bare page with no policy, in its own host. Each must reach the
    // bridge with index 666 and set __pwned, which shows that the payload itself works.
    for (const Hostile& h : hostileNotes()) {
        SCOPED_TRACE(h.name);
        PageHost host;
        bool loaded = false;
        QObject::connect(host.page, &QWebEnginePage::loadFinished, host.page,
                         [&](bool) { loaded = true; });
        // The HTML is given a qrc: base URL so that the page can load qwebchannel.js from the
        // resources and reach the bridge.
        host.page->setHtml(u"<!DOCTYPE html><html><head><title>Note</title>"
                           u"<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script></head>"
                           u"<body>"_s +
                               h.html + u"</body></html>"_s,
                           QUrl(u"qrc:/editor/unprotected.html"_s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        if (!h.click.isEmpty())
            host.click(h.click);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return host.bridge.calls.contains(u"openAttachHandler_:666"_s); }, 3000));
        EXPECT_EQ(host.js(u"window.__pwned"_s).toBool(), true);
    }
}

// A note may frame our own pages (they pass the policy): a framed editor stays inert, and a
// framed table dialog cannot insert into the note, even while the real dialog is open.
TEST(HostileNotes, FramedCopiesOfOurPagesCannotActOnTheEditor) {
    PageHost host;
    ASSERT_TRUE(host.load(kEditorPage));
    // The note frames the editor, the window editor and the table page, which become frames 0 to 2
    // in that order.
    ASSERT_EQ(host.reload(u"<p>text</p><iframe src=\"qrc:/editor/editer.html\"></iframe>"
                          u"<iframe src=\"qrc:/editor/editer_window.html\"></iframe>"
                          u"<iframe src=\"qrc:/editor/advtable.html\"></iframe>"_s),
              u"ok"_s);
    const QString framesLoaded =
        u"[0, 1, 2].every(i => frames[i].document.readyState === 'complete' &&"
        u" frames[i].location.href.startsWith('qrc:/editor/'))"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.js(framesLoaded).toBool(); }, 5000));
    // The framed editor pages have no KE, so nothing in them can drive the editor.
    EXPECT_EQ(host.js(u"typeof frames[0].KE + typeof frames[1].KE"_s).toString(),
              u"undefinedundefined"_s);

    ASSERT_TRUE(host.select(u"text"_s, true));
    // Opens the real table dialog, which becomes frames[3].
    ASSERT_TRUE(host.js(u"KE.plugin['advtable'].click('content1')"_s).toBool());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return host.js(u"frames[3].document.readyState === 'complete'"_s).toBool(); }, 5000));
    // Submitting the framed copy's form while the real dialog is open must not insert a table.
    host.js(u"frames[2].document.getElementById('advtable-form').requestSubmit()"_s);
    idle(500);
    EXPECT_EQ(host.js(u"document.querySelectorAll('#content1 table').length"_s).toInt(), 0);
    // The real dialog still works.
    host.js(u"frames[3].document.getElementById('advtable-form').requestSubmit()"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return host.js(u"document.querySelectorAll('#content1 table').length"_s).toInt() == 1;
        },
        3000));
    expectNothingRan(host);
}

// Names in a note shadow document properties ("document.execCommand" becomes the image named so);
// the page must keep working on such a note.
TEST(HostileNotes, NamedElementsDoNotBreakTheEditor) {
    // The note names elements after document properties and the page's own globals, and the editor
    // must still format, report status, insert and reload.
    PageHost host;
    ASSERT_TRUE(host.load(kEditorPage));
    const QString note =
        uR"h(<img name="execCommand"><img name="getElementById"><img name="createRange">)h"
        uR"h(<img name="queryCommandState"><img name="body"><img name="KE"><img name="status">)h"
        uR"h(<form name="addEventListener"><input name="parentNode"><input name="nodeType">)h"
        uR"h(<p>some words</p></form>)h"_s;
    ASSERT_EQ(host.reload(note), u"ok"_s);
    // Checks that the note really shadows document.execCommand. If it no longer does, the test
    // would prove nothing and stops here.
    ASSERT_EQ(host.js(u"typeof document.execCommand"_s).toString(), u"object"_s)
        << "the note no longer shadows document properties; the test needs another name";
    ASSERT_TRUE(host.select(u"words"_s));
    host.js(u"KE.g['content1'].iframeDoc.execCommand('bold',false,true)"_s);
    EXPECT_TRUE(host.saveNote().contains(u"<b>words</b>"_s)) << host.saveNote().toStdString();
    EXPECT_EQ(host.status().size(), 11);
    EXPECT_EQ(host.status().value(2), u"true"_s);
    // This note has no check boxes, so 0 are set up.
    EXPECT_EQ(host.js(u"addCheckListEventHandler()"_s).toInt(), 0);
    host.js(u"KE.insertHtml('content1','<i>more</i>')"_s);
    EXPECT_TRUE(host.saveNote().contains(u"<i>more</i>"_s));
    EXPECT_EQ(host.reload(u"<p>clean</p>"_s), u"ok"_s);
    EXPECT_EQ(host.saveNote(), u"<p>clean</p>"_s);
}

} // namespace

int main(int argc, char** argv) {
    // Custom schemes must be registered before the QApplication and the web engine start. Both use
    // path syntax and are marked secure.
    QWebEngineUrlScheme images(kImageScheme);
    images.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    images.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(images);
    // A qrc: page may not show file: images; a scheme allowed local access may.
    QWebEngineUrlScheme pages(kLocalPageScheme);
    pages.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Only the page scheme may load local files, which is what lets kLocalEditorPage show file:
    // pictures.
    pages.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(pages);

    QApplication app(argc, argv);
    // Closing one test's view must not end the application while later tests still run.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "editorpage_test.moc"
