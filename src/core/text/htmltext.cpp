/*
 * Turns note HTML into plain text in two passes: stringByConvertingHTMLToPlainText copies runs of
 * text, drops tags and comments and folds white space, then hands its result to
 * stringByDecodingHTMLEntities. Because decoding comes last, a reference such as "&lt;" yields a
 * literal '<' that no later step reads as markup. abstractForContent cuts the HTML before
 * conversion, not the plain text after it. Named references are looked up in a map built once from
 * htmlEntities().
 */
#include "htmltext.h"

#include "htmlentities.h"

#include <string_view>
#include <unordered_map>

namespace pendra {

namespace {

// Content of exactly 999 characters passes whole; 1000 or more is cut to its first 999, so an
// abstract never reads past that point.
constexpr qsizetype kAbstractLimit = 1000;
constexpr qsizetype kAbstractCut = 999;

// Besides ASCII white space, NEL (0x85) and the line and paragraph separators also fold into a
// single space.
inline bool isWhite(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x85 || c == 0x0C ||
           c == 0x2028 || c == 0x2029;
}

inline bool isStop(char16_t c) {
    return c == u'<' || isWhite(c);
}

inline bool isTagLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Names longer than 7 are rejected before copying, which keeps the copy within lower[8];
// "acronym", the longest listed name, has 7. For example, "</SPAN>" lowers to "span" and matches,
// so no space is added.
bool isInlineClosingTag(const char16_t* p, qsizetype n) {
    static constexpr std::u16string_view kInline[] = {
        u"a", u"b", u"i", u"q", u"span", u"em", u"strong", u"cite", u"abbr", u"acronym", u"label"};
    if (n == 0 || n > 7)
        return false;
    char16_t lower[8];
    for (qsizetype i = 0; i < n; ++i)
        lower[i] = (p[i] >= u'A' && p[i] <= u'Z') ? char16_t(p[i] + 32) : p[i];
    const std::u16string_view name(lower, size_t(n));
    for (std::u16string_view tag : kInline) {
        if (tag == name)
            return true;
    }
    return false;
}

// Built on the first call as a function-local static, whose initialisation C++ makes thread-safe;
// keys are the full references, ampersand and semicolon included.
const std::unordered_map<std::u16string_view, char16_t>& entityMap() {
    static const auto map = [] {
        std::unordered_map<std::u16string_view, char16_t> m;
        for (const HtmlEntity& e : htmlEntities())
            m.emplace(e.reference, e.codeUnit); // emplace keeps the first row of a name
        return m;
    }();
    return map;
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Decodes one candidate "&...;" (4 to 10 characters); 0 when it stands for nothing.
char16_t decodeCandidate(const char16_t* c, qsizetype len) {
    // A named candidate is looked up whole, so "&amp;" must match a table entry exactly, case
    // included.
    if (c[1] != u'#') {
        const auto& map = entityMap();
        auto it = map.find(std::u16string_view(c, size_t(len)));
        return it == map.end() ? 0 : it->second;
    }
    // With "&#65;" (len 5), first is 2 and last is 4, so the digits "65" give 65, 'A'. With "&#x;"
    // (len 4), first equals last and the result is 0.
    const bool hex = c[2] == u'x' || c[2] == u'X';
    const qsizetype first = hex ? 3 : 2;
    const qsizetype last = len - 1; // the ';'
    if (first >= last)
        return 0;
    long value = 0;
    for (qsizetype i = first; i < last; ++i) {
        const int d = hex ? hexValue(c[i]) : ((c[i] >= u'0' && c[i] <= u'9') ? c[i] - u'0' : -1);
        if (d < 0)
            return 0;
        value = value * (hex ? 16 : 10) + d; // at most 7 digits: no overflow
    }
    // A surrogate on its own, or a value past the last code point, is no character: it reads as
    // the replacement character rather than leaving a broken UTF-16 string.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return char16_t(0xFFFD);
    // Zero, 65535 and code points from 0x10000 to 0x10FFFF return 0, so those references stay as
    // written.
    return (value >= 1 && value <= 65534) ? char16_t(value) : 0;
}

} // namespace

QString HtmlText::stringByDecodingHTMLEntities(const QString& text) {
    const qsizetype n = text.size();
    const auto* p = reinterpret_cast<const char16_t*>(text.constData());
    // Without an ampersand the input is returned as it is.
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    // Each ampersand's candidate ends at the first ';' before the next ampersand, so candidates
    // never overlap and one forward pass gives the same result as visiting them from the end.
    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    while (amp >= 0) {
        qsizetype next = text.indexOf(u'&', amp + 1);
        const qsizetype bound = next < 0 ? n : next;
        // The search stops at the next ampersand: in "&amp&lt;" the first candidate finds no ';'
        // and stays, while "&lt;" decodes.
        qsizetype semi = -1;
        for (qsizetype i = amp + 1; i < bound; ++i) {
            if (p[i] == u';') {
                semi = i;
                break;
            }
        }
        if (semi >= 0) {
            const qsizetype len = semi - amp + 1;
            if (len >= 4 && len <= 10) {
                if (const char16_t ch = decodeCandidate(p + amp, len)) {
                    // Text is copied only up to a reference that decodes; undecoded candidates go
                    // out later with the rest, unchanged.
                    out.append(QStringView(p + copied, amp - copied));
                    out.append(QChar(ch));
                    copied = semi + 1;
                }
            }
        }
        amp = next;
    }
    out.append(QStringView(p + copied, n - copied));
    return out;
}

QString HtmlText::stringByConvertingHTMLToPlainText(const QString& html) {
    const qsizetype n = html.size();
    const auto* p = reinterpret_cast<const char16_t*>(html.constData());
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n) {
            if (!isStop(p[i])) {
                ++i;
            } else if (p[i] == u' ' && i > start && i + 1 < n && !isStop(p[i + 1])) {
                i += 2; // a lone space between words collapses to itself: keep it in the run
            } else {
                break;
            }
        }
        if (i > start)
            out.append(QStringView(p + start, i - start));
        if (i >= n)
            break;
        if (p[i] == u'<') {
            if (i + 3 < n && p[i + 1] == u'!' && p[i + 2] == u'-' && p[i + 3] == u'-') {
                const qsizetype close = html.indexOf(u"-->", i + 4);
                // A comment with no "-->" swallows the rest of the input.
                i = close < 0 ? n : close + 3;
                continue;
            }
            ++i;
            if (i < n && p[i] == u'/') {
                ++i;
                const qsizetype nameStart = i;
                while (i < n && isTagLetter(p[i]))
                    ++i;
                // Only a closing tag can add a space: "<p>a</p>b" gives "a b", but "a</b>c" gives
                // "ac". Opening tags add nothing, and no space is added at the start or after a
                // tag cut off by the end of the input.
                if (!isInlineClosingTag(p + nameStart, i - nameStart) && !out.isEmpty() && i < n)
                    out.append(u' ');
            }
            while (i < n && p[i] != u'>')
                ++i;
            if (i < n)
                ++i;
        } else {
            // A run of white space becomes one space, and none is written at the start or the end
            // of the output.
            while (i < n && isWhite(p[i]))
                ++i;
            if (!out.isEmpty() && i < n)
                out.append(u' ');
        }
    }
    return stringByDecodingHTMLEntities(out);
}

QString HtmlText::abstractForContent(const QString& content) {
    return stringByConvertingHTMLToPlainText(
        content.size() >= kAbstractLimit ? content.left(kAbstractCut) : content);
}

} // namespace pendra
