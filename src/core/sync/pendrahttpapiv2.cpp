/*
 * Implements the client side of the note service's HTTP API: it builds authenticated synchronous
 * requests, sends notes, notebooks and attachments, downloads notes in batches, and fetches files
 * and images from the file host. Most requests are built by newPendraPostRequest or
 * newFileHostRequest, which add the token and drop cookies, and JSONParserV2 turns the replies
 * into store records. Failures are reported to the current SyncProblems collector, so callers
 * mostly see only a status or an empty optional. A note download is split in two:
 * fetchRemoteNoteGroup needs no store, and applyRemoteNoteGroup writes each batch in one
 * transaction. A refused note write goes through handleRefusedPost back into postNote, at most
 * kMaxRepeatedPosts extra times.
 */
#include "pendrahttpapiv2.h"
#include "base/settingskeys.h"

#include "base/privatefiles.h"
#include "base/servicehosts.h"
#include "jsonparserv2.h"
#include "net/asiformdatarequest.h"
#include "net/base64lines.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"
#include "syncproblems.h"
#include "text/stringutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QSet>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace pendra {

Q_LOGGING_CATEGORY(lcApi, "pendra.api")

namespace {

// Shared by fetchRemoteSyncInfo, which hands back the raw bytes, and getRemoteSyncInfo, which
// parses them.
const QString kSyncInfoPath = u"/v1/metadata-and-note-categories"_s;

std::optional<QJsonObject> replyObject(const ASIHTTPRequest& r) {
    return JSONParserV2::parseObject(r.responseUtf8());
}

bool isAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

// The note password as Base64 of its ASCII bytes; empty for none, empty or non-ASCII.
QString encodedPassword(const Note& note) {
    const QString pw = note.password();
    if (pw.isEmpty() || !isAscii(pw))
        return u""_s;
    return base64WithLineBreaks(pw.toLatin1());
}

// When no SyncProblems collector is current, the failure is dropped and nothing is logged.
void recordFailure(const QString& message, int status) {
    if (SyncProblems* problems = SyncProblems::current())
        problems->add(message, status);
}

// "<what>: HTTP <status> (<the service's message>)", or the transport's reason when no reply came.
void recordFailure(const QString& what, const ASIHTTPRequest& r) {
    const int status = r.responseStatusCode();
    QString text;
    // Status 0 means no HTTP answer arrived at all, so the transport's error text is the only
    // reason available.
    if (status == 0) {
        text = what + u": "_s + (r.error().isEmpty() ? u"no answer from the service"_s : r.error());
    } else {
        text = what + u": HTTP "_s + QString::number(status);
        const auto reply = replyObject(r);
        // The service's message is cut to 200 characters so one long reply cannot flood the
        // problem list.
        const QString message = reply ? reply->value(u"message"_s).toString() : QString();
        if (!message.isEmpty())
            text += u" ("_s + message.left(200) + u')';
    }
    recordFailure(text, status);
}

// A notebook write refused because the notebook changed (412) or went (404) on the service is a
// conflict, not a failure: the notebook list read later in the same run brings the service's
// state, which wins (a deleted notebook goes, a changed one comes back with its new name).
bool isSettledByNotebookList(int status) {
    return status == 404 || status == 412;
}

// Runs the request; any answer but 200 or 204 is recorded as a failure of `what`.
int run(ASIHTTPRequest& r, const QString& what) {
    // The call blocks until the answer, a timeout or a transport error. A 204 is not recorded
    // here, but callers that need text still treat anything other than 200 as no result.
    r.startSynchronous();
    const int status = r.responseStatusCode();
    if (status != 200 && status != 204)
        recordFailure(what, r);
    return status;
}

} // namespace

// Everything but letters, digits, "-", "_" and "~" is percent-encoded, so an id can never cut,
// extend or climb out of the path it is put in.
QString PendraHttpApiV2::pathSegment(const QString& id) {
    // The third argument forces "." to be encoded as well, so an id of ".." becomes "%2E%2E" and
    // cannot act as a parent-directory step.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), "."));
}

