/*
 * Lays out the data folder: local attachments by note key, remote ones by service id, plus a
 * temporary folder and a cache. It also moves attachment bytes between the store, those folders
 * and an installed fetcher. Every path segment taken from a name or id goes through safeFileName,
 * and one mutex guards the cached data folder and the fetcher. Reads try the local copy, then the
 * remote one, then a download. Adding an attachment checks the size, picks a unique name, makes
 * the record and then writes the file, deleting the record again when the write fails.
 */
#include "ioutils.h"

#include "base/privatefiles.h"
#include "notevalues.h"
#include "pendrastorage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// Function-local statics are built on first use; this one mutex guards both the cached folder and
// the fetcher.
QMutex& stateMutex() {
    static QMutex m;
    return m;
}
QString& cachedDocumentsDirectory() {
    static QString dir;
    return dir;
}
IOUtils::AttachFetcher& attachFetcher() {
    static IOUtils::AttachFetcher f;
    return f;
}

// Limit in UTF-8 bytes for one escaped file name; longer names are shortened in safeFileName.
constexpr int kMaxNameBytes = 255;

// Makes the parent folder first; false when either the folder or the write fails.
bool writeAtomically(const QString& path, const QByteArray& data) {
    return PrivateFiles::makeFolder(QFileInfo(path).absolutePath()) &&
           PrivateFiles::write(path, data);
}

// None for an empty path or a file that will not open; an existing empty file gives an empty
// array, which callers treat like a missing one.
std::optional<QByteArray> readFile(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The path when it names a regular file, else a null string; folders do not count.
QString existingFile(const QString& path) {
    return (!path.isEmpty() && QFileInfo(path).isFile()) ? path : QString();
}

} // namespace

// Cached under the lock on first use; an empty answer from the store is not kept, so the next call
// asks again.
QString IOUtils::applicationDocumentsDirectory() {
    QMutexLocker lock(&stateMutex());
    QString& dir = cachedDocumentsDirectory();
    if (dir.isEmpty())
        dir = PendraStorage::applicationFilesDirectory();
    return dir;
}

void IOUtils::resetApplicationDocumentsDirectory() {
    QMutexLocker lock(&stateMutex());
    cachedDocumentsDirectory().clear();
}

void IOUtils::initPendraFileSystem() {
    // Also tightens the folders of an older version, which were made with the umask's mode.
    const QString base = applicationDocumentsDirectory();
    PrivateFiles::makeFolder(base);
    // Each of the four subfolders sits directly below the data folder.
    for (const QString& folder : {kLocalFolder, kRemoteFolder, kLocalTempFolder, kCacheFolder})
        PrivateFiles::makeFolder(base + u'/' + folder);
}

QString IOUtils::getExistOrmkDirAtDocumentFolder(const QString& relativePath) {
    // cleanPath collapses doubled slashes and dot segments. The path is returned whether or not
    // the folder could be made, so a failure shows only when a file is written there.
    const QString path = QDir::cleanPath(applicationDocumentsDirectory() + u'/' + relativePath);
    PrivateFiles::makeFolder(path);
    return path;
}

QString IOUtils::addFileToPath(const QString& relativeFolder, const QString& fileName,
                               const QByteArray& data) {
    // The file is written under the escaped name, which is what the caller gets back: "a/b.txt" is
    // stored and returned as "a%2Fb.txt".
    const QString name = safeFileName(fileName);
    const QString folder = getExistOrmkDirAtDocumentFolder(relativeFolder);
    return writeAtomically(folder + u'/' + name, data) ? name : QString();
}

// One name, one file. In an escaped name every "%" starts "%25", "%2F" or "%00", so the three
// names that cannot be file names ("", "." and "..") map to "%", "%2E" and "%2E%2E", which no
// escaped name equals, and a shortened name carries "%~", which no escaped name holds. Names
// without "%", "/" or NUL that fit are kept as they are, so their files stay where they were.
QString IOUtils::safeFileName(const QString& name) {
    // These three are checked before escaping because escaping leaves all three unchanged.
    if (name.isEmpty())
        return u"%"_s;
    if (name == u"."_s)
        return u"%2E"_s;
    if (name == u".."_s)
        return u"%2E%2E"_s;
    QString out = name;
    // "%" is escaped first so the "%2F" and "%00" added next are not escaped again; "50%/x"
    // becomes "50%25%2Fx".
    out.replace(u'%', u"%25"_s);
    out.replace(u'/', u"%2F"_s);
    out.replace(QChar(0), u"%00"_s);
    // The limit is in UTF-8 bytes: 128 two-byte characters make 256 bytes and are shortened,
    // though that is only 128 characters.
    if (out.toUtf8().size() > kMaxNameBytes) {
        // Keep a short extension, shorten the rest, and keep names distinct by a digest of the
        // whole name, long enough that no two names can be made to share it.
        const qsizetype dot = out.lastIndexOf(u'.');
        // The extension, dot included, is kept only when it is at most 16 characters and does not
        // start the name, so ".bashrc" keeps no extension.
        const QString ext = (dot > 0 && out.size() - dot <= 16) ? out.mid(dot) : QString();
        // The tail is "%~" plus the first 32 hex digits of the SHA-256 of the unescaped name, 34
        // ASCII bytes before the extension.
        const QString tail =
            u"%~"_s +
            QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(32)) +
            ext;
        QString stem = out.left(out.size() - ext.size());
        // Chops one character at a time, two when the last is a low surrogate, so no surrogate
        // pair is split. The tail with a kept extension stays far under 255 bytes, so the stem is
        // never used up.
        while (!stem.isEmpty() && (stem + tail).toUtf8().size() > kMaxNameBytes)
            stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        out = stem + tail;
    }
    return out;
}

