// The XML and HTML export writers of IOUtils.
#include "ioutils.h"
#include "text/stringutil.h"

#include "base/privatefiles.h"
#include "text/htmlnesting.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include <gumbo.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

const char* const kBodyStyle =
    "word-wrap: break-word; -webkit-nbsp-mode: space; -webkit-line-break: after-white-space;";

QString exportDate(const QDateTime& d) {
    return d.isValid() ? d.toUTC().toString(kWireDateFormat) : QString();
}

// Drops characters XML 1.0 does not allow anywhere (most C0 controls, U+FFFE/U+FFFF, lone
// surrogates), so no note text can make the file unreadable.
QString xmlChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
            continue;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
                             (c >= 0xE000 && c < 0xFFFE);
        if (allowed)
            out += text[i];
    }
    return out;
}

QString xmlText(const QString& text) {
    QString out = xmlChars(text);
    out.replace(u'&', u"&amp;"_s).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
    return out;
}

QString xmlAttr(const QString& text) {
    return xmlText(text).replace(u'"', u"&quot;"_s);
}

// A CDATA section cannot hold "]]>": such text is split over two sections.
QString cdata(const QString& text) {
    return u"<![CDATA["_s + xmlChars(text).replace(u"]]>"_s, u"]]]]><![CDATA[>"_s) + u"]]>"_s;
}

// Exported files are meant to be shared (the usual mode), and replace whatever is at their
// name, a symbolic link included, without writing through it.
bool writeFile(const QString& path, const QString& text) {
    return PrivateFiles::write(path, text.toUtf8(), false);
}

bool isVoidElement(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool isNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C ||
           c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// An XML name without a colon (what a namespace-aware reader accepts without a prefix).
bool isXmlName(const QString& name) {
    if (name.isEmpty())
        return false;
    bool first = true;
    for (char32_t c : name.toUcs4()) {
        if (!(first ? isNameStart(c) : isNameChar(c)))
            return false;
        first = false;
    }
    return true;
}

// The attribute name to write, or a null string to drop it: plain names, and names in the
// predeclared "xml" prefix. Namespace declarations and other prefixes would change or break the
// page's namespaces.
QString attributeName(const QString& name) {
    if (name == u"xmlns"_s)
        return QString();
    if (isXmlName(name))
        return name;
    if (name.startsWith(u"xml:"_s) && isXmlName(name.mid(4)))
        return name;
    return QString();
}

QString elementName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

QString comment(const QString& text) {
    // A comment cannot hold "--" nor end with "-".
    QString c = xmlChars(text);
    while (c.contains(u"--"_s))
        c.replace(u"--"_s, u"- -"_s);
    if (c.endsWith(u'-'))
        c += u' ';
    return u"<!--"_s + c + u"-->"_s;
}

// Elements nested deeper than this are written as their content only.
constexpr int kMaxElementDepth = 512;

// Writes parsed HTML nodes as XHTML: lower-case names, quoted and escaped attributes, void
// elements closed, text escaped (named character references become characters). An element
// whose name XML cannot hold is written as its content. Iterative, so no nesting can exhaust
// the stack.
void serializeChildren(const GumboVector& top, QString& out) {
    struct Frame {
        const GumboVector* children;
        unsigned next;
        QString endTag; // empty when the element itself was not written
    };
    std::vector<Frame> stack{{&top, 0, QString()}};
    int written = 0;
    while (!stack.empty()) {
        if (stack.back().next == stack.back().children->length) {
            if (!stack.back().endTag.isEmpty()) {
                out += stack.back().endTag;
                --written;
            }
            stack.pop_back();
            continue;
        }
        const auto* node =
            static_cast<const GumboNode*>(stack.back().children->data[stack.back().next++]);
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
            out += xmlText(QString::fromUtf8(node->v.text.text));
            continue;
        case GUMBO_NODE_CDATA:
            out += cdata(QString::fromUtf8(node->v.text.text));
            continue;
        case GUMBO_NODE_COMMENT:
            out += comment(QString::fromUtf8(node->v.text.text));
            continue;
        case GUMBO_NODE_DOCUMENT:
            stack.push_back({&node->v.document.children, 0, QString()});
            continue;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        }
        const GumboElement& e = node->v.element;
        const QString name = elementName(e);
        if (!isXmlName(name) || written >= kMaxElementDepth) {
            stack.push_back({&e.children, 0, QString()});
            continue;
        }
        out += u'<' + name;
        QSet<QString> seen;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            const QString attr = attributeName(QString::fromUtf8(a->name).toLower());
            if (attr.isEmpty() || seen.contains(attr))
                continue;
            seen.insert(attr);
            out += u' ' + attr + u"=\""_s + xmlAttr(QString::fromUtf8(a->value)) + u'"';
        }
        if (isVoidElement(e.tag)) {
            out += u" />"_s;
            continue;
        }
        out += u'>';
        ++written;
        stack.push_back({&e.children, 0, u"</"_s + name + u'>'});
    }
}

