/*
 * Drives pendra-cli: run takes the argument list, removes the --json and help flags, looks up the
 * first remaining word in a static command table and, for commands marked so, opens the store and
 * makes its current account the session's user before calling the handler. The argument helpers
 * take arguments out as they are read, so handlers read options and flags first and then call
 * noArgsLeft. Results go to stdout; failures and progress go to stderr. The store context is
 * opened on first use and kept in m_ctx for ctx, the note lookups and noteReference.
 */
#include "cli.h"

#include "commands.h"
#include "session/ileaf.h"
#include "session/notebookops.h"
#include "session/noteops.h"
#include "store/pendrastorage.h"
#include "text/stringutil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

struct Command {
    const char* name;
    int (*handler)(Cli&);
    // Commands marked false here, signin and config, open the store themselves if they need it.
    bool opensStore; // the store is opened and its current account adopted first
    // The usage block the command is listed in, and its lines there (none when it shares the
    // previous command's line).
    const char* section;
    // Printed as it stands; empty for a command listed on the previous command's line.
    const char* usage;
};

const char* const kAccounts = "Accounts";
const char* const kNotes =
    "Notes (NOTE is a service id or an identifier URI as printed by \"notes\")";
const char* const kSettings = "Settings";
const char* const kBooksAndTags = "Notebooks and tags";

// Every command, in the order the usage lists them.
const Command kCommands[] = {
    {"signin", commands::signin, false, kAccounts,
     "  signin LOGINNAME [--sync-attachments]   sign in (password read from stdin)\n"},
    {"accounts", commands::accounts, true, kAccounts,
     "  accounts                                list the accounts on this machine\n"},
    {"use", commands::use, true, kAccounts,
     "  use LOGINNAME                           switch to another signed-in account\n"},
    {"signout", commands::signout, true, kAccounts,
     "  signout                                 sign the current account out\n"},
    {"sync", commands::sync, true, kAccounts,
     "  sync [--attachments]                    synchronise the current account once\n"},
    {"notes", commands::notes, true, kNotes,
     "  notes [--notebook NAME | --tag NAME | --starred | --trash | --unsynced | --recent]\n"
     "        [--search TEXT] [--sort title|notebook|created|updated] [--asc]\n"},
    {"show", commands::show, true, kNotes,
     "  show NOTE                               the note (--json: every attribute)\n"},
    {"new", commands::newNote, true, kNotes,
     "  new [--notebook NAME] [--title T] [--tags a,b]        HTML content from stdin\n"},
    {"edit", commands::edit, true, kNotes,
     "  edit NOTE [--title T] [--tags a,b] [--content] [--if-checksum SUM]\n"
     "                                          --content: new HTML from stdin; --if-checksum: "
     "only\n"
     "                                          when the text is still the one \"show --json\" "
     "gave\n"},
    {"star", commands::star, true, kNotes,
     "  star NOTE | trash NOTE | restore NOTE | purge NOTE\n"},
    {"trash", commands::trash, true, kNotes, ""},
    {"restore", commands::restore, true, kNotes, ""},
    {"purge", commands::purge, true, kNotes, ""},
    {"attach", commands::attach, true, kNotes, "  attach NOTE FILE...\n"},
    {"export", commands::exportNotes, true, kNotes,
     "  export (--xml FILE | --html DIR) (NOTE... | --all)\n"},
    {"config", commands::config, false, kSettings,
     "  config get KEY | config set KEY VALUE | config unset KEY\n"
     "        for example: config set PENDRA_API_HOST http://127.0.0.1:8080\n"},
    {"notebooks", commands::notebooks, true, kBooksAndTags, "  notebooks\n"},
    {"notebook", commands::notebook, true, kBooksAndTags,
     "  notebook add NAME [--parent NAME] [--shared]\n"
     "  notebook rename OLD NEW\n"
     "  notebook delete NAME\n"},
    {"tags", commands::tags, true, kBooksAndTags, "  tags\n"},
    {"tag", commands::tag, true, kBooksAndTags,
     "  tag rename OLD NEW\n"
     "  tag delete NAME [--clean-only]\n"},
};

const Command* findCommand(const QString& name) {
    for (const Command& c : kCommands)
        if (name == QLatin1StringView(c.name))
            return &c;
    return nullptr;
}

QByteArray usageText() {
    QByteArray text = "usage: pendra-cli COMMAND [ARGS] [--json]\n";
    const char* section = nullptr;
    for (const Command& c : kCommands) {
        // Sections are compared by pointer: consecutive commands use the same constant, so each
        // run of them gets one heading, as the five account commands share one "Accounts" heading.
        if (c.section != section) {
            section = c.section;
            text += '\n';
            text += section;
            text += '\n';
        }
        text += c.usage;
    }
    return text;
}

} // namespace

