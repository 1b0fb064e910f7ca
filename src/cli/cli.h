#pragma once

#include "store/note.h"
#include "store/pdcategory.h"

#include <QJsonValue>
#include <QStringList>
#include <optional>

namespace pendra {

class StoreContext;

// pendra-cli: the commands over the same data folder and preferences as Pendra. The commands
// (one file per area) read their arguments and print through this class and change the store
// only through the operations the desktop program uses, so sync flags come out the same.
class Cli {
public:
    int run(const QStringList& arguments);

    // Arguments: options are taken out as they are read.
    std::optional<QString> option(const QString& name);
    bool flag(const QString& name);
    QString nextArg();
    // False (with a message) when an argument is left over.
    bool noArgsLeft();
    const QStringList& remainingArgs() const { return m_args; }
    bool json() const { return m_json; }

    // Output: failures on stderr prefixed with the program's name (always 1), results on stdout,
    // progress on stderr.
    int fail(const QString& message);
    void print(const QString& line);
    void printJson(const QJsonValue& value);
    void progress(const QString& line);
    static QString readStdin();
    static QString dateText(const QDateTime& d);

    // The main store context, opened on first use; null when the store cannot be opened.
    StoreContext* store();
    // Only for commands that run with an open store.
    StoreContext& ctx() { return *m_ctx; }
    // False (with a message) when no account is signed in.
    bool requireAccount();
    int noAccount();
    // Lookups that say what is missing.
    std::optional<Note> findNote(const QString& reference);
    std::optional<PDCategory> findNotebook(const QString& name);
    // How a note is named on the command line: its service id, else its identifier URI.
    QString noteReference(const Note& note);

private:
    int usage(int code);

    QStringList m_args;
    bool m_json = false;
    StoreContext* m_ctx = nullptr;
};

} // namespace pendra
