#pragma once

#include "attach.h"
#include "note.h"

#include <QList>

namespace pendra {

class StoreContext;

// Values derived from a note and its attachments.
class NoteValues {
public:
    // The most content, in UTF-8 bytes, that a note written here may hold: the service's answer
    // carrying such a note must still fit what the client reads back for one note.
    static constexpr qsizetype kMaxContentBytes = 32LL * 1024 * 1024;
    static bool contentFits(const QString& content) {
        // UTF-8 never needs more than three bytes per UTF-16 unit.
        return content.size() * 3 <= kMaxContentBytes ||
               content.toUtf8().size() <= kMaxContentBytes;
    }

    // Live file attachments ("attachment", not deleted) of the current account.
    static QList<Attach> existAttachs(const Note& note, StoreContext& ctx);
    // Live attachments of the current account, embedded images included.
    static QList<Attach> allAttachs(const Note& note, StoreContext& ctx);
    // Live file attachments of any account.
    static qint64 existAttachCount(const Note& note, StoreContext& ctx);
    static bool existSameNameAttach(const Note& note, const QString& name, StoreContext& ctx);
    static bool addAttach(const Note& note, const Attach& attach, const QByteArray& data,
                          StoreContext& ctx);
    static void updateAbstracts(Note& note);
    // A live note changed locally whose change has not reached the service yet.
    static bool hasPendingLocalEdit(const Note& note) {
        return hasPendingLocalEdit(note.isUpdate(), note.isFinish(), note.isDelete(),
                                   note.realdelete().toInt() == 1);
    }
    static bool hasPendingLocalEdit(qint64 isUpdate, qint64 isFinish, qint64 isDelete,
                                    bool deletedForGood) {
        return isUpdate == 1 && isFinish == 1 && isDelete == 0 && !deletedForGood;
    }
};

} // namespace pendra
