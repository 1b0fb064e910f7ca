#include "jsonparserv2.h"

#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "text/htmltext.h"
#include "text/stringutil.h"

#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

enum JsonType { Str = 1, Num = 2, Bool = 4, Arr = 8, Obj = 16, Null = 32 };

int typeBit(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return Str;
    case QJsonValue::Double:
        return Num;
    case QJsonValue::Bool:
        return Bool;
    case QJsonValue::Array:
        return Arr;
    case QJsonValue::Object:
        return Obj;
    default:
        return Null;
    }
}

struct Rule {
    const char* key;
    int types;
};

// True when "id" is a non-empty string and every present key has one of its allowed types.
bool conforms(const QJsonObject& o, std::initializer_list<Rule> rules) {
    if (o.value(u"id"_s).toString().isEmpty())
        return false;
    for (const Rule& r : rules) {
        const auto it = o.constFind(QLatin1StringView(r.key));
        if (it != o.constEnd() && !(typeBit(*it) & r.types))
            return false;
    }
    return true;
}

QString text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1StringView(key)).toString();
}

// A JSON number as an integer (any fraction dropped); nothing when it is not a number or lies
// outside what a qint64 holds.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2^63 is exact as a double; NaN fails the test too.
    if (!(d >= -0x1p63 && d < 0x1p63))
        return std::nullopt;
    return v.toInteger(qint64(d)); // an integer the reply wrote is taken exactly
}

// A JSON number as decimal text ("10001"); empty when missing or out of range.
QString numberText(const QJsonObject& o, const char* key) {
    const auto n = wholeNumber(o.value(QLatin1StringView(key)));
    return n ? QString::number(*n) : QString();
}

// A declared file size in bytes: 0 (unknown) for anything but a number from 0 to 2^53.
double fileSize(const QJsonValue& v) {
    const double d = v.toDouble();
    return d >= 0 && d <= 0x1p53 ? d : 0;
}

QString emptyForNull(const QJsonValue& v) {
    return v.isString() ? v.toString() : u""_s;
}

} // namespace

QDateTime JSONParserV2::coverStringToDate(const QString& text) {
    // "yyyy-MM-ddTHH:mm:ssZ", read by hand: the format parser is slow for thousands of notes.
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' ||
        text[13] != u':' || text[16] != u':' || text[19] != u'Z')
        return QDateTime();
    auto number = [&](int from, int length) {
        int v = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

QString JSONParserV2::coverDateToString(const QDateTime& date) {
    return date.toUTC().toString(kWireDateFormat);
}

std::optional<QJsonObject> JSONParserV2::parseObject(const QString& text) {
    return parseObject(text.toUtf8());
}

std::optional<QJsonArray> JSONParserV2::parseArray(const QString& text) {
    return parseArray(text.toUtf8());
}

std::optional<QJsonObject> JSONParserV2::parseObject(const QByteArray& utf8) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> JSONParserV2::parseArray(const QByteArray& utf8) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isArray())
        return std::nullopt;
    return doc.array();
}

bool JSONParserV2::isCategoryObject(const QJsonObject& o) {
    return conforms(o, {{"name", Str | Null},
                        {"parentId", Str | Null},
                        {"accessLevel", Str | Null},
                        {"type", Str | Null},
                        {"userId", Num | Null},
                        {"version", Str | Null}});
}

bool JSONParserV2::isAttachObject(const QJsonObject& o) {
    return conforms(o, {{"filename", Str | Null},
                        {"type", Str | Null},
                        {"filesize", Num | Null},
                        {"uploadTime", Str | Null},
                        {"checksum", Str | Null},
                        {"version", Str | Null},
                        {"preNoteVersion", Str | Null},
                        {"noteVersion", Str | Null},
                        {"url", Str | Null}});
}

bool JSONParserV2::isNoteObject(const QJsonObject& o) {
    if (!conforms(o, {{"title", Str | Null},
                      {"tags", Arr | Null},
                      {"createTime", Str | Null},
                      {"updateTime", Str | Null},
                      {"version", Str | Null},
                      {"encrypted", Num | Bool | Null},
                      {"passwordHint", Str | Null},
                      {"importance", Str | Num | Null},
                      {"content", Str | Null},
                      {"userId", Num | Null},
                      {"deleted", Bool | Num | Null},
                      {"sourceUrl", Str | Null},
                      {"attachments", Arr | Null},
                      {"categoryId", Str | Null}}))
        return false;
    for (const QJsonValue& tag : o.value(u"tags"_s).toArray())
        if (!tag.isString())
            return false;
    for (const QJsonValue& a : o.value(u"attachments"_s).toArray())
        if (!a.isObject() || !isAttachObject(a.toObject()))
            return false;
    return true;
}

