#pragma once

#include "jsonparserv2.h"
#include "store/attach.h"
#include "store/note.h"
#include "store/notevalues.h"
#include "store/pdcategory.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace pendra {

class ASIHTTPRequest;
class StoreContext;

// The client of the cloud note service: one blocking operation per service call, run on the
// calling thread, whose results land in the store through JSONParserV2.
class PendraHttpApiV2 {
public:
    static inline const QString kUserAgent = QStringLiteral("ileaf_mac/1.0");
    static inline const QString kMissingCategoryMessage =
        QStringLiteral("invalid or missing NoteCategory");
    static inline const QString kConflictTitleFormat = QStringLiteral("%1 复件");
    static inline const QString kMailDisplayName = QStringLiteral("来自派卓记事");
    static inline const QString kVisitingCookie = QStringLiteral(".iLeafVisiting");
    static constexpr int kRequestTimeOutSeconds = 30;
    // Re-posts of one note after 412, 409 or 404 within one call chain.
    static constexpr int kMaxRepeatedPosts = 3;
    // The largest answer read for one note: six bytes of JSON for each content byte (a control
    // character's escape) of the largest note a user can write, and room for the rest.
    static constexpr qint64 kMaxSingleNoteReplyBytes =
        6 * NoteValues::kMaxContentBytes + 8LL * 1024 * 1024;

    // A JSON request with the common settings: POST, 30 s, the token, our user agent, no cookies.
    static std::unique_ptr<ASIHTTPRequest> newPendraPostRequest(const QUrl& url);

    static std::optional<QJsonObject> getRemoteSyncInfo();
    // The summary's request alone (any thread): the reply's UTF-8 text on 200, else nothing.
    // answering, when given, is called once the reply's headers are in.
    static std::optional<QByteArray>
    fetchRemoteSyncInfo(const std::function<void()>& answering = {});
    static std::optional<QJsonObject> getRemoteUserInfoMetadata();
    // Applies every note of the batch to the store; returns how many the service sent.
    static int getRemoteNoteByGroup(const QStringList& rids, StoreContext& ctx);
    // The two halves of getRemoteNoteByGroup, so that the next batch can travel while this one
    // is stored: the request alone (any thread, no store access), then the mapping.
    struct NoteGroupReply {
        int status = 0;
        QString error;   // the transport's reason when no reply came
        QString message; // the service's message when it refused
        QByteArray text; // UTF-8, control characters removed; empty when unreadable
        // Parsed and prepared, when JSON: only notes asked for, each once.
        std::optional<QList<JSONParserV2::PreparedNote>> notes;
    };
    static NoteGroupReply fetchRemoteNoteGroup(const QStringList& rids);
    static int applyRemoteNoteGroup(const QStringList& rids, const NoteGroupReply& reply,
                                    StoreContext& ctx);
    static std::optional<QJsonObject> getTempRemoteNoteByRid(const Note& note);
    // Returns the HTTP status of the first write (0 when no reply arrived); `finalStatus`, when
    // given, receives the status after the conflict rules (200 when the service took the note,
    // 0 when its answer was unusable). Failures are recorded in the calling thread's
    // SyncProblems.
    static int postRemoteNote(Note& note, StoreContext& ctx, int* finalStatus = nullptr);
    static int deleteRemoteNote(Note& note, StoreContext& ctx, int* finalStatus = nullptr);
    static void realdeleteRemoteNote(const Note& note);
    // The conflict and error rule after a refused note write.
    static void postRemoteNote(Note& note, int status, const QString& message, StoreContext& ctx);
    static void postRemoteCategory(PDCategory& category, StoreContext& ctx);
    static void deleteRemoteCategory(PDCategory& category, StoreContext& ctx);
    // The attachment after an upload attempt (or unchanged when it already has a service id);
    // nothing when its local file is missing or empty, which marks it deleted.
    static std::optional<Attach> postRemoteAttach(Attach& attach, StoreContext& ctx);
    // True when the service removed it (the local record is then gone too).
    static bool deleteRemoteAttach(Attach& attach, StoreContext& ctx);
    static QList<PDCategory> getRemoteCategoryList();
    static std::optional<QJsonObject> getRemoteNoteMetadataByCategoryID(const QString& categoryId);
    static bool sendMailAction(const Note& note, const QString& address);
    // The one place that gives a request the account's credentials for files: a GET of an
    // address on the configured file host (servicehosts::isFileHostUrl) with the token (unless
    // withToken is false: the address carries it) and the visiting cookie, its redirects kept on
    // the file host. Nothing for an address anywhere else.
    static std::shared_ptr<ASIHTTPRequest> newFileHostRequest(const QUrl& url,
                                                              bool withToken = true);
    // The most bytes an attachment file download may write: its declared size (capped at the
    // attachment limit), or the limit when none is declared, with a margin.
    static qint64 attachFileLimit(double declaredSize);
    // An attachment file from the file host; nothing for an address elsewhere or a failure.
    static std::optional<QByteArray> getAttachFileData(const QUrl& url);
    // The image cache file of the URL, fetched when missing; empty on failure. An image on the
    // file host is fetched with the visiting cookie; one from anywhere else without credentials
    // (never when its address carries an "auth" query, the token's place).
    static QString downloadImage2CacheDir(const QString& urlText);

    static QString md5HexDigest(const QString& text);
    // A service id percent-encoded as one path segment.
    static QString pathSegment(const QString& id);
    static QString coverDate2Str(const QDateTime& date);
    // The If-Match value: "\"version:<v>\"", with "(null)" for an item without a version.
    static QString ifMatchValue(const QString& version);
    // The JSON bodies of the note and notebook writes.
    static QJsonObject noteBody(const Note& note, StoreContext& ctx);
    static QJsonObject categoryBody(const PDCategory& category, StoreContext& ctx);
    // The X-Update-Control value for a protected note.
    static QString updateControlValue(const Note& note);
    // Lets IOUtils fetch attachment files through getAttachFileData.
    static void installAttachFetcher();

private:
    // A common request without body; the reply object on 200, else nothing.
    static std::optional<QJsonObject> callForObject(const QString& method, const QString& path);
    // The same request; the reply's UTF-8 text on 200, else nothing.
    static std::optional<QByteArray> callForText(const QString& method, const QString& path,
                                                 const std::function<void()>& answering = {});
    static int postNote(Note& note, StoreContext& ctx, int repeats, int* finalStatus);
    // Returns the final status; records the failure of `what` (with the refused request `r`,
    // when given) when it stands.
    static int handleRefusedPost(Note& note, int status, const QString& message, StoreContext& ctx,
                                 int repeats, const ASIHTTPRequest* r, const QString& what);
};

} // namespace pendra