int Cli::run(const QStringList& arguments) {
    m_args = arguments;
    // --json is removed wherever it appears, so it never counts as a positional argument.
    m_json = flag(u"--json"_s);
    if (m_args.isEmpty() || flag(u"--help"_s) || flag(u"-h"_s))
        return usage(m_args.isEmpty() ? 2 : 0);
    // From here on a store that cannot be opened is reported as one failure line with its
    // description, domain, code and any reason.
    PendraStorage::setErrorPresenter([this](const StoreError& e) {
        fail(u"cannot open the store: %1 (%2 %3)%4"_s.arg(e.description, e.domain)
                 .arg(e.code)
                 .arg(e.failureReason.isEmpty() ? QString() : u": "_s + e.failureReason));
    });
    const QString name = nextArg();
    const Command* command = findCommand(name);
    if (!command) {
        fail(u"unknown command \"%1\""_s.arg(name));
        // An unknown command prints its message, then the usage, and exits with 2.
        return usage(2);
    }
    if (command->opensStore) {
        if (!store())
            return 1;
        // The current user is set before the handler runs, so requireAccount sees the account the
        // store selects.
        iLeaf::shareInstance().setCurrentUser(PendraStorage::getCurrentUser(m_ctx));
    }
    return command->handler(*this);
}

int Cli::usage(int code) {
    std::fputs(usageText().constData(), code == 0 ? stdout : stderr);
    return code;
}

// --- arguments and output ---

std::optional<QString> Cli::option(const QString& name) {
    const qsizetype i = m_args.indexOf(name);
    // When the option is absent or has no value after it, nothing is removed and std::nullopt is
    // returned.
    if (i < 0 || i + 1 >= m_args.size())
        return std::nullopt;
    const QString value = m_args.at(i + 1);
    // Removes both the option's name and its value.
    m_args.remove(i, 2);
    return value;
}

bool Cli::flag(const QString& name) {
    // Every occurrence is removed, so a repeated flag is still true and none is left over.
    return m_args.removeAll(name) > 0;
}

QString Cli::nextArg() {
    // Gives an empty string once the arguments are used up; callers test isEmpty.
    return m_args.isEmpty() ? QString() : m_args.takeFirst();
}

bool Cli::noArgsLeft() {
    if (m_args.isEmpty())
        return true;
    fail(u"unexpected argument \"%1\""_s.arg(m_args.first()));
    return false;
}

int Cli::fail(const QString& message) {
    std::fprintf(stderr, "pendra-cli: %s\n", qPrintable(message));
    return 1;
}

void Cli::print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void Cli::printJson(const QJsonValue& value) {
    // An array stays an array; any other value goes through toObject, which gives an empty object
    // for a value that is not one.
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

void Cli::progress(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
    // Flushed so the line shows before a long operation starts.
    std::fflush(stderr);
}

QString Cli::readStdin() {
    QFile in;
    // If stdin cannot be opened the result is an empty string, which signin rejects as an empty
    // password.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll());
}

QString Cli::dateText(const QDateTime& d) {
    // An invalid date gives an empty string; a valid one is written in UTC in kWireDateFormat.
    return d.isValid() ? d.toUTC().toString(kWireDateFormat) : QString();
}

// --- the store ---

StoreContext* Cli::store() {
    if (!m_ctx)
        m_ctx = PendraStorage::shareInstanse().managedObjectContext();
    return m_ctx;
}

bool Cli::requireAccount() {
    if (iLeaf::shareInstance().currentUser())
        return true;
    noAccount();
    return false;
}

int Cli::noAccount() {
    return fail(u"no account is signed in; use \"pendra-cli signin LOGINNAME\""_s);
}

QString Cli::noteReference(const Note& note) {
    // Dereferences m_ctx, so it is only usable once the store is open.
    return note.rid().isEmpty() ? PendraStorage::uriRepresentation(note, *m_ctx) : note.rid();
}

std::optional<Note> Cli::findNote(const QString& reference) {
    if (reference.isEmpty()) {
        fail(u"a note is needed (a service id or an identifier URI)"_s);
        return std::nullopt;
    }
    auto note = NoteOps::find(reference, *m_ctx);
    // The message is printed, and the empty optional is still returned for the caller to check.
    if (!note)
        fail(u"no note \"%1\" in the current account"_s.arg(reference));
    return note;
}

std::optional<PDCategory> Cli::findNotebook(const QString& name) {
    auto book = NotebookOps::findByName(name, *m_ctx);
    if (!book)
        fail(u"no notebook named \"%1\""_s.arg(name));
    return book;
}

} // namespace pendra
