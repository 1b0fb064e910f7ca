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
    // A client speaks for one account: its token goes on every call that needs credentials.
    explicit PendraHttpApiV2(QString token)
        : m_token(std::move(token)) {}
    const QString& token() const { return m_token; }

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
    std::unique_ptr<ASIHTTPRequest> newPendraPostRequest(const QUrl& url) const;

    std::optional<QJsonObject> getRemoteSyncInfo() const;
    // The summary's request alone (any thread): the reply's UTF-8 text on 200, else nothing.
    // answering, when given, is called once the reply's headers are in.
    std::optional<QByteArray>
    fetchRemoteSyncInfo(const std::function<void()>& answering = {}) const;
    std::optional<QJsonObject> getRemoteUserInfoMetadata() const;
    // Applies every note of the batch to the store; returns how many the service sent.
    int getRemoteNoteByGroup(const QStringList& rids, StoreContext& ctx) const;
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
    NoteGroupReply fetchRemoteNoteGroup(const QStringList& rids) const;
    int applyRemoteNoteGroup(const QStringList& rids, const NoteGroupReply& reply,
                             StoreContext& ctx) const;
    std::optional<QJsonObject> getTempRemoteNoteByRid(const Note& note) const;
    // Returns the HTTP status of the first write (0 when no reply arrived); `finalStatus`, when
    // given, receives the status after the conflict rules (200 when the service took the note,
    // 0 when its answer was unusable). Failures are recorded in the calling thread's
    // SyncProblems.
    int postRemoteNote(Note& note, StoreContext& ctx, int* finalStatus = nullptr) const;
    int deleteRemoteNote(Note& note, StoreContext& ctx, int* finalStatus = nullptr) const;
    void realdeleteRemoteNote(const Note& note) const;
    // The conflict and error rule after a refused note write.
    void postRemoteNote(Note& note, int status, const QString& message, StoreContext& ctx) const;
    void postRemoteCategory(PDCategory& category, StoreContext& ctx) const;
    void deleteRemoteCategory(PDCategory& category, StoreContext& ctx) const;
    // The attachment after an upload attempt (or unchanged when it already has a service id);
    // nothing when its local file is missing or empty, which marks it deleted.
    std::optional<Attach> postRemoteAttach(Attach& attach, StoreContext& ctx) const;
    // True when the service removed it (the local record is then gone too).
    bool deleteRemoteAttach(Attach& attach, StoreContext& ctx) const;
    QList<PDCategory> getRemoteCategoryList() const;
    std::optional<QJsonObject> getRemoteNoteMetadataByCategoryID(const QString& categoryId) const;
    bool sendMailAction(const Note& note, const QString& address) const;
    // The one place that gives a request the account's credentials for files: a GET of an
    // address on the configured file host (isFileHostUrl) with the token (unless
    // withToken is false: the address carries it) and the visiting cookie, its redirects kept on
    // the file host. Nothing for an address anywhere else.
    std::shared_ptr<ASIHTTPRequest> newFileHostRequest(const QUrl& url,
                                                       bool withToken = true) const;
    // The most bytes an attachment file download may write: its declared size (capped at the
    // attachment limit), or the limit when none is declared, with a margin.
    // True when the URL is on the file host: the same scheme, host and port, and no user
    // information. Only such URLs ever get the account's credentials for files.
    static bool isFileHostUrl(const QUrl& url);
    static qint64 attachFileLimit(double declaredSize);
    // An attachment file from the file host; nothing for an address elsewhere or a failure.
    std::optional<QByteArray> getAttachFileData(const QUrl& url) const;
    // The image cache file of the URL, fetched when missing; empty on failure. An image on the
    // file host is fetched with the visiting cookie; one from anywhere else without credentials
    // (never when its address carries an "auth" query, the token's place).
    QString downloadImage2CacheDir(const QString& urlText) const;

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

private:
    // A common request without body; the reply object on 200, else nothing.
    std::optional<QJsonObject> callForObject(const QString& method, const QString& path) const;
    // The same request; the reply's UTF-8 text on 200, else nothing.
    std::optional<QByteArray> callForText(const QString& method, const QString& path,
                                          const std::function<void()>& answering = {}) const;
    int postNote(Note& note, StoreContext& ctx, int repeats, int* finalStatus) const;
    // Returns the final status; records the failure of `what` (with the refused request `r`,
    // when given) when it stands.
    int handleRefusedPost(Note& note, int status, const QString& message, StoreContext& ctx,
                          int repeats, const ASIHTTPRequest* r, const QString& what) const;

    QString m_token;
};

} // namespace pendra