QList<PDCategory> JSONParserV2::json2CategoryByList(const QJsonArray& list, StoreContext& ctx) {
    QList<PDCategory> result;
    if (list.isEmpty())
        return result;
    const QString uid = ctx.accountUid();
    const QList<PDCategory> local = PendraStorage::getLocalCategoryRidList(ctx);
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        if (!isCategoryObject(object))
            continue;
        const QString rid = text(object, "id");
        QList<PDCategory> matches;
        for (const PDCategory& c : local)
            if (c.rid() == rid && c.uid() == uid)
                matches.append(c);
        PDCategory category;
        if (matches.size() == 1) {
            category = matches.first();
            ctx.refresh(category);
        } else if (auto found = PendraStorage::getCategoryByEntityID(rid, ctx)) {
            category = *found;
        }
        if (category.isNew() || category.version() != text(object, "version"))
            dict2Category(object, category, ctx);
        result.append(category);
    }
    return result;
}

QList<PDCategory> JSONParserV2::json2CategoryList(const QString& replyText) {
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    const auto list = parseArray(replyText);
    if (!ctx || !list)
        return {};
    return json2CategoryByList(*list, *ctx);
}

bool JSONParserV2::dict2Category(const QJsonObject& object, PDCategory& category,
                                 StoreContext& ctx) {
    if (object.isEmpty() || !isCategoryObject(object))
        return false;
    category.setRid(text(object, "id"));
    category.setName(text(object, "name"));
    const QString parentId = text(object, "parentId");
    std::optional<PDCategory> parent;
    if (!parentId.isEmpty())
        parent = PendraStorage::getCategoryByEntityID(parentId, ctx);
    category.setParent(parent ? parent->id() : 0);
    if (object.contains(u"accessLevel"_s))
        category.setAccesslevel(text(object, "accessLevel") == u"private"_s ? 0 : 1);
    category.setNdefault(text(object, "type") == u"default"_s ? 1 : 0);
    // Notebooks belong to the account whose calls brought them, whatever the object says.
    category.setUid(ctx.accountUid());
    category.setVersion(text(object, "version"));
    category.setIsDelete(0);
    category.setIsUpdate(0);
    category.setIsFinish(0);
    return ctx.save(category);
}

void JSONParserV2::fillAttach(const QJsonObject& object, Attach& attach) {
    attach.setRid(text(object, "id"));
    attach.setName(text(object, "filename"));
    attach.setType(text(object, "type"));
    attach.setSize(fileSize(object.value(u"filesize"_s)));
    attach.setTime(coverStringToDate(text(object, "uploadTime")));
    attach.setChecksum(text(object, "checksum"));
    attach.setVersion(text(object, "version"));
    attach.setIsDelete(0);
    attach.setIsFinish(0);
}

JSONParserV2::PreparedNote JSONParserV2::prepareNote(const QJsonObject& object) {
    PreparedNote p;
    p.object = object;
    p.valid = !object.isEmpty() && isNoteObject(object);
    if (p.valid) {
        const QString content = text(object, "content");
        p.checksum = md5HexDigest(content);
        p.abstracts = HtmlText::abstractForContent(content);
        p.createTime = coverStringToDate(text(object, "createTime"));
        p.createMonth = PendraStorage::monthOf(p.createTime);
        p.updateTime = coverStringToDate(text(object, "updateTime"));
        p.updateMonth = PendraStorage::monthOf(p.updateTime);
    }
    return p;
}

std::optional<Note> JSONParserV2::dict2Note(const QJsonObject& object, Note* entity, bool savePwd,
                                            StoreContext& ctx) {
    return dict2Note(prepareNote(object), entity, savePwd, ctx);
}

std::optional<Note> JSONParserV2::dict2Note(const PreparedNote& prepared, Note* entity,
                                            bool savePwd, StoreContext& ctx) {
    Q_UNUSED(savePwd); // the password never comes from the service
    if (!prepared.valid)
        return entity ? std::optional<Note>(*entity) : std::nullopt;
    StoreTransaction tx(ctx);
    Note found;
    if (!entity) {
        if (auto existing = PendraStorage::getNoteByEntityID(text(prepared.object, "id"), ctx))
            found = *existing;
    }
    Note& note = entity ? *entity : found;
    // A note deleted for good here that the service still sends at a newer version was changed
    // elsewhere after the delete went out: it comes back rather than disappearing with that change.
    if (!entity && note.realdelete().toInt() == 1)
        note.setRealdelete(QVariant());
    if (!applyNote(prepared, note, false, ctx) || !tx.commit())
        return std::nullopt;
    PendraStorage::sendNoteChangeEvent(note, ctx);
    return note;
}

