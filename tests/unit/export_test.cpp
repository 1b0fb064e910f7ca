#include "store/ioutils.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
        if (texts && xml.isStartElement() && xml.name() == collect)
            texts->append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return xml.hasError() ? xml.errorString() + u" at line "_s + QString::number(xml.lineNumber())
                          : QString();
}

Note exportNote(const QString& title, const QString& content, const QString& tag = {}) {
    Note n;
    n.setTitle(title);
    n.setContent(content);
    n.setTag(tag);
    n.setSourceurl(u"http://example.org/?a=1&b=<2>"_s);
    n.setCreatetime(QDateTime(QDate(2012, 5, 1), QTime(8, 30), QTimeZone::utc()));
    n.setUpdatetime(QDateTime(QDate(2013, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    return n;
}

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
    EXPECT_EQ(parseXml(path, u"title"_s, &titles), QString());
    parseXml(path, u"content"_s, &contents);
    parseXml(path, u"created"_s, &created);
    EXPECT_EQ(titles, (QStringList{u"Fish & <chips> \"now\""_s, u"Second"_s}));
    EXPECT_EQ(contents.first(), u"<p>a ]]> b</p>"_s) << "the CDATA split loses nothing";
    EXPECT_EQ(created.first(), u"2012-05-01T08:30:00Z"_s);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(
        text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><pd-export export-date=\""));
    EXPECT_TRUE(text.contains("\" version=\"ZaZava Mac 1.0.0\"><note><title>"));
    EXPECT_FALSE(text.contains('\n'));

    ASSERT_TRUE(IOUtils::exportNoteToXML({}, path));
    QStringList none;
    EXPECT_EQ(parseXml(path, u"note"_s, &none), QString());
    EXPECT_TRUE(none.isEmpty());
}

TEST(Export, HtmlPagesAreXhtmlWithSafeUniqueNamesAndAnIndex) {
    QTemporaryDir root;
    const QString folder = root.filePath(u"deep/My Notes"_s);
    const QList<Note> notes{exportNote(u"T"_s, u"<p>first</p>"_s),
                            exportNote(u"T"_s, u"<p>second</p>"_s),
                            exportNote(u"index"_s, kUglyHtml), exportNote(u"../a/b"_s, u"x"_s),
                            exportNote(QString(), u"<p>empty title</p>"_s)};
    ASSERT_TRUE(IOUtils::exportNoteToHTML(notes, folder));
    QDir dir(folder);
    QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (QStringList{u"T.html"_s, u"T_1.html"_s, u"_.._a_b.html"_s, u"_.html"_s,
                                  u"index.html"_s, u"index_1.html"_s}));
    for (const QString& file : files)
        EXPECT_EQ(parseXml(dir.filePath(file)), QString()) << file.toStdString();

    QStringList links;
    parseXml(dir.filePath(u"index.html"_s), u"a"_s, &links);
    EXPECT_EQ(links, (QStringList{u"T"_s, u"T"_s, u"index"_s, u"../a/b"_s, u""_s}));
    QFile index(dir.filePath(u"index.html"_s));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray html = index.readAll();
    EXPECT_TRUE(html.contains("<a href=\"T_1.html\">T</a><br/>"));
    EXPECT_TRUE(html.contains("<title>Exported Notes Index</title>"));

    QStringList bodies;
    parseXml(dir.filePath(u"T_1.html"_s), u"body"_s, &bodies);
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

} // namespace
