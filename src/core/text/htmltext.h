#pragma once

#include <QString>

namespace pendra {

// Plain text derived from note HTML: titles, typed titles and list abstracts all use this one
// conversion. Pure functions, safe on any thread.
class HtmlText {
public:
    // Tags and comments removed, white-space runs folded to one space, character references
    // decoded. Closing tags other than inline ones separate words with a space.
    static QString stringByConvertingHTMLToPlainText(const QString& html);
    // Replaces every well-formed character reference (named, decimal or hexadecimal, 4 to 10
    // characters long, value 1 to 65534) by its character; a surrogate (U+D800 to U+DFFF) or a
    // value past U+10FFFF becomes U+FFFD; anything else stays as written.
    static QString stringByDecodingHTMLEntities(const QString& text);
    // A note's abstract: the plain text of its content, cut to the first 999 characters of the
    // HTML when the content has 1000 characters or more.
    static QString abstractForContent(const QString& content);
};

} // namespace pendra
