#include "htmlnesting.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pendra {

namespace {

using Names = std::unordered_set<std::string_view>;

// Elements without content: never open.
const Names kVoid = {"area",  "base",  "basefont", "bgsound", "br",    "col",    "embed",
                     "frame", "hr",    "image",    "img",     "input", "keygen", "link",
                     "meta",  "param", "source",   "track",   "wbr"};
// Merged into the existing root elements or ignored inside a body.
const Names kNeverOpened = {"html", "head", "body", "frameset"};
// Reopened by the parser after they were closed implicitly, until their end tag.
const Names kFormatting = {"a",    "b", "big",   "code",   "em",     "font", "i",
                           "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// Their content is text for an HTML parser, but markup inside foreign (SVG, MathML) content.
const Names kRawText = {"script",  "style",    "xmp",      "iframe",
                        "noembed", "noframes", "textarea", "title"};
// Elements an end tag closes on its way to its own element, as the parser does, besides the
// formatting elements (which stay counted, as the parser may reopen them).
const Names kNone = {};
const Names kParagraph = {"p"};
const Names kInList = {"li", "p"};
const Names kInDefinitionList = {"dd", "dt", "p"};
const Names kInListItem = {"p", "div", "address"};
const Names kInSelect = {"option", "optgroup"};
// Start tags that close an open p first.
const Names kClosesP = {
    "address", "article", "aside",    "blockquote", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",      "ol",         "p",      "section", "summary", "ul",
    "h1",      "h2",      "h3",       "h4",         "h5",     "h6",      "pre",     "listing",
    "form",    "li",      "dd",       "dt",         "hr",     "xmp"};
// Blocks whose end tag also closes a paragraph left open inside them.
const Names kBlocks = {"address", "article", "aside",    "blockquote", "button",   "center",
                       "details", "dialog",  "dir",      "div",        "fieldset", "figcaption",
                       "figure",  "footer",  "header",   "hgroup",     "listing",  "main",
                       "menu",    "nav",     "pre",      "section",    "summary",  "h1",
                       "h2",      "h3",      "h4",       "h5",         "h6",       "object",
                       "applet",  "marquee", "template", "caption"};
const Names kRowGroups = {"tbody", "thead", "tfoot"};
const Names kCells = {"td", "th"};
const Names kDefinitions = {"dd", "dt"};
const Names kTableHeads = {"caption", "colgroup"};
// Elements of SVG and MathML that hold HTML.
const Names kIntegrationPoints = {"foreignobject", "desc",          "title", "mi", "mo", "mn", "ms",
                                  "mtext",         "annotation-xml"};
// Start tags that take the parser out of SVG or MathML (in some versions).
const Names kBreakout = {
    "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
    "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
    "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
    "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
    "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool startsWithNoCase(std::string_view text, qsizetype at, std::string_view prefix) {
    if (at < 0 || size_t(at) + prefix.size() > text.size())
        return false;
    for (size_t k = 0; k < prefix.size(); ++k) {
        char c = text[size_t(at) + k];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[k])
            return false;
    }
    return true;
}

struct Tag {
    std::string name;   // ASCII lower case
    qsizetype end = -1; // just after its ">"; -1 when the text ends inside the tag
    bool selfClosing = false;
};

class Model {
public:
    Model(const QByteArray& html, int limit)
        : m_text(html.constData(), size_t(html.size()))
        , m_in(html)
        , m_limit(limit) {}

    QByteArray run();

private:
    struct State {
        std::vector<std::string> open;     // elements the parser may have open, innermost last
        std::vector<std::string> reopened; // formatting elements it closed and may reopen
    };

    int depth() const { return int(m_state.open.size() + m_state.reopened.size()) + m_unclosed; }
    qsizetype find(char c, qsizetype from) const;
    qsizetype afterNext(char c, qsizetype from) const;
    Tag readTag(qsizetype nameStart) const;
    qsizetype commentEnd(qsizetype lt) const;

    int foreignRoot() const;
    bool startTag(const Tag& tag, qsizetype lt);
    void impliedEnds(const std::string& name);
    void endTag(const std::string& name);
    template <typename IsTarget> bool closeIf(IsTarget isTarget, const Names& passing);
    bool close(std::string_view target, const Names& passing);
    bool close(const Names& targets, const Names& passing);
    void closeCell();
    void writeAsText(qsizetype from, qsizetype to);
    void countEveryTagFrom(qsizetype from);

