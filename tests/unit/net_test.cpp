/*
 * Checks how the form-data request builds its body and content type, how the line-broken Base64
 * helper splits its output, and the shape of the default user agent string. The form tests fill an
 * ASIFormDataRequest with text values and file data, then compare formBody() and formContentType()
 * with exact bytes and strings. The Base64 test splits the output on CRLF, checks each line's
 * length and decodes the joined text back to its input. The user agent test only matches a
 * pattern, so it holds on any kernel version.
 */
#include "net/asiformdatarequest.h"
#include "net/base64lines.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

TEST(FormBody, MultipartPutsTextFieldsBeforeFilesByteForByte) {
    ASIFormDataRequest r(QUrl(u"http://127.0.0.1/upload"_s));
    r.setPostFormat(ASIMultipartFormDataPostFormat);
    // The file part is added first on purpose: text fields still come first.
    r.addData(QByteArray("\x00\x01bin", 5), u"a b.png"_s, u"text/plain"_s, u"file"_s);
    r.addPostValue(u"{\"noteId\":\"n1\"}"_s, u"attachment"_s);
    r.addPostValue(u"值"_s, u"second"_s);
    // An empty content type is sent as application/octet-stream, as the last expected part shows.
    r.addData("xyz", u"c.txt"_s, QString(), u"more"_s);

    // Each part opens with CRLF, the fixed boundary and CRLF, except the first, which has no
    // leading CRLF. The value 值 goes out as its UTF-8 bytes, and the body ends with the boundary
    // followed by two dashes.
    const QByteArray expected =
        "--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"attachment\"\r\n\r\n"
        "{\"noteId\":\"n1\"}"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"second\"\r\n\r\n"
        "\xe5\x80\xbc"
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a b.png\"\r\n"
        "Content-Type: text/plain\r\n\r\n" +
        QByteArray("\x00\x01bin", 5) +
        "\r\n--0xKhTmLbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"more\"; filename=\"c.txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"
        "xyz"
        "\r\n--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(r.formBody(), expected);
    EXPECT_EQ(r.formContentType(),
              u"multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY"_s);
}

TEST(FormBody, UrlEncodedByDefaultAndMultipartOnceAFileIsAdded) {
    ASIFormDataRequest r(QUrl(u"http://127.0.0.1/form"_s));
    r.addPostValue(u"a b&c"_s, u"name"_s);
    r.addPostValue(u"é"_s, u"k"_s);
    // The space becomes %20 and & becomes %26, so neither can split a pair; é is percent-encoded
    // as its two UTF-8 bytes.
    EXPECT_EQ(r.formBody(), QByteArray("name=a%20b%26c&k=%C3%A9"));
    EXPECT_EQ(r.formContentType(), u"application/x-www-form-urlencoded; charset=utf-8"_s);
    // Adding file data switches the format, so the same request now reports a multipart type.
    r.addData("x", u"f"_s, u"text/plain"_s, u"file"_s);
    EXPECT_TRUE(r.formContentType().startsWith(u"multipart/form-data"_s));
}

TEST(Base64Lines, BreaksAfterEvery64OutputCharacters) {
    // Base64 turns every 3 bytes into 4 characters. 48 bytes give exactly 64 and fit one line, 49
    // give 68 and need a second, 96 give 128 on two full lines, and 97 give 132 on three. 0 gives
    // an empty string, which split() still counts as one line.
    struct Case {
        int inputBytes;
        int lines;
    } cases[] = {{0, 1}, {47, 1}, {48, 1}, {49, 2}, {96, 2}, {97, 3}};
    for (const Case& c : cases) {
        const QByteArray in(c.inputBytes, 'a');
        const QString out = base64WithLineBreaks(in);
        const QStringList lines = out.split(u"\r\n"_s);
        EXPECT_EQ(lines.size(), c.lines) << c.inputBytes;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64);
        // No line break follows the last line.
        EXPECT_FALSE(out.endsWith(u'\n'));
        QString joined = out;
        EXPECT_EQ(QByteArray::fromBase64(joined.remove(u"\r\n"_s).toLatin1()), in);
    }
    // Output shorter than 64 characters stays on one line with no CRLF at all.
    EXPECT_EQ(base64WithLineBreaks("secret"), u"c2VjcmV0"_s);
}

TEST(UserAgent, NamesProgramVersionPlatformKernelAndLocale) {
    // Program name and version, an optional rv: token, then the X11 Linux platform with a
    // three-part kernel version and one final token, all inside parentheses.
    static const QRegularExpression format(
        u"^\\S+ \\S+( rv:\\S+)? \\(X11; Linux \\d+\\.\\d+\\.\\d+; \\S+\\)$"_s);
    const QString ua = ASIHTTPRequest::defaultUserAgentString();
    EXPECT_TRUE(format.match(ua).hasMatch()) << ua.toStdString();
}

} // namespace
