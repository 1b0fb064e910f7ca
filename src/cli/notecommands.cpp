// Notes: notes, show, new, edit, star, trash, restore, purge, attach.
#include "cli.h"
#include "commands.h"

#include "base/settingskeys.h"
#include "session/notelistquery.h"
#include "session/noteops.h"
#include "store/ioutils.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pendra::commands {

namespace {

// Gives the limit in whole megabytes by integer division. For example, a kMaxContentBytes of 5 *
// 1024 * 1024 reads "5 MB"; a limit under 1 MB would read "0 MB".
QString tooLarge() {
    return u"the note is larger than the %1 MB a note may hold"_s.arg(NoteValues::kMaxContentBytes /
                                                                      (1024 * 1024));
}

// With everything false, this gives the short list form: reference, URI, title, update date,
// starred and tags. With everything true, it writes every entity attribute under its own name and
// then the notebook name.
QJsonObject noteJson(Cli& cli, const Note& note, bool everything) {
    QJsonObject o{{u"ref"_s, cli.noteReference(note)},
                  {u"uri"_s, PendraStorage::uriRepresentation(note, cli.ctx())},
                  {u"title"_s, note.title()}};
    if (!everything) {
        o.insert(u"updated"_s, Cli::dateText(note.updatetime()));
        // A note counts as starred only when its importance field is exactly the string "1".
        o.insert(u"starred"_s, note.pdimportance() == u"1"_s);
        o.insert(u"tags"_s, note.tag());
        return o;
    }
    const EntityInfo& info = Note::entityInfo();
    // Walks the entity's attribute table by index, so the keys are the table's names. Null values
    // become JSON null, dates go through Cli::dateText, and everything else goes through
    // QJsonValue::fromVariant.
    for (int i = 0; i < info.attributeCount; ++i) {
        const QVariant v = note.value(i);
        const QString key = QString::fromLatin1(info.attributes[i].name);
        if (v.isNull())
            o.insert(key, QJsonValue());
        else if (info.attributes[i].type == AttrType::Date)
            o.insert(key, Cli::dateText(v.toDateTime()));
        else
            o.insert(key, QJsonValue::fromVariant(v));
    }
    // Category 0 gets no notebook key, and neither does a category id that fetches nothing.
    if (note.category() != 0)
        if (auto c = cli.ctx().fetchById<PDCategory>(note.category()))
            o.insert(u"notebook"_s, c->name());
    return o;
}

// star, trash, restore and purge: one note, and a line naming what was done.
int noteCommand(Cli& cli, const QString& command) {
    if (!cli.requireAccount())
        return 1;
    const QString ref = cli.nextArg();
    // Extra arguments after the reference return 1.
    if (!cli.noArgsLeft())
        return 1;
    auto note = cli.findNote(ref);
    if (!note)
        return 1;
    // The NoteOps calls take a list, which here holds just this note. setStarred returns nothing
    // that is checked, so star always leaves error at None.
    QList<Note> notes{*note};
    NoteOps::Error error = NoteOps::Error::None;
    if (command == u"star"_s)
        NoteOps::setStarred(notes, true, cli.ctx());
    else if (command == u"trash"_s)
        error = NoteOps::trash(notes, cli.ctx());
    else if (command == u"restore"_s)
        error = NoteOps::restore(notes, settings::chosenDefaultNotebook(), cli.ctx());
    else
        error = NoteOps::purge(notes, cli.ctx());
    // Only AlreadyInTrash and NotInTrash stop the command here; other error values reach the
    // printed line.
    if (error == NoteOps::Error::AlreadyInTrash)
        return cli.fail(u"the note is already in the trash"_s);
    if (error == NoteOps::Error::NotInTrash)
        return cli.fail(u"the note is not in the trash"_s);
    // Prints, for example, "trash: " followed by the note's reference, taken from the list's copy
    // of the note.
    cli.print(u"%1: %2"_s.arg(command, cli.noteReference(notes.first())));
    return 0;
}

} // namespace