    std::string_view m_text;
    const QByteArray& m_in;
    int m_limit;
    State m_state;
    int m_unclosed = 0; // elements assumed open for good where text and markup cannot be told apart
    bool m_foreignInDoubt = false; // the parser may have left SVG or MathML the model still has
    QByteArray m_out;
    qsizetype m_copied = 0;
};

qsizetype Model::find(char c, qsizetype from) const {
    const size_t at = m_text.find(c, size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

qsizetype Model::afterNext(char c, qsizetype from) const {
    const qsizetype at = find(c, from);
    return at < 0 ? qsizetype(m_text.size()) : at + 1;
}

// The tokenizer's tag states: the name, then attributes with quoted or unquoted values, up to the
// first ">" outside a quoted value.
Tag Model::readTag(qsizetype i) const {
    const qsizetype n = qsizetype(m_text.size());
    Tag tag;
    const qsizetype nameStart = i;
    while (i < n && !isSpace(m_text[size_t(i)]) && m_text[size_t(i)] != '/' &&
           m_text[size_t(i)] != '>')
        ++i;
    tag.name.assign(m_text.substr(size_t(nameStart), size_t(i - nameStart)));
    for (char& c : tag.name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    enum {
        BeforeName,
        Name,
        AfterName,
        BeforeValue,
        Unquoted,
        AfterValue,
        SelfClosing
    } state = BeforeName;
    while (i < n) {
        const char c = m_text[size_t(i)];
        if (c == '>' && state != SelfClosing) {
            tag.end = i + 1;
            return tag;
        }
        switch (state) {
        case BeforeName:
            state = isSpace(c) ? BeforeName : c == '/' ? SelfClosing : Name;
            ++i;
            break;
        case Name:
            state = isSpace(c) ? AfterName : c == '/' ? SelfClosing : c == '=' ? BeforeValue : Name;
            ++i;
            break;
        case AfterName:
            state = isSpace(c) ? AfterName : c == '/' ? SelfClosing : c == '=' ? BeforeValue : Name;
            ++i;
            break;
        case BeforeValue:
            if (c == '"' || c == '\'') {
                const qsizetype close = find(c, i + 1);
                if (close < 0)
                    return tag;
                i = close + 1;
                state = AfterValue;
            } else {
                state = isSpace(c) ? BeforeValue : Unquoted;
                ++i;
            }
            break;
        case Unquoted:
            state = isSpace(c) ? BeforeName : Unquoted;
            ++i;
            break;
        case AfterValue:
            if (isSpace(c) || c == '/') {
                state = c == '/' ? SelfClosing : BeforeName;
                ++i;
            } else {
                state = BeforeName; // read again as the start of a name
            }
            break;
        case SelfClosing:
            if (c == '>') {
                tag.end = i + 1;
                tag.selfClosing = true;
                return tag;
            }
            state = BeforeName; // read again
            break;
        }
    }
    return tag;
}

// The end of a comment opened at lt ("<!--"): "<!-->", "<!--->", or the first "-->" or "--!>".
qsizetype Model::commentEnd(qsizetype lt) const {
    const qsizetype n = qsizetype(m_text.size());
    const qsizetype body = lt + 4;
    if (body < n && m_text[size_t(body)] == '>')
        return body + 1;
    if (body + 1 < n && m_text[size_t(body)] == '-' && m_text[size_t(body + 1)] == '>')
        return body + 2;
    const size_t close = m_text.find("-->", size_t(body));
    const size_t bang = m_text.find("--!>", size_t(body));
    const size_t end = std::min(close == std::string_view::npos ? m_text.size() : close + 3,
                                bang == std::string_view::npos ? m_text.size() : bang + 4);
    return qsizetype(std::min(end, m_text.size()));
}

void Model::writeAsText(qsizetype from, qsizetype to) {
    m_out.append(m_in.constData() + m_copied, from - m_copied);
    for (qsizetype k = from; k < to; ++k) {
        if (m_in[k] == '<')
            m_out.append("&lt;");
        else
            m_out.append(m_in[k]);
    }
    m_copied = to;
}

// Closes the innermost element that is one of `targets` if only formatting elements and elements
// of `passing` lie above it: the parser closes those on its way too. Apart from closing the
// innermost element alone, the model closes elements only this way, so it never closes one across
// an element the parser would keep open, even where the model holds elements the parser ignored.
// Formatting elements closed on the way stay counted: the parser reopens them until their own
// end tag.
template <typename IsTarget> bool Model::closeIf(IsTarget isTarget, const Names& passing) {
    int k = int(m_state.open.size()) - 1;
    while (k >= 0 && !isTarget(m_state.open[size_t(k)])) {
        const std::string& open = m_state.open[size_t(k)];
        if (!kFormatting.contains(open) && !passing.contains(open))
            return false;
        --k;
    }
    if (k < 0)
        return false;
    while (int(m_state.open.size()) > k + 1) {
        if (kFormatting.contains(m_state.open.back()))
            m_state.reopened.push_back(std::move(m_state.open.back()));
        m_state.open.pop_back();
    }
    m_state.open.pop_back(); // the target; a formatting one closed by its own end tag is forgotten
    return true;
}

bool Model::close(std::string_view target, const Names& passing) {
    return closeIf([target](const std::string& open) { return open == target; }, passing);
}

bool Model::close(const Names& targets, const Names& passing) {
    return closeIf([&targets](const std::string& open) { return targets.contains(open); }, passing);
}

void Model::closeCell() {
    close(kCells, kParagraph);
}

void Model::impliedEnds(const std::string& name) {
    if (name == "li")
        close("li", kInListItem);
    else if (name == "dd" || name == "dt")
        close(kDefinitions, kInListItem);
    if (kClosesP.contains(name))
        close("p", kNone);
    if ((name == "option" || name == "optgroup") && !m_state.open.empty() &&
        m_state.open.back() == "option")
        m_state.open.pop_back();
    if (name == "td" || name == "th" || name == "tr" || kRowGroups.contains(name)) {
        // A new cell, row or row group closes the open cell, then the open row (group).
        closeCell();
        if (name == "tr" || kRowGroups.contains(name))
            close("tr", kNone);
        if (kRowGroups.contains(name))
            close(kRowGroups, kNone);
    }
    if (name == "table") {
        // Directly in a table (not in a cell) a new table closes the open one.
        const State before = m_state;
        close("tr", kNone);
        close(kRowGroups, kNone);
        close("colgroup", kNone);
        if (!m_state.open.empty() && m_state.open.back() == "table")
            m_state.open.pop_back();
        else
            m_state = before;
    }
}

int Model::foreignRoot() const {
    for (int k = int(m_state.open.size()) - 1; k >= 0; --k) {
        if (m_state.open[size_t(k)] == "svg" || m_state.open[size_t(k)] == "math")
            return k;
    }
    return -1;
}

bool Model::startTag(const Tag& tag, qsizetype lt) {
    const int root = foreignRoot();
    const bool foreign = root >= 0;
    if (foreign && kBreakout.contains(tag.name))
        m_foreignInDoubt = true; // the parser may leave the foreign content here
    if ((tag.name == "svg" || tag.name == "math") &&
        std::find(m_state.open.begin(), m_state.open.end(), "select") != m_state.open.end())
        m_foreignInDoubt = true; // a select may have ignored it
    bool opens = !kNeverOpened.contains(tag.name) && !kVoid.contains(tag.name);
    if (foreign) {
        // In SVG or MathML every element stays open, whatever its name, unless written
        // self-closing; that counts only where the parser is surely still in that content.
        const bool surelyForeign =
            !m_foreignInDoubt &&
            std::none_of(m_state.open.begin() + root + 1, m_state.open.end(),
                         [](const std::string& open) { return kIntegrationPoints.contains(open); });
        opens = !(tag.selfClosing && surelyForeign);
    }
    if (tag.selfClosing && (tag.name == "svg" || tag.name == "math"))
        opens = false; // closed at once, wherever it stands
    if (foreign) {
        // The parser may insert the tag as a foreign element, which closes nothing.
        if (opens && depth() >= m_limit) {
            writeAsText(lt, tag.end);
            return false;
        }
    } else if (!opens || depth() < m_limit) {
        impliedEnds(tag.name);
    } else {
        // At the limit: the tag opens an element only if its implied ends make room; if they do
        // not, it becomes text, and the parser then closes nothing either.
        const State before = m_state;
        impliedEnds(tag.name);
        if (depth() >= m_limit) {
            m_state = before;
            writeAsText(lt, tag.end);
            return false;
        }
    }
    if (opens)
        m_state.open.push_back(tag.name);
    return opens;
}

void Model::endTag(const std::string& name) {
    if (kRawText.contains(name))
        return; // only the end of its own text closes one; see run()
    if (const int root = foreignRoot(); root >= 0) {
        // The parser closes foreign elements by their own name only; an end tag for an element
        // outside may close the foreign content itself, so from then on the model doubts it.
        if (std::find(m_state.open.begin() + root, m_state.open.end(), name) == m_state.open.end())
            m_foreignInDoubt = true;
        close(name, kNone);
        return;
    }
    if (kFormatting.contains(name)) {
        if (close(name, kNone))
            return;
        // Not open at all: the parser forgets one it would have reopened. (Open further in, it
        // moves elements around without closing any.)
        if (std::find(m_state.open.begin(), m_state.open.end(), name) != m_state.open.end())
            return;
        const auto it = std::find(m_state.reopened.rbegin(), m_state.reopened.rend(), name);
        if (it != m_state.reopened.rend())
            m_state.reopened.erase(std::next(it).base());
        return;
    }
    if (name == "td" || name == "th") {
        close(name, kParagraph);
        return;
    }
    if (name == "tr" || kRowGroups.contains(name) || name == "table") {
        closeCell();
        close("tr", kNone);
        if (name != "tr") {
            close(kRowGroups, kNone);
            if (name == "table")
                close(kTableHeads, kNone);
        }
        close(name, kNone);
        return;
    }
    if (name == "ul" || name == "ol")
        close(name, kInList);
    else if (name == "dl")
        close(name, kInDefinitionList);
    else if (name == "li" || name == "dd" || name == "dt" || kBlocks.contains(name))
        close(name, kParagraph);
    else if (name == "select")
        close(name, kInSelect);
    else
        close(name, kNone);
}

// From here on nothing is known to close: every "<" followed by a letter may open an element.
void Model::countEveryTagFrom(qsizetype from) {
    for (qsizetype lt = find('<', from); lt >= 0; lt = find('<', lt + 1)) {
        if (size_t(lt + 1) >= m_text.size() || !isAsciiLetter(m_text[size_t(lt + 1)]))
            continue;
        if (depth() < m_limit)
            ++m_unclosed;
        else
            writeAsText(lt, lt + 1);
    }
}

QByteArray Model::run() {
    const qsizetype n = qsizetype(m_text.size());
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = find('<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        const char c = m_text[size_t(lt + 1)];
        if (isAsciiLetter(c)) {
            const Tag tag = readTag(lt + 1);
            if (tag.end < 0)
                break; // the parser drops a tag cut off by the end of the text
            i = tag.end;
            if (!startTag(tag, lt))
                continue;
            if (tag.name == "plaintext") {
                countEveryTagFrom(i);
                break;
            }
            if (!kRawText.contains(tag.name))
                continue;
            // Raw text is unambiguous only while it holds no "<" before its end tag: then the
            // parser reads it as text, or as markup without tags, and both end at that tag.
            const qsizetype close = find('<', i);
            if (close < 0)
                break;
            const qsizetype after = close + 2 + qsizetype(tag.name.size());
            if (startsWithNoCase(m_text, close, "</") &&
                startsWithNoCase(m_text, close + 2, tag.name) &&
                (after >= n || isSpace(m_text[size_t(after)]) || m_text[size_t(after)] == '/' ||
                 m_text[size_t(after)] == '>')) {
                const Tag end = readTag(close + 2);
                if (end.end < 0)
                    break;
                m_state.open.pop_back(); // the raw-text element, opened just before
                i = end.end;
                continue;
            }
            countEveryTagFrom(i);
            break;
        }
        if (c == '/') {
            if (lt + 2 < n && isAsciiLetter(m_text[size_t(lt + 2)])) {
                const Tag tag = readTag(lt + 2);
                if (tag.end < 0)
                    break;
                endTag(tag.name);
                i = tag.end;
            } else {
                i = (lt + 2 < n && m_text[size_t(lt + 2)] == '>') ? lt + 3 : afterNext('>', lt + 2);
            }
            continue;
        }
        if (c == '!' && startsWithNoCase(m_text, lt + 2, "--")) {
            i = commentEnd(lt);
            continue;
        }
        if (c == '!' && startsWithNoCase(m_text, lt + 2, "[cdata[")) {
            // A CDATA section in foreign content ends at "]]>", elsewhere at the first ">": when
            // those differ, what lies between may be text or markup.
            const qsizetype gt = find('>', lt + 9);
            const size_t close = m_text.find("]]>", size_t(lt + 9));
            if (gt < 0 || (close != std::string_view::npos && gt == qsizetype(close) + 2)) {
                i = gt < 0 ? n : gt + 1;
                continue;
            }
            countEveryTagFrom(lt + 9);
            break;
        }
        if (c == '!' || c == '?') {
            i = afterNext('>', lt + 2);
            continue;
        }
        i = lt + 1;
    }
    if (m_copied == 0)
        return m_in;
    m_out.append(m_in.constData() + m_copied, m_in.size() - m_copied);
    return m_out;
}

} // namespace

QByteArray HtmlNesting::bounded(const QByteArray& html, int maxDepth) {
    return Model(html, maxDepth).run();
}

} // namespace pendra
