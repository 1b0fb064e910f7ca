#include "pendrahttpapiv2.h"

#include "jsonparserv2.h"
#include "net/asiformdatarequest.h"
#include "net/base64lines.h"
#include "session/ileaf.h"
#include "session/servicehosts.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace pendra {

Q_LOGGING_CATEGORY(lcApi, "pendra.api")

namespace {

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

} // namespace

std::unique_ptr<ASIHTTPRequest> PendraHttpApiV2::newPendraPostRequest(const QUrl& url) {
    auto r = std::make_unique<ASIHTTPRequest>(url);
    r->setRequestMethod(u"POST"_s);
    r->setTimeOutSeconds(kRequestTimeOutSeconds);
    const QString token = iLeaf::currentToken();
    if (!token.isEmpty())
        r->addRequestHeader(u"Authorization"_s, token);
    r->addRequestHeader(u"User-Agent"_s, kUserAgent);
    r->addRequestHeader(u"Content-Type"_s, u"application/json"_s);
    ASIHTTPRequest::setSessionCookies({});
    r->setUseCookiePersistence(false);
    return r;
}

QString PendraHttpApiV2::md5HexDigest(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString PendraHttpApiV2::coverDate2Str(const QDateTime& date) {
    return JSONParserV2::coverDateToString(date);
}

QString PendraHttpApiV2::ifMatchValue(const QString& version) {
    return u"\"version:"_s + (version.isNull() ? u"(null)"_s : version) + u'"';
}

std::optional<QByteArray> PendraHttpApiV2::callForText(const QString& method, const QString& path,
                                                       const std::function<void()>& answering) {
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    r->setRequestMethod(method);
    if (answering)
        r->setHeadersReceivedFunction([&answering](int) { answering(); });
    r->startSynchronous();
    if (r->responseStatusCode() != 200)
        return std::nullopt;
    return r->responseUtf8();
}

std::optional<QJsonObject> PendraHttpApiV2::callForObject(const QString& method,
                                                          const QString& path) {
    const auto text = callForText(method, path);
    return text ? JSONParserV2::parseObject(*text) : std::nullopt;
}

std::optional<QByteArray>
PendraHttpApiV2::fetchRemoteSyncInfo(const std::function<void()>& answering) {
    return callForText(u"GET"_s, kSyncInfoPath, answering);
}

std::optional<QJsonObject> PendraHttpApiV2::getRemoteSyncInfo() {
    return callForObject(u"GET"_s, kSyncInfoPath);
}

std::optional<QJsonObject> PendraHttpApiV2::getRemoteUserInfoMetadata() {
    return callForObject(u"GET"_s, u"/v1/account/metadata"_s);
}

int PendraHttpApiV2::getRemoteNoteByGroup(const QStringList& rids, StoreContext& ctx) {
    if (rids.isEmpty())
        return 0;
    return applyRemoteNoteGroup(rids, fetchRemoteNoteGroup(rids), ctx);
}

PendraHttpApiV2::NoteGroupReply PendraHttpApiV2::fetchRemoteNoteGroup(const QStringList& rids) {
    // The base path "/v1/notes/" joined to the id list with a further "/".
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/notes/"_s + u'/' + rids.join(u',')));
    r->setRequestMethod(u"GET"_s);
    r->startSynchronous();
    // Characters U+0000 to U+001F are removed before parsing; in UTF-8 they are single bytes that
    // never occur inside another character.
    NoteGroupReply reply;
    reply.status = r->responseStatusCode();
    reply.text = r->responseUtf8();
    reply.text.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (reply.status == 200 && !reply.text.isEmpty()) {
        if (const auto array = JSONParserV2::parseArray(reply.text)) {
            QList<JSONParserV2::PreparedNote> prepared;
            prepared.reserve(array->size());
            for (const QJsonValue& n : *array)
                prepared.append(JSONParserV2::prepareNote(n.toObject()));
            reply.notes = std::move(prepared);
        }
    }
    return reply;
}

int PendraHttpApiV2::applyRemoteNoteGroup(const QStringList& rids, const NoteGroupReply& reply,
                                          StoreContext& ctx) {
    if (rids.isEmpty() || reply.status != 200)
        return 0;
    if (reply.text.isEmpty() && rids.size() > 1) {
        int sum = 0;
        for (const QString& rid : rids)
            sum += getRemoteNoteByGroup({rid}, ctx);
        return sum;
    }
    if (!reply.notes)
        return 0;
    // One transaction per batch, opened only once the reply is in: no store lock is held across
    // the request.
    StoreTransaction tx(ctx);
    for (const JSONParserV2::PreparedNote& n : *reply.notes)
        JSONParserV2::dict2Note(n, nullptr, false, ctx);
    tx.commit();
    return int(reply.notes->size());
}

std::optional<QJsonObject> PendraHttpApiV2::getTempRemoteNoteByRid(const Note& note) {
    if (note.rid().isEmpty())
        return std::nullopt;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note/"_s + note.rid()));
    r->setRequestMethod(u"GET"_s);
    if (note.encrypted() == 1)
        r->addRequestHeader(u"X-Note-Password"_s, note.password());
    r->startSynchronous();
    if (r->responseStatusCode() != 200)
        return std::nullopt;
    return replyObject(*r);
}

QJsonObject PendraHttpApiV2::noteBody(const Note& note, StoreContext& ctx) {
    QString categoryRid;
    if (note.category() != 0)
        if (auto c = ctx.fetchById<PDCategory>(note.category()))
            categoryRid = c->rid();
    if (categoryRid.isEmpty())
        if (auto d = PendraStorage::getDefaultCategory(ctx))
            categoryRid = d->rid();
    QJsonArray tags;
    if (!note.tag().isEmpty())
        for (const QString& t : note.tag().split(u','))
            tags.append(t);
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
    if (note.isDelete() == 1 && note.isFinish() == 1)
        return u"skip-content"_s;
    const QString pw = note.password();
    if (pw.isNull() || !isAscii(pw))
        return u"password=(null)"_s;
    return u"password="_s + encodedPassword(note);
}

int PendraHttpApiV2::postRemoteNote(Note& note, StoreContext& ctx) {
    return postRemoteNote(note, ctx, 0);
}

int PendraHttpApiV2::postRemoteNote(Note& note, StoreContext& ctx, int repeats) {
    const QString path = note.rid().isEmpty() ? u"/v1/note"_s : u"/v1/note/"_s + note.rid();
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    if (note.encrypted() == 1)
        r->addRequestHeader(u"X-Update-Control"_s, updateControlValue(note));
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(note.version()));
    r->setPostBody(QJsonDocument(noteBody(note, ctx)).toJson(QJsonDocument::Compact));
    r->startSynchronous();
    const int status = r->responseStatusCode();
    const auto reply = replyObject(*r);
    if (status == 200 && reply) {
        JSONParserV2::dict2Note(*reply, &note, false, ctx);
        ctx.save(note);
    } else if (status != 200) {
        handleRefusedPost(note, status, reply ? reply->value(u"message"_s).toString() : QString(),
                          ctx, repeats);
    }
    return status;
}

