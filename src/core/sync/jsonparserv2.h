#pragma once

#include "store/attach.h"
#include "store/note.h"
#include "store/pdcategory.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

namespace pendra {

class StoreContext;

// Turns the service's JSON objects into store records and keeps their sync flags right.
// Service values are untrusted: an object whose known keys carry the wrong JSON type is refused
// as a whole and changes nothing.
class JSONParserV2 {
public:
    // Wire dates: "yyyy-MM-dd'T'HH:mm:ss'Z'" in GMT; an invalid date for text that does not match.
    static QDateTime coverStringToDate(const QString& text);
    static QString coverDateToString(const QDateTime& date);
    // Parses reply text as a JSON object or array; nothing when it is not JSON.
    static std::optional<QJsonObject> parseObject(const QString& text);
    static std::optional<QJsonArray> parseArray(const QString& text);
    static std::optional<QJsonObject> parseObject(const QByteArray& utf8);
    static std::optional<QJsonArray> parseArray(const QByteArray& utf8);

    // Maps a category list in order; a parent later in the list than its child stays unlinked.
    static QList<PDCategory> json2CategoryByList(const QJsonArray& list, StoreContext& ctx);
    // The reply of "/v1/note-categories", mapped in the main context.
    static QList<PDCategory> json2CategoryList(const QString& replyText);
    // Fills and saves the category; false (nothing changed) for a malformed object.
    static bool dict2Category(const QJsonObject& object, PDCategory& category, StoreContext& ctx);
    // Applies one note object to the given note, or to the current account's note with its id,
    // or to a new note; saves and announces it. Nothing for a malformed object.
    static std::optional<Note> dict2Note(const QJsonObject& object, Note* entity, bool savePwd,
                                         StoreContext& ctx);
    // The part of applying a note object that needs no store (type check, content digest,
    // abstract, dates and their months); safe on any thread, so the download's fetching threads
    // do it and the thread that stores the batches does not.
    struct PreparedNote {
        QJsonObject object;
        bool valid = false;
        QString checksum;
        QString abstracts;
        QDateTime createTime, updateTime;
        QDateTime createMonth, updateMonth; // their months' first days, local time
    };
    static PreparedNote prepareNote(const QJsonObject& object);
    static std::optional<Note> dict2Note(const PreparedNote& prepared, Note* entity, bool savePwd,
                                         StoreContext& ctx);
    // Applies a downloaded note unless the stored note holds a local change that has not reached
    // the service yet (left for the next upload, which settles it); one transaction.
    enum class Applied { Written, KeptLocalEdit, Refused };
    static Applied applyDownloadedNote(const PreparedNote& prepared, StoreContext& ctx);
    // Applies the answer to a note write: only the keys it carries, so a short answer keeps what
    // was just sent. When the stored note was edited while the write travelled, only the service
    // id and version are taken and the edit stays marked for the next sync. `sent` becomes the
    // stored note. False for a malformed answer.
    static bool applyWriteReply(const QJsonObject& reply, Note& sent, StoreContext& ctx);
    // Fills the attachment from the upload reply and brings its note up to date (version, and
    // the content's local file address replaced by the service address). When that changed the
    // content, `repost` receives the note, which must then be posted again. False for a
    // malformed object.
    static bool refreshAttachByJsonStr(const QJsonObject& object, Attach& attach, StoreContext& ctx,
                                       std::optional<Note>* repost = nullptr);
    // Stores the account figures of "/v1/account/metadata".
    static void updateUserInfo(const QJsonObject& object, StoreContext& ctx);

    static bool isCategoryObject(const QJsonObject& object);
    static bool isNoteObject(const QJsonObject& object);
    static bool isAttachObject(const QJsonObject& object);

private:
    static bool applyNote(const PreparedNote& prepared, Note& note, bool onlyPresentKeys,
                          StoreContext& ctx);
    static void fillAttach(const QJsonObject& object, Attach& attach);
};

} // namespace pendra
