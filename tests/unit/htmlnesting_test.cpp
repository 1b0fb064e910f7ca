#include "text/htmlnesting.h"

#include <QString>
#include <gtest/gtest.h>
#include <gumbo.h>
#include <vector>

using namespace pendra;

namespace {

// The deepest element nesting the parser builds for the HTML, parsed the way the export does.
int parsedDepth(const QByteArray& html) {
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, html.constData(), size_t(html.size()));
    int deepest = 0;
    std::vector<std::pair<const GumboNode*, int>> todo{{out->root, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        deepest = std::max(deepest, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            todo.push_back({static_cast<const GumboNode*>(children.data[i]), depth + 1});
    }
    gumbo_destroy_output(&options, out);
    return deepest;
}

QByteArray repeated(const char* unit, int times, const char* tail = "x") {
    QByteArray html;
    for (int i = 0; i < times; ++i)
        html += QByteArray(unit).replace("%d", QByteArray::number(i));
    return html + tail;
}

struct Hostile {
    const char* unit; // repeated; "%d" becomes the repetition's number
    const char* tail;
};

void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.unit;
}

class HostileNesting : public ::testing::TestWithParam<Hostile> {};

// Each pattern nests thousands of levels deep in the parser without the bound: plain nesting,
// elements the parser reopens, misnested and foster-parented elements, and end tags hidden from
// the parser in comments, attribute values, raw text and CDATA sections.
TEST_P(HostileNesting, ParserDepthStaysWithinTwiceTheBound) {
    const QByteArray html = repeated(GetParam().unit, 2500, GetParam().tail);
    ASSERT_GT(parsedDepth(html), 2 * HtmlNesting::kMaxDepth) << "the pattern nests unbounded";
    // A table's implied row group and row make twice the bound, plus one.
    EXPECT_LE(parsedDepth(HtmlNesting::bounded(html)), 2 * HtmlNesting::kMaxDepth + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, HostileNesting,
    ::testing::Values(Hostile{"<div>", "x"}, Hostile{"<span>", "x"}, Hostile{"<b>", "x"},
                      Hostile{"<div><b class=c%d></div>", "x"},
                      Hostile{"<p><b class=c%d></p>", "x"}, Hostile{"<b><div></b>", "x"},
                      Hostile{"<span><div></span>", "x"}, Hostile{"<table><td>", "x"},
                      Hostile{"<table><tr><td><table>", "x"}, Hostile{"<b id=%d><object></b>", "x"},
                      Hostile{"<form><div></form>", "x"}, Hostile{"<div><!--</div>-->", "x"},
                      Hostile{"<div><a title='</div>'>", "x"},
                      Hostile{"<div><script></div></script>", "x"},
                      Hostile{"<div><textarea></div></textarea>", "x"},
                      Hostile{"<svg><style><![CDATA[</style>]]>", "x"},
                      Hostile{"<svg><style><i>", "x"}, Hostile{"<div><svg></div><g/>", "x"},
                      Hostile{"<math><mi><div>", "x"}, Hostile{"<ul><li><ul>", "x"},
                      Hostile{"<svg><![CDATA[></svg>]]>", "x"}, Hostile{"<noscript><div>", "x"},
                      Hostile{"<div></ div>", "x"}, Hostile{"<table><caption><div>", "x"},
                      // found by random search
                      Hostile{"<svg><br>", "x"}, Hostile{"<caption><table>", "x"},
                      Hostile{"<tr></ul></td><object>", "x"},
                      Hostile{"<dd></style><math><object></p><dd>", "x"},
                      Hostile{"</colgroup></center><svg/></table><tbody><dl><math></b>", "x"}));

// Markup that only looks deep in a naive count, because the parser closes elements itself, is
// left as it is.
TEST(HtmlNesting, OrdinaryMarkupIsUnchanged) {
    const QByteArray cases[] = {
        repeated("<p>paragraph ", 3000),
        "<ul>" + repeated("<li>item ", 3000) + "</ul>",
        "<dl>" + repeated("<dt>term<dd>description ", 3000) + "</dl>",
        "<table>" + repeated("<tr><td>a<td>b", 3000) + "</table>",
        repeated("<table><tr><td>cell</table>", 3000),
        repeated("<b>bold</b> <i><u>both</u></i> <a href='#'>link</a><br><img src=x> ", 3000),
        repeated("<div><span>text</span></div><p>one<p>two</p>", 3000),
        repeated("<select><option>a<option>b</select>", 3000),
        repeated("<svg viewBox='0 0 1 1'><path d='M0'/><g><circle/></g></svg>", 3000),
        repeated("<p>a<!-- comment <div> --><!--[if mso]><xml><w:x></w:x></xml><![endif]-->", 3000),
        repeated("<style>p { color: red }</style><title>t</title><script>f()</script>", 3000),
        repeated("<div title='<b>'>x</div><form><input></form>", 3000),
        "<div>" + repeated("<div>", HtmlNesting::kMaxDepth - 2) + "deep enough",
    };
    for (const QByteArray& html : cases)
        EXPECT_EQ(HtmlNesting::bounded(html), html) << html.left(80).toStdString();
}

TEST(HtmlNesting, TagsPastTheBoundBecomeTextAndNothingIsLost) {
    const QByteArray html = repeated("<div title='a<b'>", 1000, "bottom");
    const QByteArray bounded = HtmlNesting::bounded(html);
    EXPECT_EQ(parsedDepth(bounded), HtmlNesting::kMaxDepth); // below the fragment's root
    EXPECT_EQ(bounded.count("&lt;div title='a&lt;b'>"), 1000 - HtmlNesting::kMaxDepth);
    EXPECT_EQ(QByteArray(bounded).replace("&lt;", "<"), html);
    EXPECT_TRUE(bounded.endsWith("bottom"));
}

} // namespace
