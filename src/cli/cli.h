#pragma once

#include "store/note.h"
#include "store/pdcategory.h"

#include <QJsonValue>
#include <QStringList>
#include <optional>

namespace pendra {

class StoreContext;

// pendra-cli: the commands over the same data folder and preferences as Pendra. Every mutation
// goes through the store operations the desktop program uses, so sync flags come out the same.
class Cli {
public:
    int run(const QStringList& arguments);

private:
    // Argument handling: options are taken out of m_args as they are read.
    std::optional<QString> option(const QString& name);
    bool flag(const QString& name);
    QString nextArg();
    bool noArgsLeft();

    int fail(const QString& message);
    void print(const QString& line);
    void printJson(const QJsonValue& value);
    void progress(const QString& line);
    static QString readStdin();

    StoreContext* store();
    bool requireAccount();
    std::optional<Note> findNote(const QString& reference);
    std::optional<PDCategory> findNotebook(const QString& name);
    QString noteReference(const Note& note);
    QJsonObject noteJson(const Note& note, bool everything);

    int usage(int code);
    int signin();
    int accounts();
    int use();
    int signout();
    int sync();
    int notes();
    int show();
    int newNote();
    int edit();
    int noteCommand(const QString& command);
    int attach();
    int notebooks();
    int notebook();
    int tags();
    int tag();
    int exportNotes();
    int config();

    QStringList m_args;
    bool m_json = false;
    StoreContext* m_ctx = nullptr;
};

} // namespace pendra