JSONParserV2::Applied JSONParserV2::applyDownloadedNote(const PreparedNote& prepared,
                                                        StoreContext& ctx) {
    if (!prepared.valid)
        return Applied::Refused;
    // The look at the stored note and the write share one transaction: an edit saved by anyone
    // before it is seen here; one saved after it waits for the commit.
    StoreTransaction tx(ctx);
    Note note;
    if (auto existing = PendraStorage::getNoteByEntityID(text(prepared.object, "id"), ctx)) {
        if (NoteValues::hasPendingLocalEdit(*existing))
            return Applied::KeptLocalEdit; // the next upload settles it
        note = *existing;
    }
    if (note.realdelete().toInt() == 1)
        note.setRealdelete(QVariant());
    if (!applyNote(prepared, note, false, ctx) || !tx.commit())
        return Applied::Refused;
    PendraStorage::sendNoteChangeEvent(note, ctx);
    return Applied::Written;
}

bool JSONParserV2::applyWriteReply(const QJsonObject& reply, Note& sent, StoreContext& ctx) {
    const PreparedNote prepared = prepareNote(reply);
    if (!prepared.valid)
        return false;
    StoreTransaction tx(ctx);
    // The note may have been edited while its write travelled: that edit is kept and stays
    // marked for the next sync, which sends it with the version answered here.
    const std::optional<Note> stored = sent.isNew() ? std::nullopt : ctx.fetchById<Note>(sent.id());
    const bool editedMeanwhile =
        stored &&
        (stored->updatetime() != sent.updatetime() || stored->content() != sent.content() ||
         stored->title() != sent.title() || stored->tag() != sent.tag() ||
         stored->category() != sent.category() || stored->isDelete() != sent.isDelete());
    bool ok = false;
    if (editedMeanwhile) {
        Note note = *stored;
        note.setRid(text(reply, "id"));
        if (reply.value(u"version"_s).isString())
            note.setVersion(text(reply, "version"));
        ok = ctx.save(note);
        if (ok)
            sent = note;
    } else {
        ok = applyNote(prepared, sent, true, ctx);
    }
    if (!ok || !tx.commit())
        return false;
    PendraStorage::sendNoteChangeEvent(sent, ctx);
    return true;
}