std::unique_ptr<ASIHTTPRequest> PendraHttpApiV2::newPendraPostRequest(const QUrl& url) const {
    auto r = std::make_unique<ASIHTTPRequest>(url);
    r->setRequestMethod(u"POST"_s);
    // The method starts as POST, and GET and DELETE callers override it right after creation.
    r->setTimeOutSeconds(kRequestTimeOutSeconds);
    const QString token = m_token;
    if (!token.isEmpty())
        r->addRequestHeader(u"Authorization"_s, token);
    r->addRequestHeader(u"User-Agent"_s, kUserAgent);
    r->addRequestHeader(u"Content-Type"_s, u"application/json"_s);
    // The session cookies are cleared and persistence is turned off, so a cookie the service set
    // on one request is never replayed on the next; only the token header identifies the account.
    ASIHTTPRequest::setSessionCookies({});
    r->setUseCookiePersistence(false);
    return r;
}

QString PendraHttpApiV2::coverDate2Str(const QDateTime& date) {
    return JSONParserV2::coverDateToString(date);
}

QString PendraHttpApiV2::ifMatchValue(const QString& version) {
    // Version "7" gives "\"version:7\"". A null version gives "\"version:(null)\"", while an empty
    // but non-null version gives "\"version:\"".
    return u"\"version:"_s + (version.isNull() ? u"(null)"_s : version) + u'"';
}

std::optional<QByteArray>
PendraHttpApiV2::callForText(const QString& method, const QString& path,
                             const std::function<void()>& answering) const {
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    r->setRequestMethod(method);
    // The callback is captured by reference. This holds only because the synchronous run below
    // finishes before this frame returns.
    if (answering)
        r->setHeadersReceivedFunction([&answering](int) { answering(); });
    if (run(*r, method + u' ' + path) != 200)
        return std::nullopt;
    return r->responseUtf8();
}

std::optional<QJsonObject> PendraHttpApiV2::callForObject(const QString& method,
                                                          const QString& path) const {
    const auto text = callForText(method, path);
    if (!text)
        return std::nullopt;
    auto object = JSONParserV2::parseObject(*text);
    // Recorded with status 200, since the transport succeeded and only the body was unusable.
    if (!object)
        recordFailure(method + u' ' + path + u": the answer is not a JSON object"_s, 200);
    return object;
}

std::optional<QByteArray>
PendraHttpApiV2::fetchRemoteSyncInfo(const std::function<void()>& answering) const {
    return callForText(u"GET"_s, kSyncInfoPath, answering);
}

std::optional<QJsonObject> PendraHttpApiV2::getRemoteSyncInfo() const {
    return callForObject(u"GET"_s, kSyncInfoPath);
}

std::optional<QJsonObject> PendraHttpApiV2::getRemoteUserInfoMetadata() const {
    return callForObject(u"GET"_s, u"/v1/account/metadata"_s);
}

int PendraHttpApiV2::getRemoteNoteByGroup(const QStringList& rids, StoreContext& ctx) const {
    // An empty id list sends no request.
    if (rids.isEmpty())
        return 0;
    return applyRemoteNoteGroup(rids, fetchRemoteNoteGroup(rids), ctx);
}