QString IOUtils::noteKey(const Note& note, const StoreContext& ctx) {
    // The store's identifier URI has its slashes turned into "+" so the key forms one segment;
    // localAttachPath still escapes it.
    QString key = PendraStorage::uriRepresentation(note, ctx);
    key.replace(u'/', u'+');
    return key;
}

QString IOUtils::localAttachPath(const Attach& attach, StoreContext& ctx) {
    // The owning note is looked up by the attachment's relation id; when there is no such note,
    // the path is empty.
    const auto note = ctx.fetchById<Note>(attach.note());
    if (!note)
        return QString();
    return applicationDocumentsDirectory() + u'/' + kLocalFolder + u'/' +
           safeFileName(noteKey(*note, ctx)) + u'/' + safeFileName(attach.name());
}

QString IOUtils::remoteAttachPath(const Attach& attach, StoreContext& ctx) {
    const auto note = ctx.fetchById<Note>(attach.note());
    // A note without a service id has no remote folder, so the path is empty and reads or writes
    // through it fail.
    if (!note || note->rid().isNull())
        return QString();
    return applicationDocumentsDirectory() + u'/' + kRemoteFolder + u'/' +
           safeFileName(note->rid()) + u'/' + safeFileName(attach.name());
}

// Depends only on the attachment's name, so two attachments with the same name share one temporary
// file.
QString IOUtils::tempAttachPath(const Attach& attach) {
    return applicationDocumentsDirectory() + u'/' + kLocalTempFolder + u'/' +
           safeFileName(attach.name());
}

bool IOUtils::addAttachToLocalNoteDir(const Attach& attach, const QByteArray& data,
                                      StoreContext& ctx) {
    const QString path = localAttachPath(attach, ctx);
    return !path.isEmpty() && writeAtomically(path, data);
}

bool IOUtils::addAttachToRemoteNoteDir(const Attach& attach, const QByteArray& data,
                                       StoreContext& ctx) {
    const QString path = remoteAttachPath(attach, ctx);
    return !path.isEmpty() && writeAtomically(path, data);
}

bool IOUtils::addAttach(const Note& note, const Attach& attach, const QByteArray& data,
                        StoreContext& ctx) {
    // A null rid means the note has not reached the service yet.
    return note.rid().isNull() ? addAttachToLocalNoteDir(attach, data, ctx)
                               : addAttachToRemoteNoteDir(attach, data, ctx);
}

std::optional<QByteArray> IOUtils::getAttachFromLocalNoteDir(const Attach& attach,
                                                             StoreContext& ctx) {
    return readFile(localAttachPath(attach, ctx));
}

std::optional<QByteArray> IOUtils::getAttachFormRemoteNoteDir(const Attach& attach,
                                                              StoreContext& ctx) {
    return readFile(remoteAttachPath(attach, ctx));
}

QUrl IOUtils::getAttachURL(const Attach& attach, StoreContext& ctx) {
    // Local is tried first, so a locally added file wins over a downloaded copy of the same name.
    for (const QString& path :
         {localAttachPath(attach, ctx), remoteAttachPath(attach, ctx), tempAttachPath(attach)}) {
        if (!existingFile(path).isEmpty())
            return QUrl::fromLocalFile(path);
    }
    return QUrl();
}

bool IOUtils::checkNoteAttachIsCached(const Attach& attach, StoreContext& ctx) {
    return !getAttachURL(attach, ctx).isEmpty();
}

namespace {
// Downloads an attachment into its remote folder. Only a non-empty answer is written: an empty
// file would pass for a downloaded one and the attachment would never be fetched again.
QByteArray downloadAttach(const Attach& attach, StoreContext& ctx) {
    // The fetcher is copied under the lock and called after the lock is released, so a slow
    // download does not hold the mutex and setAttachFetcher can run meanwhile.
    IOUtils::AttachFetcher fetcher;
    {
        QMutexLocker lock(&stateMutex());
        fetcher = attachFetcher();
    }
    QString url = attach.url();
    // Backslashes in the stored URL become slashes before parsing.
    url.replace(u'\\', u'/');
    if (!fetcher || url.isEmpty())
        return QByteArray();
    const QByteArray data = fetcher(QUrl(url));
    // The write's result is not checked, so the bytes are returned even when they could not be
    // cached.
    if (!data.isEmpty())
        IOUtils::addAttachToRemoteNoteDir(attach, data, ctx);
    return data;
}
} // namespace

