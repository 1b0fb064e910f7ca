/*
 * Writes notes with IOUtils' XML and HTML exports into temporary folders and reads the files back
 * with QXmlStreamReader. Every note comes from exportNote(), with fixed UTC times and a source URL
 * full of XML metacharacters, and contents range from broken HTML to 50,000 nested elements.
 * parseXml() reports the parse error and collects element text, while xmlDepth() measures nesting
 * and gathers character data. The tests cover well-formedness, exact output bytes, page naming,
 * links already present at the target paths and an export on a thread with a small stack.
 */
#include "store/ioutils.h"
#include "testenv.h"
#include "text/htmlnesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

// Parses a whole file as XML; returns the error text, empty when well-formed. Collects the text
// of the elements with the given name.
QString parseXml(const QString& path, const QString& collect = {}, QStringList* texts = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return u"cannot open "_s + path;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        xml.readNext();
        // readElementText reads up to the matching end tag, so the text of child elements is
        // folded into the collected one and nested elements of the same name are not collected on
        // their own.
        if (texts && xml.isStartElement() && xml.name() == collect)
            texts->append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    // The line number points at the failure in the test output.
    return xml.hasError() ? xml.errorString() + u" at line "_s + QString::number(xml.lineNumber())
                          : QString();
}

Note exportNote(const QString& title, const QString& content, const QString& tag = {}) {
    Note n;
    n.setTitle(title);
    n.setContent(content);
    n.setTag(tag);
    // The &, < and > in the source URL make every note need attribute escaping.
    n.setSourceurl(u"http://example.org/?a=1&b=<2>"_s);
    // Fixed UTC times give exact expected values: this one is written as 2012-05-01T08:30:00Z.
    n.setCreatetime(QDateTime(QDate(2012, 5, 1), QTime(8, 30), QTimeZone::utc()));
    n.setUpdatetime(QDateTime(QDate(2013, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    return n;
}

// Unclosed tags, entities XML does not define, an unknown element, a comment holding --, script
// text with < and &, a control character and a stray ]]> all have to come out well-formed.
const QString kUglyHtml =
    u"<p>unclosed <br> &nbsp;&copy; <b>bold</p><img src=x><unknown-tag x=1>t</unknown-tag>"
    "<!-- a -- comment --><script>if (a < b && c) {}</script>\x01]]>"_s;

TEST(Export, XmlIsWellFormedWhateverTheNoteHolds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.pdex"_s);
    const QList<Note> notes{
        exportNote(u"Fish & <chips> \"now\""_s, u"<p>a ]]> b</p>\x02"_s, u"a&b,<c>"_s),
        exportNote(u"Second"_s, kUglyHtml)};
    ASSERT_TRUE(IOUtils::exportNoteToXML(notes, path));
    QStringList titles, contents, created;
    // Only the first parse checks the error; the other two read the same file just to collect
    // text.
    EXPECT_EQ(parseXml(path, u"title"_s, &titles), QString());
    parseXml(path, u"content"_s, &contents);
    parseXml(path, u"created"_s, &created);
    EXPECT_EQ(titles, (QStringList{u"Fish & <chips> \"now\""_s, u"Second"_s}));
    // The ]]> inside the content comes back intact, while the trailing control character is not
    // part of the text read back.
    EXPECT_EQ(contents.first(), u"<p>a ]]> b</p>"_s) << "the CDATA split loses nothing";
    EXPECT_EQ(created.first(), u"2012-05-01T08:30:00Z"_s);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(
        text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><pd-export export-date=\""));
    EXPECT_TRUE(text.contains("\" version=\"ZaZava Mac 1.0.0\"><note><title>"));
    // The whole export is one line with no newline.
    EXPECT_FALSE(text.contains('\n'));

    // An empty list still gives a well-formed file with no note element.
    ASSERT_TRUE(IOUtils::exportNoteToXML({}, path));
    QStringList none;
    EXPECT_EQ(parseXml(path, u"note"_s, &none), QString());
    EXPECT_TRUE(none.isEmpty());
}

TEST(Export, HtmlPagesAreXhtmlWithSafeUniqueNamesAndAnIndex) {
    QTemporaryDir root;
    // The folder and its parent do not exist yet, so the export has to create them.
    const QString folder = root.filePath(u"deep/My Notes"_s);
    const QList<Note> notes{exportNote(u"T"_s, u"<p>first</p>"_s),
                            exportNote(u"T"_s, u"<p>second</p>"_s),
                            exportNote(u"index"_s, kUglyHtml), exportNote(u"../a/b"_s, u"x"_s),
                            exportNote(QString(), u"<p>empty title</p>"_s)};
    ASSERT_TRUE(IOUtils::exportNoteToHTML(notes, folder));
    QDir dir(folder);
    QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end());
    // A repeated title gets _1, and the note titled index moves to index_1 beside the index page.
    // Slashes become underscores, with one more added in front, and an empty title gives _. The
    // sort is byte order, so T precedes _ and _ precedes index.
    EXPECT_EQ(files, (QStringList{u"T.html"_s, u"T_1.html"_s, u"_.._a_b.html"_s, u"_.html"_s,
                                  u"index.html"_s, u"index_1.html"_s}));
    for (const QString& file : files)
        EXPECT_EQ(parseXml(dir.filePath(file)), QString()) << file.toStdString();

    QStringList links;
    parseXml(dir.filePath(u"index.html"_s), u"a"_s, &links);
    // Link texts follow note order, and the empty title gives an empty link.
    EXPECT_EQ(links, (QStringList{u"T"_s, u"T"_s, u"index"_s, u"../a/b"_s, u""_s}));
    QFile index(dir.filePath(u"index.html"_s));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray html = index.readAll();
    EXPECT_TRUE(html.contains("<a href=\"T_1.html\">T</a><br/>"));
    EXPECT_TRUE(html.contains("<title>Exported Notes Index</title>"));

    QStringList bodies;
    parseXml(dir.filePath(u"T_1.html"_s), u"body"_s, &bodies);
    // Each same-titled page holds its own note: T_1 has the second body.
    EXPECT_EQ(bodies, QStringList{u"second"_s});
    QFile page(dir.filePath(u"T.html"_s));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray t = page.readAll();
    EXPECT_TRUE(t.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE html PUBLIC "
        "\"-//W3C//DTD XHTML 1.0 Transitional//EN\""));
    EXPECT_TRUE(t.contains("<meta name=\"created\" content=\"2012-05-01T08:30:00Z\" />"));
    EXPECT_TRUE(t.contains("<meta name=\"exporter-version\" content=\"ZaZava Mac 1.0.0\" />"));
}