PendraHttpApiV2::NoteGroupReply
PendraHttpApiV2::fetchRemoteNoteGroup(const QStringList& rids) const {
    // The base path "/v1/notes/" joined to the id list with a further "/".
    QStringList encoded;
    // Each id is encoded on its own, so a comma inside an id cannot split it into two ids of the
    // list.
    encoded.reserve(rids.size());
    for (const QString& rid : rids)
        encoded.append(pathSegment(rid));
    auto r =
        newPendraPostRequest(servicehosts::apiUrl(u"/v1/notes/"_s + u'/' + encoded.join(u',')));
    r->setRequestMethod(u"GET"_s);
    // One note alone may be as large as a note written here can become once escaped in JSON;
    // batches keep the transport's usual limit and fall back to single notes when they pass it.
    if (rids.size() == 1)
        r->setMaxReplyBytes(kMaxSingleNoteReplyBytes);
    r->startSynchronous();
    // Characters U+0000 to U+001F are removed before parsing; in UTF-8 they are single bytes that
    // never occur inside another character.
    NoteGroupReply reply;
    // The status and transport error are always copied, so applyRemoteNoteGroup can tell a missing
    // answer (0) from a refusal.
    reply.status = r->responseStatusCode();
    reply.error = r->error();
    if (reply.status != 200) {
        // On a refusal the body is read only for the service's message, trimmed to 200 characters.
        const auto object = replyObject(*r);
        reply.message = object ? object->value(u"message"_s).toString().left(200) : QString();
        return reply;
    }
    reply.text = r->responseUtf8();
    reply.text.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20; });
    // An empty or unparsable body leaves `notes` empty, and applyRemoteNoteGroup reports that as
    // "not a list of notes".
    if (reply.status == 200 && !reply.text.isEmpty()) {
        if (const auto array = JSONParserV2::parseArray(reply.text)) {
            // Only the notes asked for, each once: a reply holding others is not trusted with
            // them.
            QSet<QString> wanted(rids.cbegin(), rids.cend());
            QList<JSONParserV2::PreparedNote> prepared;
            for (const QJsonValue& n : *array) {
                const QJsonObject object = n.toObject();
                // QSet::remove returns true only the first time an id is removed, so duplicate
                // copies of a note and notes that were not asked for are both dropped. Preparing
                // happens here, off the storing thread.
                if (wanted.remove(object.value(u"id"_s).toString()))
                    prepared.append(JSONParserV2::prepareNote(object));
            }
            reply.notes = std::move(prepared);
        }
    }
    return reply;
}

int PendraHttpApiV2::applyRemoteNoteGroup(const QStringList& rids, const NoteGroupReply& reply,
                                          StoreContext& ctx) const {
    if (rids.isEmpty())
        return 0;
    // A 200 whose body did not yield a list is handled like a failed batch.
    if (reply.status != 200 || !reply.notes) {
        // A batch that fails as a whole is asked for again one note at a time, so that one note
        // the service cannot send (too large, unreadable) does not hold back the other nine.
        // A refused token would only be refused again.
        if (rids.size() > 1 && reply.status != 401) {
            int sum = 0;
            for (const QString& rid : rids)
                sum += getRemoteNoteByGroup({rid}, ctx);
            return sum;
        }
        QString what = u"downloading note "_s + rids.join(u',');
        if (reply.status == 0)
            what +=
                u": "_s + (reply.error.isEmpty() ? u"no answer from the service"_s : reply.error);
        else if (reply.status != 200)
            what += u": HTTP "_s + QString::number(reply.status) +
                    (reply.message.isEmpty() ? QString() : u" ("_s + reply.message + u')');
        else
            what += u": the answer is not a list of notes"_s;
        recordFailure(what, reply.status);
        return 0;
    }
    // One transaction per batch, opened only once the reply is in: no store lock is held across
    // the request. Notes edited here meanwhile are kept for the next upload.
    const QSet<QString> wanted(rids.cbegin(), rids.cend());
    // The transaction covers every note of the batch, so a batch is stored entirely or not at all.
    StoreTransaction tx(ctx);
    int applied = 0;
    for (const JSONParserV2::PreparedNote& n : *reply.notes) {
        // The wanted check is repeated because the reply may come from elsewhere than
        // fetchRemoteNoteGroup with the same ids.
        if (!wanted.contains(n.object.value(u"id"_s).toString()))
            continue;
        // Notes kept for a local edit and refused notes are not counted.
        if (JSONParserV2::applyDownloadedNote(n, ctx) == JSONParserV2::Applied::Written)
            ++applied;
    }
    // When the commit fails, none of the batch is stored, so the count returned is zero.
    if (!tx.commit())
        return 0;
    return applied;
}

