#include "text/htmlentities.h"
#include "text/htmltext.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace pendra;
using namespace Qt::StringLiterals;

namespace {

struct Case {
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.input.toStdString();
}

class PlainTextConversion : public ::testing::TestWithParam<Case> {};

TEST_P(PlainTextConversion, ConvertsAsSpecified) {
    EXPECT_EQ(HtmlText::stringByConvertingHTMLToPlainText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PlainTextConversion,
    ::testing::Values(
        Case{u"<p>Hello</p><p>World</p>"_s, u"Hello World "_s}, Case{u"a<b>b</b>c"_s, u"abc"_s},
        Case{u"a<br/>b"_s, u"ab"_s}, Case{u"  text  "_s, u"text"_s}, Case{u"a \n\t b"_s, u"a b"_s},
        // single and repeated spaces between words, at tags and at the end
        Case{u"one two  three four "_s, u"one two three four"_s},
        Case{u" lead <i>x</i> y z"_s, u"lead x y z"_s}, Case{u"a b<p>c d</p> e"_s, u"a bc d  e"_s},
        Case{u"x<!-- note -->y"_s, u"xy"_s}, Case{u"x<!-- open"_s, u"x"_s},
        Case{u"&lt;tag&gt;"_s, u"<tag>"_s}, Case{QString(), QString()},
        Case{u"<p>Hello</p>"_s, u"Hello "_s},
        // inline closing tags are matched case-insensitively
        Case{u"a<SPAN>b</SPAN>c</Strong>d"_s, u"abcd"_s},
        // a closing tag without letters separates words
        Case{u"a</>b"_s, u"a b"_s},
        // a leading closing tag adds no space to empty output
        Case{u"</div>x"_s, u"x"_s},
        // references are decoded after folding, so &nbsp; runs survive
        Case{u"a&nbsp;&nbsp;b"_s, u"a\u00a0\u00a0b"_s},
        // CJK text and line separators
        Case{u"<p>中文\u2028笔记</p>"_s, u"中文 笔记 "_s},
        // malformed input stops at the end of the text
        Case{u"a<"_s, u"a"_s}, Case{u"a</p"_s, u"a"_s}, Case{u"a</"_s, u"a"_s},
        Case{u"<"_s, QString()}, Case{u"&"_s, u"&"_s}, Case{u"x&#99999999;"_s, u"x&#99999999;"_s}));

class EntityDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(EntityDecoding, DecodesWellFormedReferencesOnly) {
    EXPECT_EQ(HtmlText::stringByDecodingHTMLEntities(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EntityDecoding,
    ::testing::Values(Case{u"&#65;&#x42;"_s, u"AB"_s}, Case{u"&#0;"_s, u"&#0;"_s},
                      Case{u"&#65535;"_s, u"&#65535;"_s}, Case{u"&#65534;"_s, u"\ufffe"_s},
                      Case{u"&bogus;"_s, u"&bogus;"_s}, Case{u"&AMP;"_s, u"&AMP;"_s},
                      Case{u"&amp;lt;"_s, u"&lt;"_s}, Case{u"&apos;"_s, u"'"_s},
                      Case{u"&thetasym;"_s, u"\u03d1"_s}, Case{u"&#X4a;"_s, u"J"_s},
                      // length bounds: "&#1;" has 4 characters, "&#00000065;" has 11
                      Case{u"&#1;"_s, u"\u0001"_s}, Case{u"&#00000065;"_s, u"&#00000065;"_s},
                      Case{u"&;"_s, u"&;"_s}, Case{u"&#x;"_s, u"&#x;"_s},
                      Case{u"&#6a;"_s, u"&#6a;"_s}, Case{u"&#-65;"_s, u"&#-65;"_s},
                      // the semicolon must come before the next ampersand
                      Case{u"&amp &lt;"_s, u"&amp <"_s}, Case{u"a & b;"_s, u"a & b;"_s},
                      Case{u"no references"_s, u"no references"_s},
                      Case{u"&lang;&rang;"_s, u"\u2329\u232a"_s}, Case{u"&"_s, u"&"_s}));

// No reference may leave half of a surrogate pair in the text: those, and values past the last
// code point, read as U+FFFD; the values next to them decode or stay as before.
INSTANTIATE_TEST_SUITE_P(
    NoLoneSurrogates, EntityDecoding,
    ::testing::Values(Case{u"&#55296;"_s, u"\ufffd"_s}, Case{u"&#xD800;"_s, u"\ufffd"_s},
                      Case{u"&#xdbff;&#xDC00;"_s, u"\ufffd\ufffd"_s},
                      Case{u"a&#57343;b"_s, u"a\ufffdb"_s}, Case{u"&#xDFFF;"_s, u"\ufffd"_s},
                      Case{u"&#55295;"_s, u"\ud7ff"_s}, Case{u"&#xE000;"_s, u"\ue000"_s},
                      Case{u"&#1114112;"_s, u"\ufffd"_s}, Case{u"&#x110000;"_s, u"\ufffd"_s},
                      Case{u"&#xFFFFFF;"_s, u"\ufffd"_s}, Case{u"&#9999999;"_s, u"\ufffd"_s},
                      // code points that need two code units still stay as written
                      Case{u"&#x10FFFF;"_s, u"&#x10FFFF;"_s}, Case{u"&#65536;"_s, u"&#65536;"_s}));

TEST(EntityDecoding, ConvertedTextHoldsNoLoneSurrogate) {
    const QString text =
        HtmlText::stringByConvertingHTMLToPlainText(u"<p>x&#xD83D;&#56832;y&#1114112;</p>"_s);
    EXPECT_EQ(text, u"x\ufffd\ufffdy\ufffd "_s);
    for (QChar c : text)
        EXPECT_FALSE(c.isSurrogate());
}

TEST(HtmlEntities, TableHoldsHtml401NamesPlusApos) {
    const auto table = htmlEntities();
    EXPECT_EQ(table.size(), 253u);
    QSet<QString> names;
    for (const HtmlEntity& e : table) {
        const QString ref = QString::fromUtf16(e.reference);
        EXPECT_TRUE(ref.startsWith(u'&') && ref.endsWith(u';')) << ref.toStdString();
        EXPECT_GE(ref.size(), 4);
        EXPECT_LE(ref.size(), 10);
        names.insert(ref);
    }
    EXPECT_EQ(names.size(), 253);
    for (const QString& name : {u"&apos;"_s, u"&nbsp;"_s, u"&euro;"_s, u"&yuml;"_s, u"&diams;"_s})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
}

TEST(Abstracts, CutsHtmlAt999CharactersFromLength1000) {
    const QString body999 = QString(998, u'a') + u'b';
    EXPECT_EQ(HtmlText::abstractForContent(body999), body999);
    const QString body1000 = QString(999, u'a') + u'b';
    EXPECT_EQ(HtmlText::abstractForContent(body1000), QString(999, u'a'));
    // the cut happens in the HTML: a tag cut in half is swallowed, not shown
    const QString tagAtCut = QString(997, u'x') + u"<p>"_s;
    EXPECT_EQ(HtmlText::abstractForContent(tagAtCut), QString(997, u'x'));
}

} // namespace