void PendraHttpApiV2::postRemoteNote(Note& note, int status, const QString& message,
                                     StoreContext& ctx) {
    handleRefusedPost(note, status, message, ctx, 0);
}

void PendraHttpApiV2::handleRefusedPost(Note& note, int status, const QString& message,
                                        StoreContext& ctx, int repeats) {
    const bool retryable =
        status == 412 || status == 404 || (status == 409 && message == kMissingCategoryMessage);
    if (!retryable)
        return; // the flags stay; the next sync tries again
    if (repeats >= kMaxRepeatedPosts) {
        qCWarning(lcApi) << "giving up on note" << note.rid() << "after" << repeats
                         << "repeated posts, status" << status;
        return;
    }
    if (status == 412) {
        const auto remote = getTempRemoteNoteByRid(note);
        const QJsonValue content = remote ? remote->value(u"content"_s) : QJsonValue();
        if (content.isString() && !note.checksum().isEmpty() &&
            md5HexDigest(content.toString()) == note.checksum()) {
            note.setVersion(remote->value(u"version"_s).toString());
        } else {
            // Keep the local text as a separate note; the service's copy comes down later.
            note.setRid(QString());
            note.setTitle(kConflictTitleFormat.arg(note.title()));
        }
    } else {
        if (auto fallback = PendraStorage::getDefaultCategory(ctx))
            note.setCategory(fallback->id());
        // The service no longer has this note (deleted for good elsewhere): posting it to its
        // old id can only fail again, so the local text goes up as a new note.
        if (status == 404)
            note.setRid(QString());
    }
    ctx.save(note);
    postRemoteNote(note, ctx, repeats + 1);
}