// notes: builds a NoteListQuery from the stored sort preferences and the command's options, then
// prints its entries grouped under their headers.
int notes(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    NoteListQuery q;
    q.loadSortPreferences();
    // The filters are tried in this order and the first match wins: --notebook, then --tag, then
    // the flags. With none of them the query keeps its default node.
    if (auto name = cli.option(u"--notebook"_s)) {
        const auto book = cli.findNotebook(*name);
        if (!book)
            return 1;
        q.node = NoteListQuery::Node::Notebook;
        q.notebookId = book->id();
    } else if (auto tagName = cli.option(u"--tag"_s)) {
        q.node = NoteListQuery::Node::Tag;
        q.tagName = *tagName;
    } else if (cli.flag(u"--starred"_s)) {
        q.node = NoteListQuery::Node::Starred;
    } else if (cli.flag(u"--trash"_s)) {
        q.node = NoteListQuery::Node::Trash;
    } else if (cli.flag(u"--unsynced"_s)) {
        q.node = NoteListQuery::Node::Unsynced;
    } else if (cli.flag(u"--recent"_s)) {
        q.node = NoteListQuery::Node::Recent;
    }
    // --search is applied together with whichever node was chosen above.
    if (auto search = cli.option(u"--search"_s))
        q.search = *search;
    if (auto sort = cli.option(u"--sort"_s)) {
        // Maps the --sort word to the query's sort index; any word not in this table is rejected.
        static const QHash<QString, int> orders{{u"title"_s, NoteListQuery::SortTitle},
                                                {u"notebook"_s, NoteListQuery::SortNotebook},
                                                {u"created"_s, NoteListQuery::SortCreated},
                                                {u"updated"_s, NoteListQuery::SortUpdated}};
        if (!orders.contains(*sort))
            return cli.fail(u"--sort takes title, notebook, created or updated"_s);
        q.sortIndex = orders.value(*sort);
        // Giving --sort selects reverse order. --asc is read afterwards and turns reverse off,
        // whether or not --sort was given.
        q.reverse = true;
    }
    if (cli.flag(u"--asc"_s))
        q.reverse = false;
    if (!cli.noArgsLeft())
        return 1;
    const auto entries = q.fetchNotes(cli.ctx());
    QJsonArray groups;
    QJsonArray current;
    QJsonValue header;
    // A date header shows as year and month only; any other header shows as its string.
    auto headerText = [](const QVariant& h) {
        return h.typeId() == QMetaType::QDateTime ? h.toDateTime().toString(u"yyyy-MM"_s)
                                                  : h.toString();
    };
    // A header closes the group before it. Notes that come before any header form a group whose
    // header is JSON null.
    for (const auto& e : entries) {
        if (e.isHeader) {
            // When one header directly follows another, current is empty and that group is left
            // out of the JSON. Text mode has already printed its heading.
            if (!current.isEmpty())
                groups.append(QJsonObject{{u"group"_s, header}, {u"notes"_s, current}});
            current = {};
            header = headerText(e.header);
            if (!cli.json())
                cli.print(u"== "_s + headerText(e.header) + u" =="_s);
        } else if (cli.json()) {
            current.append(noteJson(cli, e.note, false));
        } else {
            cli.print(cli.noteReference(e.note) + u'\t' + e.note.title());
        }
    }
    // Flushes the last group, since no header follows it.
    if (!current.isEmpty())
        groups.append(QJsonObject{{u"group"_s, header}, {u"notes"_s, current}});
    if (cli.json())
        cli.printJson(groups);
    return 0;
}

// show: in text mode, prints a fixed block of labelled fields, then a blank line, then the
// content.
int show(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    const QString ref = cli.nextArg();
    if (!cli.noArgsLeft())
        return 1;
    const auto note = cli.findNote(ref);
    if (!note)
        return 1;
    // JSON output uses the full form of noteJson, with every attribute.
    if (cli.json()) {
        cli.printJson(noteJson(cli, *note, true));
        return 0;
    }
    QString notebook;
    // A category that fetches nothing gives an empty Notebook line.
    if (auto c = cli.ctx().fetchById<PDCategory>(note->category()))
        notebook = c->name();
    cli.print(u"Title:    "_s + note->title());
    cli.print(u"Notebook: "_s + notebook);
    cli.print(u"Tags:     "_s + note->tag());
    cli.print(u"Created:  "_s + Cli::dateText(note->createtime()));
    cli.print(u"Updated:  "_s + Cli::dateText(note->updatetime()));
    cli.print(u"Id:       "_s + cli.noteReference(*note));
    cli.print(QString());
    // Only an encrypted note with empty content shows "(protected note)". An encrypted note that
    // has content prints that content.
    cli.print(note->encrypted() == 1 && note->content().isEmpty() ? u"(protected note)"_s
                                                                  : note->content());
    return 0;
}