QByteArray IOUtils::getRemoteFile2Data(const Attach& attach, StoreContext& ctx) {
    // Empty cached files are skipped like missing ones, so an empty local or remote file leads on
    // to a download.
    if (auto local = getAttachFromLocalNoteDir(attach, ctx); local && !local->isEmpty())
        return *local;
    if (auto remote = getAttachFormRemoteNoteDir(attach, ctx); remote && !remote->isEmpty())
        return *remote;
    return downloadAttach(attach, ctx);
}

QUrl IOUtils::syncRemoteAttach(const Attach& attach, StoreContext& ctx) {
    // Downloads only when none of the three paths holds a file; the URL can still be empty when
    // the download gave nothing.
    if (!checkNoteAttachIsCached(attach, ctx))
        downloadAttach(attach, ctx);
    return getAttachURL(attach, ctx);
}

QUrl IOUtils::getTempGrapImageFileURL() {
    const QString folder = getExistOrmkDirAtDocumentFolder(kLocalTempFolder);
    const QString path = folder + u'/' + kCaptureHandOverFile;
    // The temporary folder is made if needed, but a URL is returned only while the hand-over file
    // exists.
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

bool IOUtils::isImageFile(const QString& fileName) {
    const QString lower = fileName.toLower();
    // Compares the end of the lowercased name, so "PHOTO.JPG" matches.
    for (const char* ext : {"jpg", "jpeg", "bmp", "gif", "png"}) {
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}

QString IOUtils::getFileName(const QString& extension) {
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // The date uses the locale's short format; the time is always hh:mm:ss.
    QString text = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                   locale.toString(now.time(), u"hh:mm:ss"_s);
    // Slashes and colons are replaced, and every space, including any inside the locale's date,
    // becomes " at ".
    text.replace(u'/', u'-');
    text.replace(u':', u'.');
    text.replace(u' ', u" at "_s);
    return safeFileName(text + u'.' + extension);
}

bool IOUtils::isAcceptableAttachSize(qint64 bytes) {
    // An inclusive range: empty data is refused and exactly 25000000 bytes is accepted.
    return bytes >= 1 && bytes <= kMaxAttachBytes;
}

QString IOUtils::uniqueAttachName(const QString& fileName,
                                  const std::function<bool(const QString&)>& taken) {
    // Splits at the last dot, so "a.tar.gz" becomes "a.tar(1).gz" and "README" becomes
    // "README(1)".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1);
    QString candidate = fileName;
    // Tries the name itself first, then k = 1, 2, … for as long as taken keeps answering true.
    for (int k = 1; taken(candidate); ++k) {
        candidate =
            dot < 0 ? u"%1(%2)"_s.arg(stem).arg(k) : u"%1(%2).%3"_s.arg(stem).arg(k).arg(ext);
    }
    return candidate;
}

std::optional<Attach> IOUtils::addDataToNote(const Note& note, const QString& fileName,
                                             const QByteArray& data, StoreContext& ctx) {
    // Size is checked first, so an empty or oversized payload creates neither a record nor a file.
    if (!isAcceptableAttachSize(data.size()))
        return std::nullopt;
    const QString name = uniqueAttachName(fileName, [&](const QString& candidate) {
        return NoteValues::existSameNameAttach(note, candidate, ctx);
    });
    // The record is made before the file, with the byte count as its real-valued size.
    auto attach = PendraStorage::addAttch(note, name, double(data.size()), ctx);
    if (!attach)
        return std::nullopt;
    if (!addAttach(note, *attach, data, ctx)) {
        PendraStorage::deleteEntity(*attach, ctx); // no record without its file
        return std::nullopt;
    }
    return attach;
}

std::optional<Attach> IOUtils::addFileToNote(const Note& note, const QString& filePath,
                                             StoreContext& ctx) {
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly) || !isAcceptableAttachSize(f.size()))
        return std::nullopt; // refused before reading a file that is too large
    // The attachment takes the file's own name without its folder.
    return addDataToNote(note, QFileInfo(filePath).fileName(), f.readAll(), ctx);
}

void IOUtils::setAttachFetcher(AttachFetcher fetcher) {
    // Replaced under the same lock downloadAttach reads it with; an empty function makes every
    // download answer an empty array.
    QMutexLocker lock(&stateMutex());
    attachFetcher() = std::move(fetcher);
}

} // namespace pendra