void PendraHttpApiV2::deleteRemoteNote(Note& note, StoreContext& ctx) {
    postRemoteNote(note, ctx);
}

void PendraHttpApiV2::realdeleteRemoteNote(const Note& note) {
    if (note.rid().isEmpty())
        return;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note/"_s + note.rid()));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(note.version()));
    r->startSynchronous();
}

QJsonObject PendraHttpApiV2::categoryBody(const PDCategory& category, StoreContext& ctx) {
    QString parentRid;
    if (category.parent() != 0)
        if (auto p = ctx.fetchById<PDCategory>(category.parent()))
            parentRid = p->rid();
    return {{u"name"_s, category.name()},
            {u"accessLevel"_s, category.accesslevel() != 0 ? u"public"_s : u"private"_s},
            {u"parentId"_s, parentRid.isNull() ? u""_s : parentRid}};
}

void PendraHttpApiV2::postRemoteCategory(PDCategory& category, StoreContext& ctx) {
    const QString path = category.rid().isEmpty() ? u"/v1/note-category"_s
                                                  : u"/v1/note-category/"_s + category.rid();
    auto r = newPendraPostRequest(servicehosts::apiUrl(path));
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(category.version()));
    r->setPostBody(QJsonDocument(categoryBody(category, ctx)).toJson(QJsonDocument::Compact));
    r->startSynchronous();
    if (r->responseStatusCode() == 200) {
        if (auto reply = replyObject(*r))
            JSONParserV2::dict2Category(*reply, category, ctx);
        return;
    }
    qCWarning(lcApi) << "notebook write refused:" << r->responseStatusCode() << r->responseString();
}

void PendraHttpApiV2::deleteRemoteCategory(PDCategory& category, StoreContext& ctx) {
    if (category.rid().isEmpty())
        return;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note-category/"_s + category.rid()));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(category.version()));
    r->startSynchronous();
    if (r->responseStatusCode() == 200)
        if (auto reply = replyObject(*r))
            JSONParserV2::dict2Category(*reply, category, ctx);
}

std::optional<Attach> PendraHttpApiV2::postRemoteAttach(Attach& attach, StoreContext& ctx) {
    if (!attach.rid().isEmpty())
        return attach;
    QByteArray bytes;
    const QUrl fileUrl = IOUtils::getAttachURL(attach, ctx);
    if (fileUrl.isLocalFile()) {
        QFile f(fileUrl.toLocalFile());
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    if (bytes.isEmpty()) {
        attach.setIsDelete(1);
        ctx.save(attach);
        return std::nullopt;
    }
    QString noteRid;
    if (auto note = ctx.fetchById<Note>(attach.note()))
        noteRid = note->rid();
    ASIFormDataRequest r(servicehosts::apiUrl(u"/v1/note-attachment"_s));
    r.setRequestMethod(u"POST"_s);
    const QString token = iLeaf::currentToken();
    if (!token.isEmpty())
        r.addRequestHeader(u"Authorization"_s, token);
    r.setPostFormat(ASIMultipartFormDataPostFormat);
    const QJsonObject description{{u"noteId"_s, noteRid},
                                  {u"type"_s, attach.type()},
                                  {u"uploadTime"_s, coverDate2Str(QDateTime::currentDateTimeUtc())},
                                  {u"filename"_s, attach.name()}};
    r.addPostValue(QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Compact)),
                   u"attachment"_s);
    r.addData(bytes, attach.name(), u"text/plain"_s, u"file"_s);
    r.startSynchronous();
    if (r.responseStatusCode() == 200)
        if (auto reply = replyObject(r))
            JSONParserV2::refreshAttachByJsonStr(*reply, attach, ctx);
    return attach;
}