// newNote: reads the options, resolves the notebook, checks that one is available, and only then
// reads the content from stdin.
int newNote(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    const auto bookName = cli.option(u"--notebook"_s);
    NoteOps::NewNote spec;
    spec.title = cli.option(u"--title"_s).value_or(QString());
    spec.tags = cli.option(u"--tags"_s).value_or(QString());
    if (!cli.noArgsLeft())
        return 1;
    // Without --notebook, spec.notebook keeps its default value and NoteOps chooses with the
    // stored default notebook.
    if (bookName) {
        const auto book = cli.findNotebook(*bookName);
        if (!book)
            return 1;
        spec.notebook = book->id();
    }
    // The same chosen default is passed both to the check and to create, so the two decide on the
    // same setting.
    const QString chosen = settings::chosenDefaultNotebook();
    // Said before the content is read.
    if (!NoteOps::notebookForNew(spec.notebook, chosen, cli.ctx()))
        return cli.fail(u"the account has no notebook yet; sync first or add one"_s);
    // create can still return NoNotebook, which is handled below with the same message as the
    // early check.
    spec.content = Cli::readStdin();
    const auto created = NoteOps::create(spec, chosen, cli.ctx());
    switch (created.error) {
    case NoteOps::Error::None:
        break;
    case NoteOps::Error::NoNotebook:
        return cli.fail(u"the account has no notebook yet; sync first or add one"_s);
    case NoteOps::Error::TooLarge:
        return cli.fail(tooLarge());
    default:
        return cli.fail(u"the note could not be stored"_s);
    }
    // Prints only the new note's reference.
    cli.print(cli.noteReference(*created.value));
    return 0;
}

// edit: only what is given changes. Title and tags are optional values, and the content is
// replaced only with --content.
int edit(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    const QString ref = cli.nextArg();
    const auto title = cli.option(u"--title"_s);
    const auto tags = cli.option(u"--tags"_s);
    const bool content = cli.flag(u"--content"_s);
    const auto ifChecksum = cli.option(u"--if-checksum"_s);
    if (!cli.noArgsLeft())
        return 1;
    auto note = cli.findNote(ref);
    if (!note)
        return 1;
    // This runs after the note is found, so an unknown reference fails first. --if-checksum alone
    // counts as nothing to change.
    if (!title && !tags && !content)
        return cli.fail(u"nothing to change: give --title, --tags or --content"_s);
    NoteEdit change;
    change.title = title;
    change.tags = tags;
    // stdin is read only when --content is given.
    if (content)
        change.content = Cli::readStdin();
    // The optional checksum goes to NoteOps::edit; a ChangedMeanwhile result is reported below.
    change.baseChecksum = ifChecksum;
    const auto edited = NoteOps::edit(*note, change, cli.ctx());
    switch (edited.error) {
    case NoteOps::Error::None:
        break;
    case NoteOps::Error::TooLarge:
        return cli.fail(tooLarge());
    case NoteOps::Error::ChangedMeanwhile:
        return cli.fail(
            u"the note has changed since that checksum (a sync brought another version); "
            u"show it again and redo the edit"_s);
    default:
        // Any other error adds edited.detail to the message.
        return cli.fail(u"the note could not be stored: %1"_s.arg(edited.detail));
    }
    // Prints the reference of the note as it was found before the edit.
    cli.print(cli.noteReference(*note));
    return 0;
}

// Each wrapper passes its own command word, which noteCommand also prints on success.
int star(Cli& cli) {
    return noteCommand(cli, u"star"_s);
}
int trash(Cli& cli) {
    return noteCommand(cli, u"trash"_s);
}
int restore(Cli& cli) {
    return noteCommand(cli, u"restore"_s);
}
int purge(Cli& cli) {
    return noteCommand(cli, u"purge"_s);
}

// attach: each file is tried on its own, and a failing file does not stop the ones after it.
int attach(Cli& cli) {
    if (!cli.requireAccount())
        return 1;
    // The reference is looked up before the file list is checked, so an unknown note fails before
    // the usage message.
    const auto note = cli.findNote(cli.nextArg());
    if (!note)
        return 1;
    if (cli.remainingArgs().isEmpty())
        return cli.fail(u"usage: pendra-cli attach NOTE FILE..."_s);
    int failures = 0;
    for (const QString& file : cli.remainingArgs()) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            failures += cli.fail(u"%1: no such file"_s.arg(file));
        } else if (!IOUtils::isAcceptableAttachSize(info.size())) {
            failures += cli.fail(u"%1: an attachment must be 1 to 25,000,000 bytes"_s.arg(file));
        } else if (auto a = IOUtils::addFileToNote(*note, info.absoluteFilePath(), cli.ctx())) {
            cli.print(u"attached %1"_s.arg(a->name()));
        } else {
            failures += cli.fail(u"%1: could not be attached"_s.arg(file));
        }
    }
    // The status is 1 if any file failed and 0 only when every file was attached.
    return failures > 0 ? 1 : 0;
}

} // namespace pendra::commands