// The deepest element nesting of a well-formed file, or -1 when it is not well-formed.
int xmlDepth(const QString& path, QString* text = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader xml(&f);
    int depth = 0;
    int deepest = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            deepest = std::max(deepest, ++depth);
        else if (xml.isEndElement())
            --depth;
        else if (text && xml.isCharacters())
            *text += xml.text();
    }
    return xml.hasError() ? -1 : deepest;
}

TEST(Export, PagesAreWellFormedWhateverTheAttributeAndCommentNames) {
    QTemporaryDir dir;
    // Attribute names that are not valid XML names, the reserved xml and xmlns prefixes,
    // undeclared prefixes, non-ASCII names and comments with runs of hyphens all go into one page.
    const QString html =
        u"<p xml:lang=\"en\" xml:=\"1\" xml:a:b=\"2\" xml:1x=\"3\" xml:\"q=\"4\" "
        "xmlns=\"http://www.w3.org/XML/1998/namespace\" xmlns:f=\"\" f:g=\"5\" \u00aa=\"6\" "
        "\u00c4=\"7\" \u00e4=\"8\" 1a=\"9\" a<b=\"10\" \u00b7x=\"11\" data-ok=\"kept\">text</p>"
        "<svg viewBox=\"0 0 1 1\"><a xlink:href=\"#x\">svg</a></svg>"
        "<x:y z=\"1\">prefixed</x:y><x\u00aa>odd</x\u00aa>"
        "<!-- a --- b ----><!-- - -->"_s;
    ASSERT_TRUE(IOUtils::exportNoteToHTML({exportNote(u"A"_s, html)}, dir.path()));
    const QString page = dir.filePath(u"A.html"_s);
    EXPECT_EQ(parseXml(page), QString());
    QString text;
    EXPECT_GT(xmlDepth(page, &text), 0);
    // All text comes through in order, whatever happens to the names around it.
    EXPECT_TRUE(text.contains(u"textsvgprefixedodd"_s)) << text.toStdString();
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A valid xml:lang and a plain data- attribute are kept as written.
    EXPECT_TRUE(bytes.contains("<p xml:lang=\"en\""));
    EXPECT_TRUE(bytes.contains("data-ok=\"kept\""));
}