std::optional<QJsonObject> PendraHttpApiV2::getTempRemoteNoteByRid(const Note& note) const {
    // A note that never reached the service has no id to fetch.
    if (note.rid().isEmpty())
        return std::nullopt;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note/"_s + pathSegment(note.rid())));
    r->setRequestMethod(u"GET"_s);
    // Only a note marked encrypted with the value 1 sends its password, and this header carries it
    // as stored, not Base64-encoded.
    if (note.encrypted() == 1)
        r->addRequestHeader(u"X-Note-Password"_s, note.password());
    if (run(*r, u"fetching note "_s + note.rid()) != 200)
        return std::nullopt;
    return replyObject(*r);
}

QJsonObject PendraHttpApiV2::noteBody(const Note& note, StoreContext& ctx) {
    QString categoryRid;
    // Category 0 means no notebook. A missing or not yet uploaded notebook also falls back to the
    // chosen default notebook, and if that is unavailable too the id is sent empty.
    if (note.category() != 0)
        if (auto c = ctx.fetchById<PDCategory>(note.category()))
            categoryRid = c->rid();
    if (categoryRid.isEmpty())
        if (auto d = PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx))
            categoryRid = d->rid();
    QJsonArray tags;
    // A tag string "a,b" becomes ["a","b"], and an empty string sends an empty array rather than
    // [""].
    if (!note.tag().isEmpty())
        for (const QString& t : note.tag().split(u','))
            tags.append(t);
    // A note without a valid creation time is sent as created now, in UTC.
    const QDateTime created =
        note.createtime().isValid() ? note.createtime() : QDateTime::currentDateTimeUtc();
    return {{u"title"_s, note.title()},
            {u"content"_s, note.content()},
            {u"categoryId"_s, categoryRid},
            {u"sourceUrl"_s, note.sourceurl().isNull() ? u""_s : note.sourceurl()},
            {u"importance"_s, note.pdimportance()},
            {u"tags"_s, tags},
            {u"passwordHint"_s, note.passwordhint().isNull() ? u""_s : note.passwordhint()},
            {u"password"_s, encodedPassword(note)},
            {u"updateTime"_s, coverDate2Str(note.updatetime())},
            {u"deleted"_s, note.isDelete() == 1},
            {u"createTime"_s, coverDate2Str(created)}};
}

QString PendraHttpApiV2::updateControlValue(const Note& note) {
    // A note that is deleted and finished tells the service not to touch its content.
    if (note.isDelete() == 1 && note.isFinish() == 1)
        return u"skip-content"_s;
    const QString pw = note.password();
    // A null or non-ASCII password is sent as "password=(null)". An empty but non-null one gives
    // "password=", because encodedPassword returns "" for it.
    if (pw.isNull() || !isAscii(pw))
        return u"password=(null)"_s;
    return u"password="_s + encodedPassword(note);
}

int PendraHttpApiV2::postRemoteNote(Note& note, StoreContext& ctx, int* finalStatus) const {
    int final = 0;
    // The returned value is the first attempt's status, while `finalStatus` receives the outcome
    // after any repeated posts.
    const int first = postNote(note, ctx, 0, &final);
    if (finalStatus)
        *finalStatus = final;
    return first;
}

