#pragma once

#include "attach.h"
#include "note.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace pendra {

class StoreContext;

// Where every file of the client lives, and the reading, writing and naming of attachment files.
// Names that come from the service are untrusted: every name and note id is passed through
// safeFileName() before it becomes part of a path, for writing and reading alike.
class IOUtils {
public:
    static inline const QString kLocalFolder = QStringLiteral("local");
    static inline const QString kRemoteFolder = QStringLiteral("remote");
    static inline const QString kLocalTempFolder = QStringLiteral("localtemp");
    static inline const QString kCacheFolder = QStringLiteral("cache");
    static inline const QString kCaptureHandOverFile = QStringLiteral("IAMTEMP");
    static constexpr qint64 kMaxAttachBytes = 25000000;

    // The data folder ($XDG_DATA_HOME/zazava); computed once and kept.
    static QString applicationDocumentsDirectory();
    // Forgets the cached data folder so the next call re-reads the environment.
    static void resetApplicationDocumentsDirectory();
    static void initPendraFileSystem();
    static QString getExistOrmkDirAtDocumentFolder(const QString& relativePath);
    // Writes bytes atomically to folder/fileName below the data folder; returns the file name
    // actually used, or a null string when the write failed.
    static QString addFileToPath(const QString& relativeFolder, const QString& fileName,
                                 const QByteArray& data);

    // The file name of a name, inside its folder and one-to-one: "%", "/" and NUL
    // percent-encoded, "", "." and ".." replaced by "%", "%2E" and "%2E%2E", names over 255
    // bytes shortened with a digest. Other names are used as they are.
    static QString safeFileName(const QString& name);
    // The note key: its identifier URI with every "/" replaced by "+".
    static QString noteKey(const Note& note, const StoreContext& ctx);

    static QString localAttachPath(const Attach& attach, StoreContext& ctx);
    static QString remoteAttachPath(const Attach& attach, StoreContext& ctx);
    static QString tempAttachPath(const Attach& attach);

    static bool addAttachToLocalNoteDir(const Attach& attach, const QByteArray& data,
                                        StoreContext& ctx);
    static bool addAttachToRemoteNoteDir(const Attach& attach, const QByteArray& data,
                                         StoreContext& ctx);
    // Writes to the local folder when the note has no service id yet, else to the remote one.
    static bool addAttach(const Note& note, const Attach& attach, const QByteArray& data,
                          StoreContext& ctx);
    static std::optional<QByteArray> getAttachFromLocalNoteDir(const Attach& attach,
                                                               StoreContext& ctx);
    static std::optional<QByteArray> getAttachFormRemoteNoteDir(const Attach& attach,
                                                                StoreContext& ctx);
    // The first existing of the local, remote and temporary paths; empty when none exists.
    static QUrl getAttachURL(const Attach& attach, StoreContext& ctx);
    static bool checkNoteAttachIsCached(const Attach& attach, StoreContext& ctx);
    static QByteArray getRemoteFile2Data(const Attach& attach, StoreContext& ctx);
    static QUrl syncRemoteAttach(const Attach& attach, StoreContext& ctx);
    static QUrl getTempGrapImageFileURL();

    static bool isImageFile(const QString& fileName);
    static QString getFileName(const QString& extension);

    // Attachment intake shared by every way a file becomes an attachment.
    static bool isAcceptableAttachSize(qint64 bytes);
    // N, or the first of N(1), N(2), … (the number before the last dot) that `taken` refuses.
    static QString uniqueAttachName(const QString& fileName,
                                    const std::function<bool(const QString&)>& taken);
    // Adds bytes as an attachment of the note under a unique name; none when the size is out of
    // range or the record or file could not be written.
    static std::optional<Attach> addDataToNote(const Note& note, const QString& fileName,
                                               const QByteArray& data, StoreContext& ctx);
    static std::optional<Attach> addFileToNote(const Note& note, const QString& filePath,
                                               StoreContext& ctx);

    // Export writers. The XML file is always well-formed XML; every HTML page is well-formed
    // XHTML (the note's HTML is re-serialised as XHTML). False when a file could not be written.
    static inline const QString kExporterVersion = QStringLiteral("ZaZava Mac 1.0.0");
    static bool exportNoteToXML(const QList<Note>& notes, const QString& filePath);
    static bool exportNoteToHTML(const QList<Note>& notes, const QString& folderPath);
    // The page name of a note in an HTML export (without ".html"), before de-duplication.
    static QString exportPageBaseName(const QString& title);

    // Fetches an attachment's bytes from the service; installed by iLeaf::useServiceSync. Answers
    // an empty array on failure.
    using AttachFetcher = std::function<QByteArray(const QUrl&)>;
    static void setAttachFetcher(AttachFetcher fetcher);
};

} // namespace pendra