// The note's HTML as well-formed XHTML for a page body. The parser keeps no error list (each
// entry would copy the open elements) and sees the HTML with its nesting bounded.
QString xhtmlBody(const QString& html) {
    const QByteArray utf8 = HtmlNesting::bounded(html.toUtf8());
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    QString out;
    const GumboNode* root = output->root; // with a fragment context: an <html> holding the nodes
    serializeChildren(root->v.element.children, out);
    gumbo_destroy_output(&options, output);
    return out;
}

QString page(const QString& title, const QString& headExtra, const QString& body) {
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"_s +
           headExtra + u"<title>"_s + xmlText(title) + u"</title></head><body style=\""_s +
           QLatin1StringView(kBodyStyle) + u"\">"_s + body + u"</body></html>"_s;
}

} // namespace

bool IOUtils::exportNoteToXML(const QList<Note>& notes, const QString& filePath) {
    QString body;
    for (const Note& n : notes) {
        body += u"<note><title>"_s + xmlText(n.title()) + u"</title><content>"_s +
                cdata(n.content()) + u"</content><created>"_s + exportDate(n.createtime()) +
                u"</created><updated>"_s + exportDate(n.updatetime()) + u"</updated><tag>"_s +
                xmlText(n.tag()) + u"</tag><note-attributes><source-url>"_s +
                xmlText(n.sourceurl()) + u"</source-url></note-attributes></note>"_s;
    }
    const QString xml =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><pd-export export-date=\"%1\" version=\"%2\">"_s
            .arg(exportDate(QDateTime::currentDateTimeUtc()), xmlAttr(kExporterVersion)) +
        body + u"</pd-export>"_s;
    return writeFile(filePath, xml);
}

QString IOUtils::exportPageBaseName(const QString& title) {
    QString name = title;
    // Characters a file name cannot hold, or that would make it hidden or a path, become "_".
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c == u'\x7f')
            c = u'_';
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    while (name.toUtf8().size() > 200) // leaves room for "_N.html" within 255 bytes
        name.chop(1);
    if (name == u"index"_s)
        name = u"index_1"_s;
    return name;
}

bool IOUtils::exportNoteToHTML(const QList<Note>& notes, const QString& folderPath) {
    QDir dir(folderPath);
    if (!dir.mkpath(u"."_s))
        return false;
    bool ok = true;
    QString links;
    for (const Note& n : notes) {
        const QString base = exportPageBaseName(n.title());
        QString name = base;
        // Anything already at a name, a dangling link included, is left alone.
        for (int i = 1;
             PrivateFiles::occupied(dir.filePath(name + u".html"_s)) || name == u"index"_s; ++i)
            name = u"%1_%2"_s.arg(base).arg(i);
        const QString file = name + u".html"_s;
        const QString head =
            u"<meta name=\"exporter-version\" content=\""_s + xmlAttr(kExporterVersion) +
            u"\" /><meta name=\"created\" content=\""_s + exportDate(n.createtime()) +
            u"\" /><meta name=\"updated\" content=\""_s + exportDate(n.updatetime()) + u"\" />"_s;
        ok &= writeFile(dir.filePath(file), page(n.title(), head, xhtmlBody(n.content())));
        links += u"<a href=\""_s + xmlAttr(QString::fromLatin1(QUrl::toPercentEncoding(file))) +
                 u"\">"_s + xmlText(n.title()) + u"</a><br/>"_s;
    }
    ok &=
        writeFile(dir.filePath(u"index.html"_s), page(u"Exported Notes Index"_s, QString(), links));
    return ok;
}

} // namespace pendra