int PendraHttpApiV2::postNote(Note& note, StoreContext& ctx, int repeats, int* finalStatus) const {
    *finalStatus = 0;
    const bool creating = note.rid().isEmpty();
    // An empty service id creates the note, and any other id overwrites the note with that id.
    const QString path = creating ? u"/v1/note"_s : u"/v1/note/"_s + pathSegment(note.rid());
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    if (note.encrypted() == 1)
        r->addRequestHeader(u"X-Update-Control"_s, updateControlValue(note));
    // The version guard makes the service refuse with 412 when its copy moved on since this
    // version.
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(note.version()));
    r->setPostBody(QJsonDocument(noteBody(note, ctx)).toJson(QJsonDocument::Compact));
    r->startSynchronous();
    const int status = r->responseStatusCode();
    const auto reply = replyObject(*r);
    const QString what =
        (creating ? u"creating note \""_s : u"saving note \""_s) + note.title().left(60) + u'"';
    if (status == 200) {
        if (!reply || !JSONParserV2::applyWriteReply(*reply, note, ctx)) {
            recordFailure(what + u": the service's answer is not a note"_s, status);
            return 0;
        }
        if (creating)
            PendraStorage::clearNotePost(note.id(), ctx);
        *finalStatus = status;
        return status;
    }
    // The service answered and refused: a creation it refused made no note there.
    if (creating && status >= 400 && status < 500 && status != 408 && status != 429)
        PendraStorage::clearNotePost(note.id(), ctx);
    *finalStatus =
        handleRefusedPost(note, status, reply ? reply->value(u"message"_s).toString() : QString(),
                          ctx, repeats, r.get(), what);
    return status;
}

void PendraHttpApiV2::postRemoteNote(Note& note, int status, const QString& message,
                                     StoreContext& ctx) const {
    handleRefusedPost(note, status, message, ctx, 0, nullptr, QString());
}

int PendraHttpApiV2::handleRefusedPost(Note& note, int status, const QString& message,
                                       StoreContext& ctx, int repeats, const ASIHTTPRequest* r,
                                       const QString& what) const {
    // Only these refusals can be settled locally: 412 means the version moved on, 404 means the
    // note is gone, and a 409 with the missing-category message means its notebook is gone. Every
    // other status is returned as it is.
    const bool retryable =
        status == 412 || status == 404 || (status == 409 && message == kMissingCategoryMessage);
    if (!retryable) {
        if (r)
            recordFailure(what, *r); // the flags stay; the next sync tries again
        return status;
    }
    // The repeat limit ends the postNote/handleRefusedPost recursion when each new attempt is
    // refused again.
    if (repeats >= kMaxRepeatedPosts) {
        qCWarning(lcApi) << "giving up on note" << note.rid() << "after" << repeats
                         << "repeated posts, status" << status;
        if (r)
            recordFailure(what, *r);
        return status;
    }
    if (status == 412) {
        const auto remote = getTempRemoteNoteByRid(note);
        const QJsonValue content = remote ? remote->value(u"content"_s) : QJsonValue();
        // When the service's text has the same MD5 digest as the local checksum, only the version
        // differed. Taking the service's version lets the next post overwrite without losing
        // anything.
        if (content.isString() && !note.checksum().isEmpty() &&
            md5HexDigest(content.toString()) == note.checksum()) {
            note.setVersion(remote->value(u"version"_s).toString());
        } else {
            // Keep the local text as a separate note; the service's copy comes down later.
            note.setRid(QString());
            // Clearing the id makes the repeated post create a new note under a conflict title
            // instead of overwriting the service's copy.
            note.setTitle(kConflictTitleFormat.arg(note.title()));
        }
    } else {
        // Both 404 and the missing-category 409 move the note to the default notebook. When no
        // default notebook exists, it keeps its category.
        if (auto fallback =
                PendraStorage::getDefaultCategory(settings::chosenDefaultNotebook(), ctx))
            note.setCategory(fallback->id());
        // The service no longer has this note (deleted for good elsewhere): posting it to its
        // old id can only fail again, so the local text goes up as a new note.
        if (status == 404)
            note.setRid(QString());
    }
    // The changed id, title, version or category is stored before the post, so the store matches
    // what is being sent.
    ctx.save(note);
    int final = 0;
    postNote(note, ctx, repeats + 1, &final);
    return final;
}

int PendraHttpApiV2::deleteRemoteNote(Note& note, StoreContext& ctx, int* finalStatus) const {
    // A deletion is an ordinary post: noteBody sends "deleted" true and updateControlValue asks
    // the service to skip the content.
    return postRemoteNote(note, ctx, finalStatus);
}

