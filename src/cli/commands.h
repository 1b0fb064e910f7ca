#pragma once

namespace pendra {

class Cli;

// The commands of pendra-cli, one file per area; each reads its arguments from the Cli and gives
// the exit status.
namespace commands {

// accountcommands.cpp
int signin(Cli& cli);
int accounts(Cli& cli);
int use(Cli& cli);
int signout(Cli& cli);
// synccommands.cpp
int sync(Cli& cli);
// notecommands.cpp
int notes(Cli& cli);
int show(Cli& cli);
int newNote(Cli& cli);
int edit(Cli& cli);
int star(Cli& cli);
int trash(Cli& cli);
int restore(Cli& cli);
int purge(Cli& cli);
int attach(Cli& cli);
// exportcommands.cpp
int exportNotes(Cli& cli);
// configcommands.cpp
int config(Cli& cli);
// notebookcommands.cpp
int notebooks(Cli& cli);
int notebook(Cli& cli);
// tagcommands.cpp
int tags(Cli& cli);
int tag(Cli& cli);

} // namespace commands
} // namespace pendra
