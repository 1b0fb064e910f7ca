// export: notes to a note-exchange XML file or a folder of HTML pages.
#include "cli.h"
#include "commands.h"

#include "session/notelistquery.h"
#include "store/ioutils.h"
#include "store/storecontext.h"

using namespace Qt::StringLiterals;

namespace pendra::commands {

// Returns 0 once the export file or folder is written and 1 otherwise. Every note is gathered
// before the single write call.
int exportNotes(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    const auto xml = cli.option(u"--xml"_s);
    const auto html = cli.option(u"--html"_s);
    const bool all = cli.flag(u"--all"_s);
    // Exactly one of --xml and --html must be given, and either --all or note references, but not
    // both. For example, --all alone passes; --all with a reference fails; no references and no
    // --all also fails, because false == !true holds.
    if (xml.has_value() == html.has_value() || (all == !cli.remainingArgs().isEmpty()))
        return cli.fail(u"usage: pendra-cli export (--xml FILE | --html DIR) (NOTE... | --all)"_s);
    QList<Note> notes;
    if (all) {
        NoteListQuery q;
        q.loadSortPreferences();
        // Each note the list query yields is fetched again by id for its full record. A note whose
        // fetch returns nothing is skipped without an error.
        for (const Note& light : NoteListQuery::notesOf(q.fetchNotes(cli.ctx())))
            if (auto full = cli.ctx().fetchById<Note>(light.id()))
                notes.append(*full);
    } else {
        for (const QString& ref : cli.remainingArgs()) {
            auto note = cli.findNote(ref);
            // The first reference that finds no note ends the command with 1, before anything is
            // written.
            if (!note)
                return 1;
            notes.append(*note);
        }
    }
    const bool ok =
        xml ? IOUtils::exportNoteToXML(notes, *xml) : IOUtils::exportNoteToHTML(notes, *html);
    if (!ok)
        return cli.fail(u"could not write %1"_s.arg(xml ? *xml : *html));
    cli.progress(u"exported %1 notes to %2"_s.arg(notes.size()).arg(xml ? *xml : *html));
    return 0;
}

} // namespace pendra::commands