TEST(Export, LinksPlantedInTheFolderAreReplacedNotFollowed) {
    QTemporaryDir root;
    const QString outside = root.filePath(u"outside"_s);
    const QString folder = root.filePath(u"export"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString victim = outside + u"/victim.txt"_s;
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // A link to an existing file, and dangling links where the pages would go.
    ASSERT_TRUE(QFile::link(victim, folder + u"/index.html"_s));
    ASSERT_TRUE(QFile::link(outside + u"/made.html"_s, folder + u"/Title.html"_s));
    ASSERT_TRUE(QFile::link(outside + u"/made1.html"_s, folder + u"/Title_1.html"_s));
    // The XML export's target is also a link, to the same existing file.
    ASSERT_TRUE(QFile::link(victim, root.filePath(u"notes.xml"_s)));

    ASSERT_TRUE(IOUtils::exportNoteToHTML({exportNote(u"Title"_s, u"<p>page</p>"_s)}, folder));
    ASSERT_TRUE(
        IOUtils::exportNoteToXML({exportNote(u"Title"_s, u"x"_s)}, root.filePath(u"notes.xml"_s)));

    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The linked file keeps its contents and nothing new appears beside it, so no write went
    // through a link.
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{u"victim.txt"_s});
    // The index and the XML file are now regular files where the links were.
    EXPECT_FALSE(QFileInfo(folder + u"/index.html"_s).isSymLink());
    EXPECT_FALSE(QFileInfo(root.filePath(u"notes.xml"_s)).isSymLink());
    EXPECT_EQ(parseXml(root.filePath(u"notes.xml"_s)), QString());
    QStringList links;
    EXPECT_EQ(parseXml(folder + u"/index.html"_s), QString());
    // Title.html and Title_1.html are taken by links, so the page lands at Title_2.html and the
    // index points there.
    const QString page = folder + u"/Title_2.html"_s;
    EXPECT_FALSE(QFileInfo(page).isSymLink());
    EXPECT_EQ(parseXml(page), QString()) << "the page goes to the first free name";
    QFile index(folder + u"/index.html"_s);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_TRUE(index.readAll().contains("href=\"Title_2.html\""));
}

// Hostile nesting: the parser sees it bounded and the writer walks it without recursion, so the
// export of 50,000 nested elements runs on a thread with a small stack.
TEST(Export, DeepNestingIsBoundedAndNeedsLittleStack) {
    QTemporaryDir dir;
    QString html;
    for (int i = 0; i < 50000; ++i)
        html += u"<div>"_s;
    html += u"bottom"_s;
    bool ok = false;
    QThread* thread = QThread::create(
        [&] { ok = IOUtils::exportNoteToHTML({exportNote(u"Deep"_s, html)}, dir.path()); });
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(300000)));
    delete thread;
    ASSERT_TRUE(ok);
    QString text;
    const int depth = xmlDepth(dir.filePath(u"Deep.html"_s), &text);
    EXPECT_GT(depth, 100);
    EXPECT_LE(depth, HtmlNesting::kMaxDepth + 3); // html, body and the nested divs
    EXPECT_TRUE(text.endsWith(u"bottom"_s)) << "nothing of the content is lost";
    // The first kMaxDepth opening tags stay elements. Each later one is written as escaped text,
    // which the reader returns as a literal <div>.
    EXPECT_EQ(text.count(u"<div>"_s), 50000 - HtmlNesting::kMaxDepth)
        << "the tags past the bound are kept as text";
}

} // namespace
