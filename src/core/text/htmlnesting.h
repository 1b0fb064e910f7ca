#pragma once

#include <QByteArray>

namespace pendra {

// Bounds how deeply an HTML5 parser can nest the elements of untrusted HTML. The parser we use
// has no depth limit of its own, its work per tag grows with the number of open elements (so
// deep nesting costs time quadratic in its length), and it frees its tree recursively.
//
// One pass over the UTF-8 text keeps a count that never falls below the parser's open elements:
// the model closes an element only where the parser surely does too (its end tag, or an implied
// end such as a new li or p, reached across nothing but formatting elements and the few elements
// the parser closes on the way), keeps counting formatting elements the parser may reopen, and
// where the text could be read as markup or as text (raw-text elements holding "<", CDATA
// sections) assumes every "<" followed by a letter opens an element for good. A start tag that
// would take the count past the limit is written as text (its "<" as "&lt;"), so the parser's
// depth stays within twice the limit. Well-formed markup of any length is returned unchanged;
// badly nested markup repeated hundreds of times may have its later tags kept as text.
class HtmlNesting {
public:
    static constexpr int kMaxDepth = 512;

    static QByteArray bounded(const QByteArray& html, int maxDepth = kMaxDepth);
};

} // namespace pendra
