#pragma once

#include <QByteArray>
#include <QString>

namespace pendra {

// Creating and writing files on behalf of one user. The data folder, the store, the preferences
// and the attachment files hold the account's token and every note: they are the user's alone
// whatever the process umask (folders 0700, files 0600), and files from an older version are
// tightened when they are opened. Files are written as a new file renamed over the name, so a
// symbolic link at the name is replaced, never written through.
class PrivateFiles {
public:
    static constexpr unsigned kFolderMode = 0700;
    static constexpr unsigned kFileMode = 0600;

    // Creates the folder and its missing parents (each 0700), and sets the folder itself to 0700
    // when it already existed. False, with errno set, when there is no folder at the path.
    static bool makeFolder(const QString& path);
    // Sets an existing file (or folder) to 0600 (0700); true when the path does not exist.
    static bool restrict(const QString& path);
    // Creates an empty 0600 file when none exists (so that SQLite, which gives its -wal and -shm
    // files the mode of the database file, never makes a readable one) and tightens the store
    // file and its -wal, -shm and -journal companions when they exist.
    static bool prepareStoreFile(const QString& path);
    // Writes data to path as described above. With privateFile false the new file gets the
    // usual mode (0666 less the umask), for exported files meant to be shared. The parent folder
    // must exist. False when anything failed; the name is then left as it was.
    static bool write(const QString& path, const QByteArray& data, bool privateFile = true);
    // True when something, a dangling link included, exists at the path.
    static bool occupied(const QString& path);
};

} // namespace pendra