bool JSONParserV2::applyNote(const PreparedNote& prepared, Note& note, bool onlyPresentKeys,
                             StoreContext& ctx) {
    const QJsonObject& object = prepared.object;
    // A write answer applies what it carries; a downloaded note is the service's whole copy.
    auto has = [&](const char* key) {
        return !onlyPresentKeys || object.contains(QLatin1StringView(key));
    };

    // 1. Service id, title, tags.
    note.setRid(text(object, "id"));
    if (has("title"))
        note.setTitle(text(object, "title"));
    const QJsonArray tags = object.value(u"tags"_s).toArray();
    if (!tags.isEmpty()) {
        QStringList names;
        for (const QJsonValue& t : tags) {
            names.append(t.toString());
            PendraStorage::addTag(t.toString(), ctx);
        }
        note.setTag(names.join(u','));
    }

    // 2. Dates, version, flags, content. The note belongs to the account whose calls brought it,
    // whatever the object says.
    if (has("createTime")) {
        note.setCreatetime(prepared.createTime);
        note.setOrdercreatedatemonth(prepared.createMonth);
    }
    if (has("updateTime")) {
        note.setUpdatetime(prepared.updateTime);
        note.setOrderupdatedatemonth(prepared.updateMonth);
    }
    if (has("version"))
        note.setVersion(text(object, "version"));
    const QJsonValue encrypted = object.value(u"encrypted"_s);
    if (has("encrypted"))
        note.setEncrypted(encrypted.isUndefined() || encrypted.isNull()
                              ? QVariant()
                              : QVariant(encrypted.toInt(encrypted.toBool())));
    if (has("passwordHint"))
        note.setPasswordhint(emptyForNull(object.value(u"passwordHint"_s)));
    const QJsonValue importance = object.value(u"importance"_s);
    if (has("importance"))
        note.setPdimportance(importance.isDouble() ? numberText(object, "importance")
                                                   : importance.toString());
    if (has("content")) {
        note.setContent(text(object, "content"));
        note.setChecksum(prepared.checksum);
        // 3. Abstract (computed with the digest in prepareNote, as NoteValues::updateAbstracts
        // does).
        note.setAbstracts(prepared.abstracts);
    }
    note.setUid(ctx.accountUid());
    note.setIsUpdate(0);
    note.setIsFinish(0);
    const QJsonValue deleted = object.value(u"deleted"_s);
    if (has("deleted"))
        note.setIsDelete(deleted.toBool() || deleted.toInt() == 1 ? 1 : 0);
    if (has("sourceUrl"))
        note.setSourceurl(emptyForNull(object.value(u"sourceUrl"_s)));

    // 4. Notebook; an unknown id clears it. Set before the one save, since the attachments below
    // need the note's row and change nothing the notebook depends on.
    if (has("categoryId")) {
        const qint64 categoryId =
            PendraStorage::categoryIdByEntityID(text(object, "categoryId"), ctx);
        if (note.category() != categoryId)
            note.setCategory(categoryId);
    }
    const bool wasNew = note.isNew();
    if (!ctx.save(note))
        return false;

    // An object without an attachment list says nothing about the note's attachments.
    if (!object.contains(u"attachments"_s))
        return true;
    const QJsonArray incoming = object.value(u"attachments"_s).toArray();
    QSet<QString> incomingIds;
    incomingIds.reserve(incoming.size());
    for (const QJsonValue& a : incoming)
        incomingIds.insert(a.toObject().value(u"id"_s).toString());

    // 5. Uploaded, live attachments the service no longer lists go.
    QSet<QString> known; // service ids of the note's live attachments of this account
    if (!wasNew) {
        const QString uid = note.uid();
        for (const Attach& a : ctx.fetch<Attach>("note = ?", {note.id()})) {
            if (!a.rid().isEmpty() && a.isDelete() != 1 && !incomingIds.contains(a.rid()))
                ctx.remove(a);
            else if (a.isDelete() == 0 && a.uid() == uid)
                known.insert(a.rid());
        }
    }

    // 6. Listed attachments the note does not have (alive, this account) are added.
    for (const QJsonValue& value : incoming) {
        const QJsonObject a = value.toObject();
        const QString rid = text(a, "id");
        if (known.contains(rid))
            continue;
        Attach attach;
        fillAttach(a, attach);
        attach.setUrl(text(a, "url"));
        attach.setNote(note.id());
        attach.setUid(note.uid());
        if (ctx.save(attach))
            known.insert(rid);
    }
    return true;
}

bool JSONParserV2::refreshAttachByJsonStr(const QJsonObject& object, Attach& attach,
                                          StoreContext& ctx, std::optional<Note>* repost) {
    if (object.isEmpty() || !isAttachObject(object))
        return false;
    fillAttach(object, attach);
    std::optional<Note> note;
    if (attach.note() != 0)
        note = ctx.fetchById<Note>(attach.note());
    if (note && note->version() == text(object, "preNoteVersion") &&
        object.value(u"preNoteVersion"_s).isString()) {
        note->setVersion(text(object, "noteVersion"));
        ctx.save(*note);
    }
    const QString url = text(object, "url");
    if (!attach.localfileurl().isEmpty() && attach.url().isEmpty()) {
        bool contained = false;
        if (note && note->content().contains(attach.localfileurl())) {
            contained = true;
            note->setContent(QString(note->content()).replace(attach.localfileurl(), url));
            ctx.save(*note);
        }
        attach.setUrl(url);
        ctx.save(attach);
        if (contained && repost)
            *repost = note;
        return true;
    }
    attach.setUrl(url);
    ctx.save(attach);
    return true;
}

void JSONParserV2::updateUserInfo(const QJsonObject& object, StoreContext& ctx) {
    const QString userId = numberText(object, "userId");
    if (userId.isEmpty())
        return;
    QVariantMap dict = object.toVariantMap();
    dict.insert(u"userId"_s, userId);
    // Numbers go on as integers or not at all: the store reads them as such.
    for (const char* key : {"totalQuota", "usedQuota", "isVip"}) {
        const QLatin1StringView name(key);
        if (!object.value(name).isDouble())
            continue;
        if (const auto n = wholeNumber(object.value(name)))
            dict.insert(name, name == "isVip"_L1 ? QVariant(*n) : QVariant(QString::number(*n)));
        else
            dict.remove(name);
    }
    PendraStorage::updateUserInfoByDict(dict, ctx);
}

} // namespace pendra