void PendraHttpApiV2::realdeleteRemoteNote(const Note& note) const {
    // A note the service never had needs no deletion there.
    if (note.rid().isEmpty())
        return;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note/"_s + pathSegment(note.rid())));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(note.version()));
    r->startSynchronous();
    // A note the service no longer has is gone as wanted.
    if (const int status = r->responseStatusCode(); status != 200 && status != 204 && status != 404)
        recordFailure(u"deleting note "_s + note.rid() + u" for good"_s, *r);
}

QJsonObject PendraHttpApiV2::categoryBody(const PDCategory& category, StoreContext& ctx) {
    QString parentRid;
    // A parent that is missing locally or not uploaded yet is sent as an empty parent id, which
    // places the notebook at the top.
    if (category.parent() != 0)
        if (auto p = ctx.fetchById<PDCategory>(category.parent()))
            parentRid = p->rid();
    return {{u"name"_s, category.name()},
            {u"accessLevel"_s, category.accesslevel() != 0 ? u"public"_s : u"private"_s},
            {u"parentId"_s, parentRid.isNull() ? u""_s : parentRid}};
}

void PendraHttpApiV2::postRemoteCategory(PDCategory& category, StoreContext& ctx) const {
    const QString path = category.rid().isEmpty()
                             ? u"/v1/note-category"_s
                             : u"/v1/note-category/"_s + pathSegment(category.rid());
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(category.version()));
    r->setPostBody(QJsonDocument(categoryBody(category, ctx)).toJson(QJsonDocument::Compact));
    const QString what = u"saving notebook \""_s + category.name() + u'"';
    r->startSynchronous();
    const int status = r->responseStatusCode();
    // Only a 200 carries the stored notebook, which dict2Category saves together with its new id
    // and version.
    if (status == 200) {
        const auto reply = replyObject(*r);
        if (!reply || !JSONParserV2::dict2Category(*reply, category, ctx))
            recordFailure(what + u": the service's answer is not a notebook"_s, 200);
        return;
    }
    qCWarning(lcApi) << "notebook write refused:" << status << r->responseString();
    if (!isSettledByNotebookList(status))
        recordFailure(what, *r);
}

void PendraHttpApiV2::deleteRemoteCategory(PDCategory& category, StoreContext& ctx) const {
    if (category.rid().isEmpty())
        return;
    auto r = newPendraPostRequest(
        servicehosts::apiUrl(u"/v1/note-category/"_s + pathSegment(category.rid())));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(category.version()));
    r->startSynchronous();
    if (r->responseStatusCode() != 200) {
        if (!isSettledByNotebookList(r->responseStatusCode()))
            recordFailure(u"deleting notebook \""_s + category.name() + u'"', *r);
        return;
    }
    if (auto reply = replyObject(*r))
        JSONParserV2::dict2Category(*reply, category, ctx);
}

