/*
 * Compares what the editor holds with the stored note and yields only the fields to save. Local
 * attachment addresses in the body are first rewritten to service addresses, and that rewritten
 * body is what the title, content and blank checks use. An edit with no field set is reported as
 * no change.
 */
#include "editorsave.h"

#include "store/note.h"
#include "text/htmltext.h"

namespace pendra {

namespace {

bool isSpaceSeparator(QChar c) {
    // Only tabs and Unicode space separators count as blank; a newline is content, so a body of
    // "\n" is not blank. An empty string is blank.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

bool EditorSave::isBlank(const QString& text) {
    for (QChar c : text)
        if (!isSpaceSeparator(c))
            return false;
    return true;
}

QString EditorSave::withServiceAddresses(const QString& html, const QList<Attach>& attachments) {
    QString out = html;
    for (const Attach& a : attachments)
        if (!a.localfileurl().isEmpty() && !a.url().isEmpty() &&
            out.contains(a.localfileurl(), Qt::CaseInsensitive))
            out.replace(a.localfileurl(), a.url(), Qt::CaseInsensitive);
    return out;
}

QString EditorSave::titleFromBody(const QString& html) {
    // Bodies of up to 40 characters are used whole; longer ones are cut to 39 characters in the
    // HTML, before the markup is stripped.
    return HtmlText::stringByConvertingHTMLToPlainText(html.size() <= 40 ? html : html.left(39));
}

std::optional<NoteEdit> EditorSave::changes(const Note& stored, const Input& in) {
    NoteEdit edit;
    const QString c = withServiceAddresses(in.pageHtml, in.attachments);

    // Title.
    const QString& t = in.titleText;
    std::optional<QString> title;
    // The order matters. When both are blank, the title is the placeholder. Otherwise a typed
    // title that differs from the stored one wins. Otherwise an empty or placeholder title is
    // derived from the body.
    if (isBlank(c) && isBlank(t))
        title = in.placeholderTitle;
    else if (t != stored.title() && !isBlank(t))
        title = HtmlText::stringByConvertingHTMLToPlainText(t);
    else if (!isBlank(c) && (isBlank(t) || t == in.placeholderTitle)) {
        const QString fromBody = titleFromBody(c);
        if (!isBlank(fromBody))
            title = fromBody;
    }
    // A result equal to the stored title is not a change.
    if (title && *title != stored.title())
        edit.title = title;

    // Notebook.
    if (stored.category() == 0)
        edit.notebook = in.notebook.value_or(in.defaultNotebook);
    else if (in.notebook && *in.notebook != stored.category())
        edit.notebook = in.notebook;
    // A notebook of 0 means none, so it is never saved.
    if (edit.notebook && *edit.notebook == 0)
        edit.notebook.reset();

    // Content: any difference but white space added before or after the stored text is saved
    // (typing "xx" over "x", or clearing the body, is a change); a note stored without content
    // takes a body that is not blank.
    const QString storedContent = stored.content();
    if (storedContent.isNull()) {
        if (!isBlank(c))
            edit.content = c;
    } else if (c != storedContent && c.trimmed() != storedContent.trimmed()) {
        edit.content = c;
    }

    // Tags.
    const QString& g = in.tagText;
    // A tag change counts unless both old and new are blank, so "  " over "" is not saved.
    if (g != stored.tag() && (!isBlank(g) || !isBlank(stored.tag())))
        edit.tags = g;

    if (!edit.title && !edit.notebook && !edit.content && !edit.tags)
        return std::nullopt;
    return edit;
}

} // namespace pendra
