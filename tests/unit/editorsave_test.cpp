/*
 * Checks EditorSave::changes, which compares a stored Note with the editor page and returns either
 * nothing or an edit whose optional fields carry only what changed: title, content, notebook and
 * tags. Each test builds the note with stored() and the page with page(), varies one input and
 * reads one field of the result. An empty result and an unset field both mean the stored value
 * stays.
 */
#include "session/editorsave.h"
#include "store/note.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

// Passed as placeholderTitle, so a field still showing it counts as no typed title and the title
// is taken from the body.
const QString kPlaceholder = u"Untitled"_s;

// Defaults to notebook 5, the same notebook page() reports, so the notebook is no change unless a
// test alters it.
Note stored(const QString& title, const QString& content, const QString& tag = {},
            qint64 notebook = 5) {
    Note n;
    n.setTitle(title);
    n.setContent(content);
    n.setTag(tag);
    n.setCategory(notebook);
    return n;
}

// Page input in notebook 5 with default notebook 9; the notebook test expects 9 once the page's
// notebook is reset.
EditorSave::Input page(const QString& html, const QString& title, const QString& tags = {}) {
    EditorSave::Input in;
    in.pageHtml = html;
    in.titleText = title;
    in.tagText = tags;
    in.notebook = 5;
    in.defaultNotebook = 9;
    in.placeholderTitle = kPlaceholder;
    return in;
}

TEST(EditorSave, TitleComesFromTheFieldOrTheStartOfTheBody) {
    // Lengths on either side of the limit for body titles: a 40-character body is taken whole,
    // while a 41-character one gives 39 characters.
    const QString forty = QString(40, u'a');
    const QString fortyOne = QString(41, u'b');
    struct Case {
        const char* what;
        QString storedTitle, html, field;
        std::optional<QString> title; // the new title, or none when the title stays
    } cases[] = {
        {"typed title", u"Old"_s, u"<p>x</p>"_s, u"New <b>one</b>"_s, u"New one"_s},
        {"unchanged title", u"Old"_s, u"<p>x</p>"_s, u"Old"_s, std::nullopt},
        {"placeholder takes the body", kPlaceholder, u"<p>Hello</p>"_s, kPlaceholder, u"Hello "_s},
        {"40 characters taken whole", kPlaceholder, forty, kPlaceholder, forty},
        {"41 characters cut to 39", kPlaceholder, fortyOne, kPlaceholder, QString(39, u'b')},
        {"cleared field takes the body", u"Old"_s, u"<p>Body</p>"_s, u" \t"_s, u"Body "_s},
        {"cleared field, no body text: stays", u"Old"_s, u"<p>&nbsp;</p>"_s, u""_s, std::nullopt},
        {"empty body and field: placeholder", u"Old"_s, u""_s, u""_s, kPlaceholder},
        {"no-break spaces are blank", u"Old"_s, u"\u00a0"_s, u"\u00a0 "_s, kPlaceholder},
        {"body of white space only: stays", kPlaceholder, u"<p>   </p>"_s, kPlaceholder,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto edit = EditorSave::changes(stored(c.storedTitle, c.html), page(c.html, c.field));
        // Stored content equals the page HTML, so at most the title differs.
        const std::optional<QString> title = edit ? edit->title : std::nullopt;
        EXPECT_EQ(title, c.title) << c.what;
    }
}

TEST(EditorSave, ContentIsWrittenWhenItDiffersOtherThanByAddedWhiteSpace) {
    struct Case {
        const char* what;
        QString storedContent, html;
        bool written;
    } cases[] = {
        {"same", u"<p>x</p>"_s, u"<p>x</p>"_s, false},
        {"typed", u"<p>x</p>"_s, u"<p>x y</p>"_s, true},
        {"typed over a text the new one contains", u"<p>x</p>"_s, u"<p>x</p><p>x</p>"_s, true},
        {"xx over x", u"x"_s, u"xx"_s, true},
        {"body cleared", u"<p>x</p>"_s, u""_s, true},
        {"white space added around", u"<p>x</p>"_s, u"\n<p>x</p>  \n"_s, false},
        {"stored content absent, text typed", QString(), u"<p>new</p>"_s, true},
        {"stored content absent, page blank", QString(), u"  "_s, false},
    };
    for (const Case& c : cases) {
        Note note = stored(u"T"_s, c.storedContent);
        const auto edit = EditorSave::changes(note, page(c.html, u"T"_s));
        // Written content is the page HTML exactly as given. Added leading or trailing white
        // space, or a blank page over absent content, counts as no change, while any other
        // difference does.
        const bool written = edit && edit->content;
        EXPECT_EQ(written, c.written) << c.what;
        if (written) {
            EXPECT_EQ(*edit->content, c.html) << c.what;
        }
    }
}

TEST(EditorSave, NotebookAndTags) {
    // No notebook: the chosen one, else the default.
    auto in = page(u"<p>x</p>"_s, u"T"_s);
    in.notebook.reset();
    auto edit = EditorSave::changes(stored(u"T"_s, u"<p>x</p>"_s, {}, 0), in);
    ASSERT_TRUE(edit);
    // The stored notebook 0 differs from the default 9, so an edit is returned carrying 9.
    EXPECT_EQ(edit->notebook, 9);
    in.notebook = 7;
    // A chosen notebook 7 wins over both the stored 5 and the default 9.
    EXPECT_EQ(EditorSave::changes(stored(u"T"_s, u"<p>x</p>"_s), in)->notebook, 7);

    struct Case {
        QString storedTags, field;
        std::optional<QString> tags;
    } cases[] = {
        {u"a,b"_s, u"a,b"_s, std::nullopt},
        {u"a"_s, u"a,b"_s, u"a,b"_s},
        {u"a"_s, u""_s, u""_s},
        {u"   "_s, u""_s, std::nullopt}, // clearing tags of spaces only is no change
    };
    for (const Case& c : cases) {
        // Tags come back only when the field differs from the stored tags, and a stored value of
        // spaces only matches an empty field.
        const auto e = EditorSave::changes(stored(u"T"_s, u"<p>x</p>"_s, c.storedTags),
                                           page(u"<p>x</p>"_s, u"T"_s, c.field));
        EXPECT_EQ(e ? e->tags : std::nullopt, c.tags) << c.storedTags.toStdString();
    }
    EXPECT_FALSE(EditorSave::changes(stored(u"T"_s, u"<p>x</p>"_s), page(u"<p>x</p>"_s, u"T"_s)))
        << "a save without edits changes nothing";
}

TEST(EditorSave, LocalAttachmentAddressesBecomeServiceAddresses) {
    Attach uploaded;
    uploaded.setLocalfileurl(u"file:///data/local/a.png"_s);
    uploaded.setUrl(u"https://files.example/a.png"_s);
    Attach pending;
    pending.setLocalfileurl(u"file:///data/local/b.png"_s);
    auto in = page(
        u"<img src=\"FILE:///data/local/a.png\"><img src=\"file:///data/local/b.png\">"_s, u"T"_s);
    in.attachments = {uploaded, pending};
    // Only the attachment with a service URL is rewritten. Its local address matches even though
    // the page writes FILE in capitals, while the pending one keeps its local address.
    const auto edit = EditorSave::changes(stored(u"T"_s, u"<p>x</p>"_s), in);
    ASSERT_TRUE(edit && edit->content);
    EXPECT_EQ(*edit->content,
              u"<img src=\"https://files.example/a.png\"><img src=\"file:///data/local/b.png\">"_s);
}

} // namespace