std::optional<Attach> PendraHttpApiV2::postRemoteAttach(Attach& attach, StoreContext& ctx) const {
    // An attachment that already has a service id was uploaded before and is returned unchanged.
    if (!attach.rid().isEmpty())
        return attach;
    QByteArray bytes;
    const QUrl fileUrl = IOUtils::getAttachURL(attach, ctx);
    if (fileUrl.isLocalFile()) {
        QFile f(fileUrl.toLocalFile());
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    // A missing, unreadable or empty local file cannot be uploaded, so the attachment is marked
    // deleted and saved, and the caller receives nothing.
    if (bytes.isEmpty()) {
        attach.setIsDelete(1);
        ctx.save(attach);
        return std::nullopt;
    }
    QString noteRid;
    if (auto note = ctx.fetchById<Note>(attach.note()))
        noteRid = note->rid();
    if (noteRid.isEmpty())
        return attach; // its note is not on the service (yet): nothing to attach the file to
    // This multipart request is built here rather than by newPendraPostRequest, so it sets its own
    // token header and keeps the transport's cookie handling.
    ASIFormDataRequest r(servicehosts::apiUrl(u"/v1/note-attachment"_s));
    r.setRequestMethod(u"POST"_s);
    const QString token = m_token;
    if (!token.isEmpty())
        r.addRequestHeader(u"Authorization"_s, token);
    r.setPostFormat(ASIMultipartFormDataPostFormat);
    const QJsonObject description{{u"noteId"_s, noteRid},
                                  {u"type"_s, attach.type()},
                                  {u"uploadTime"_s, coverDate2Str(QDateTime::currentDateTimeUtc())},
                                  {u"filename"_s, attach.name()}};
    // The JSON description travels as the form value named "attachment", and the file bytes as the
    // part named "file".
    r.addPostValue(QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Compact)),
                   u"attachment"_s);
    r.addData(bytes, attach.name(), u"text/plain"_s, u"file"_s);
    const QString what = u"uploading attachment \""_s + attach.name() + u'"';
    if (run(r, what) == 200) {
        const auto reply = replyObject(r);
        std::optional<Note> repost;
        // The note is posted again only when the reply replaced a local file address in its
        // content with the service's address.
        if (!reply || !JSONParserV2::refreshAttachByJsonStr(*reply, attach, ctx, &repost))
            recordFailure(what + u": the service's answer is not an attachment"_s, 200);
        else if (repost)
            postRemoteNote(*repost, ctx);
    }
    // The attachment is returned even after a failed upload, with no service id, so a later sync
    // tries again.
    return attach;
}

bool PendraHttpApiV2::deleteRemoteAttach(Attach& attach, StoreContext& ctx) const {
    if (attach.rid().isEmpty())
        return false;
    auto r = newPendraPostRequest(
        servicehosts::apiUrl(u"/v1/note-attachment/"_s + pathSegment(attach.rid())));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(attach.version()));
    r->startSynchronous();
    // One the service no longer has is gone as wanted, and goes here too.
    const int status = r->responseStatusCode();
    if (status != 200 && status != 404) {
        recordFailure(u"deleting attachment \""_s + attach.name() + u'"', *r);
        return false;
    }
    // The finish flag is cleared before the record is removed through PendraStorage.
    attach.setIsFinish(0);
    PendraStorage::deleteEntity(attach, ctx);
    return true;
}

QList<PDCategory> PendraHttpApiV2::getRemoteCategoryList() const {
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note-categories"_s));
    r->setRequestMethod(u"GET"_s);
    r->startSynchronous();
    // Any status other than 200 gives an empty list and records no failure, so the result looks
    // the same as having no notebooks.
    if (r->responseStatusCode() != 200)
        return {};
    return JSONParserV2::json2CategoryList(r->responseString());
}

std::optional<QJsonObject>
PendraHttpApiV2::getRemoteNoteMetadataByCategoryID(const QString& categoryId) const {
    QString path = u"/v1/metadata"_s;
    // Without a category id the metadata covers every notebook. The id is percent-encoded so it
    // cannot add further query items.
    if (!categoryId.isEmpty())
        path += u"?categoryId="_s + QString::fromLatin1(QUrl::toPercentEncoding(categoryId));
    return callForObject(u"POST"_s, path); // with an empty body
}

bool PendraHttpApiV2::sendMailAction(const Note& note, const QString& address) const {
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/email"_s));
    const QJsonObject mail{{u"address"_s, address},
                           {u"displayName"_s, kMailDisplayName},
                           {u"subject"_s, note.title()},
                           {u"body"_s, note.content()}};
    r->setPostBody(QJsonDocument(mail).toJson(QJsonDocument::Compact));
    r->startSynchronous();
    // Failures of this call are not recorded in SyncProblems; the caller only gets false.
    return r->responseStatusCode() == 200 || r->responseStatusCode() == 204;
}