void PendraHttpApiV2::deleteRemoteAttach(Attach& attach, StoreContext& ctx) {
    if (attach.rid().isEmpty())
        return;
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note-attachment/"_s + attach.rid()));
    r->setRequestMethod(u"DELETE"_s);
    r->addRequestHeader(u"If-Match"_s, ifMatchValue(attach.version()));
    r->startSynchronous();
    if (r->responseStatusCode() != 200)
        return;
    attach.setIsFinish(0);
    PendraStorage::deleteEntity(attach, ctx);
}

QList<PDCategory> PendraHttpApiV2::getRemoteCategoryList() {
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/note-categories"_s));
    r->setRequestMethod(u"GET"_s);
    r->startSynchronous();
    if (r->responseStatusCode() != 200)
        return {};
    return JSONParserV2::json2CategoryList(r->responseString());
}

std::optional<QJsonObject>
PendraHttpApiV2::getRemoteNoteMetadataByCategoryID(const QString& categoryId) {
    QString path = u"/v1/metadata"_s;
    if (!categoryId.isEmpty())
        path += u"?categoryId="_s + QString::fromLatin1(QUrl::toPercentEncoding(categoryId));
    return callForObject(u"POST"_s, path); // with an empty body
}

bool PendraHttpApiV2::sendMailAction(const Note& note, const QString& address) {
    auto r = newPendraPostRequest(servicehosts::apiUrl(u"/v1/email"_s));
    const QJsonObject mail{{u"address"_s, address},
                           {u"displayName"_s, kMailDisplayName},
                           {u"subject"_s, note.title()},
                           {u"body"_s, note.content()}};
    r->setPostBody(QJsonDocument(mail).toJson(QJsonDocument::Compact));
    r->startSynchronous();
    return r->responseStatusCode() == 200 || r->responseStatusCode() == 204;
}

std::optional<QByteArray> PendraHttpApiV2::getAttachFileData(const QUrl& url) {
    // The account's token goes to the file host only.
    if (!url.toString().startsWith(servicehosts::fileHostPrefix()))
        return std::nullopt;
    ASIHTTPRequest::setSessionCookies({});
    ASIHTTPRequest r(url);
    const QString token = iLeaf::currentToken();
    if (!token.isEmpty())
        r.addRequestHeader(u"Authorization"_s, token);
    r.setShouldRedirect(false);
    r.setUseCookiePersistence(false);
    QNetworkCookie visiting(kVisitingCookie.toLatin1(), "true");
    visiting.setDomain(servicehosts::fileHostName());
    visiting.setPath(u"/"_s);
    visiting.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(216000));
    r.setRequestCookies({visiting});
    r.startSynchronous();
    if (r.responseStatusCode() != 200)
        return std::nullopt;
    return r.responseData();
}

QString PendraHttpApiV2::downloadImage2CacheDir(const QString& urlText) {
    const QStringList pieces = urlText.split(u"?auth="_s);
    const QString key = md5HexDigest(pieces.size() == 2 ? pieces.first() : urlText);
    const QString path =
        QDir(IOUtils::applicationDocumentsDirectory()).filePath(IOUtils::kCacheFolder + u'/' + key);
    if (QFileInfo(path).size() > 0)
        return path;
    ASIHTTPRequest r(QUrl(urlText, QUrl::TolerantMode));
    r.addRequestHeader(u"Cookie"_s, kVisitingCookie + u"=true"_s);
    r.startSynchronous();
    if (r.responseData().isEmpty())
        return {};
    if (r.responseStatusCode() != 200)
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(r.responseData()) != r.responseData().size() || !file.commit())
        return {};
    return path;
}

void PendraHttpApiV2::installAttachFetcher() {
    IOUtils::setAttachFetcher(
        [](const QUrl& url) { return getAttachFileData(url).value_or(QByteArray()); });
}

} // namespace pendra