std::shared_ptr<ASIHTTPRequest> PendraHttpApiV2::newFileHostRequest(const QUrl& url,
                                                                    bool withToken) const {
    // Only URLs on the file host's origin get a request, so the token and the cookie are never
    // sent to another host.
    if (!isFileHostUrl(url))
        return nullptr;
    auto r = std::make_shared<ASIHTTPRequest>(url);
    r->setRequestMethod(u"GET"_s);
    const QString token = withToken ? m_token : QString();
    if (!token.isEmpty())
        r->addRequestHeader(u"Authorization"_s, token);
    ASIHTTPRequest::setSessionCookies({});
    r->setUseCookiePersistence(false);
    QNetworkCookie visiting(kVisitingCookie.toLatin1(), "true");
    visiting.setDomain(servicehosts::fileHostName());
    visiting.setPath(u"/"_s);
    // The cookie lasts 216000 seconds, which is 60 hours from now.
    visiting.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(216000));
    r->setRequestCookies({visiting});
    // The request is confined to its origin, so a redirect cannot carry the token elsewhere.
    r->setConfinedToOrigin(true);
    return r;
}

bool PendraHttpApiV2::isFileHostUrl(const QUrl& url) {
    // A URL with user info is refused even when its host matches.
    return url.userInfo().isEmpty() && ASIHTTPRequest::isSameOrigin(url, servicehosts::fileBase());
}

qint64 PendraHttpApiV2::attachFileLimit(double declaredSize) {
    const qint64 limit = IOUtils::kMaxAttachBytes;
    // The comparison is false for NaN, which counts as undeclared.
    const qint64 expected = declaredSize > 0 ? qint64(qMin(declaredSize, double(limit))) : limit;
    return expected + expected / 10 + 64 * 1024;
}

std::optional<QByteArray> PendraHttpApiV2::getAttachFileData(const QUrl& url) const {
    const auto r = newFileHostRequest(url);
    if (!r)
        return std::nullopt;
    // Redirects are not followed, so only the file host itself can supply the bytes, within the
    // limit for an undeclared size.
    r->setShouldRedirect(false);
    r->setMaxReplyBytes(attachFileLimit(0));
    r->startSynchronous();
    if (r->responseStatusCode() != 200)
        return std::nullopt;
    return r->responseData();
}

QString PendraHttpApiV2::downloadImage2CacheDir(const QString& urlText) const {
    const QStringList pieces = urlText.split(u"?auth="_s);
    // Only the text before "?auth=" is hashed, so the same image under changing tokens maps to one
    // cache file. Text with no marker, or with more than one, is hashed whole.
    const QString key = md5HexDigest(pieces.size() == 2 ? pieces.first() : urlText);
    const QString path =
        QDir(IOUtils::applicationDocumentsDirectory()).filePath(IOUtils::kCacheFolder + u'/' + key);
    // A non-empty cached file is reused without any request.
    if (QFileInfo(path).size() > 0)
        return path;
    const QUrl url(urlText, QUrl::TolerantMode);
    // On the file host the token travels in the "?auth=" query.
    std::shared_ptr<ASIHTTPRequest> r = newFileHostRequest(url, false);
    if (!r) {
        // An URL off the file host that still carries an auth query gets no request, so the token
        // is not sent to another host.
        if (QUrlQuery(url).hasQueryItem(u"auth"_s))
            return {};
        r = std::make_shared<ASIHTTPRequest>(url);
        r->setUseCookiePersistence(false);
    }
    r->startSynchronous();
    // An empty answer gives an empty path. A non-200 answer with a body returns the cache path
    // without writing to it.
    if (r->responseData().isEmpty())
        return {};
    if (r->responseStatusCode() != 200)
        return path;
    // The cache folder is created on demand, and a failure to create it or to write the file gives
    // an empty path.
    if (!PrivateFiles::makeFolder(QFileInfo(path).absolutePath()) ||
        !PrivateFiles::write(path, r->responseData()))
        return {};
    return path;
}

} // namespace pendra
