#pragma once

#include "attach.h"
#include "note.h"
#include "pdcategory.h"
#include "pdtag.h"
#include "storecontext.h"
#include "storeerror.h"
#include "userinfo.h"

#include <QMutex>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace pendra {

// A record's identity in the store: its entity and row id.
struct ObjectId {
    QString entity;
    qint64 id = 0;
    bool operator==(const ObjectId&) const = default;
};

// The store facade: opens the store file, hands out contexts, and holds every query and change of
// the records. Account-scoped queries use the current account's id at the moment of the call and
// compare it with SQL IS, so "no account" matches records whose uid is absent.
class PendraStorage {
public:
    static inline const QString kStoreFileName = QStringLiteral("zazava.storedata");
    // Identifier URIs: "x-coredata://<store UUID>/<Entity>/p<id>".
    static inline const QString kUriScheme = QStringLiteral("x-coredata://");

    static PendraStorage& shareInstanse();

    // --- store and contexts ---
    // The main thread's context, opened on first use; null when the store cannot be opened (the
    // error has then been presented).
    StoreContext* managedObjectContext();
    static StoreContext* managedObjectContextByThread();
    // Opens the store file (creating the data folder and the schema as needed); false on failure.
    bool persistentStoreCoordinator();
    // A new connection for a worker thread, bound to the calling thread.
    std::unique_ptr<StoreContext> newWorkerContext();
    static QString applicationFilesDirectory();
    QString storePath() const;
    // Closes the main context; the next use opens the store again.
    void close();
    std::optional<StoreError> lastError() const;

    using ErrorPresenter = std::function<void(const StoreError&)>;
    static void setErrorPresenter(ErrorPresenter presenter);

    // --- identity ---
    static QString uriRepresentation(const Record& record, const StoreContext& ctx);
    static QString uriRepresentation(const QString& entity, qint64 id, const StoreContext& ctx);
    static std::optional<ObjectId> managedObjectIDForURIRepresentation(const QString& uri,
                                                                       const StoreContext& ctx);
    template <class T>
    static std::optional<T> existingObject(const QString& uri, StoreContext& ctx) {
        const auto oid = managedObjectIDForURIRepresentation(uri, ctx);
        if (!oid || oid->entity != QLatin1String(T::entityInfo().name))
            return std::nullopt;
        return ctx.fetchById<T>(oid->id);
    }

    static bool saveContext(Record& record, StoreContext& ctx);
    static bool deleteEntity(const Record& record, StoreContext& ctx);
    static void sendNoteChangeEvent(const Note& note, const StoreContext& ctx);
    // A date cut down to the first day of its month, 00:00 local time.
    static QDateTime monthOf(const QDateTime& date);

    // --- accounts ---
    static QList<UserInfo> getAllUserInfo(StoreContext& ctx);
    static std::optional<UserInfo> getCurrentUser(StoreContext* ctx = nullptr);
    static std::optional<UserInfo> getUserInfoByName(const QString& loginName);
    static std::optional<UserInfo> getUserInfoByVexaID(const QString& vexaid, StoreContext& ctx);
    static std::optional<UserInfo> loginUserInfoByDict(const QVariantMap& dict,
                                                       StoreContext* ctx = nullptr);
    static void updateUserInfoByDict(const QVariantMap& dict, StoreContext& ctx);
    static UserInfo changeSelectedUserInfo(UserInfo& account, StoreContext& ctx);
    static void loginOutByUserInfo(UserInfo& account, StoreContext& ctx);

    // --- notebooks ---
    static std::optional<PDCategory> addCategory(const QString& name, int accessLevel,
                                                 const QString& pid, const PDCategory* parent,
                                                 StoreContext& ctx);
    static void updateCategory(PDCategory& category, const QString& name, int accessLevel,
                               StoreContext& ctx);
    static void updateCategoryBystatus(PDCategory& category, StoreContext& ctx);
    static void deleteCategoryAndNote(PDCategory& category, StoreContext& ctx);
    static std::optional<PDCategory> getCategoryByEntityID(const QString& rid, StoreContext& ctx);
    // Only the row id of that notebook, 0 for none: what a downloaded note links to.
    static qint64 categoryIdByEntityID(const QString& rid, StoreContext& ctx);
    // The notebook new notes go to: `chosenId` (an identifier URI, the user's choice) when that
    // notebook exists, else the account's default one.
    static std::optional<PDCategory> getDefaultCategory(const QString& chosenId, StoreContext& ctx);
    static QList<PDCategory> getCategoryListByAccesslevel(int accessLevel, const QString& order,
                                                          StoreContext& ctx);

    // --- notes ---
    static std::optional<Note> addNote(PDCategory& category, const QString& content,
                                       const QString& tag, const QString& title, StoreContext& ctx);
    static void updateNoteBystatus(Note& note, StoreContext& ctx);
    static void updateNoteLastOpenDate(Note& note, StoreContext& ctx);
    static void deleteNoteByStatus(Note& note, StoreContext& ctx);
    static std::optional<Note> getNoteByEntityID(const QString& rid, StoreContext& ctx);
    static QList<Note> getNoteArrayByTag(const QString& tagName, StoreContext& ctx);
    static QList<Note> getAllSimpleNoteArray(StoreContext& ctx);

    // --- trash ---
    static void deleteNoteFromTrash(QList<Note>& notes, StoreContext& ctx);
    // Notes whose notebook is gone go to getDefaultCategory(chosenDefaultId).
    static void restoreNoteFromTrash(QList<Note>& notes, const QString& chosenDefaultId,
                                     StoreContext& ctx);

    // --- attachments ---
    static std::optional<Attach> addAttch(const Note& note, const QString& name, double size,
                                          StoreContext& ctx);
    static void deleteAttachByStatus(Attach& attach, StoreContext& ctx);
    static QList<Attach> getRemoteAttachList(StoreContext& ctx);
    static std::optional<Attach> getAttachByURL(const QString& text, StoreContext& ctx);

    // --- tags ---
    static std::optional<PDTag> addTag(const QString& name, StoreContext& ctx);
    static bool checkTagExist(const QString& name, StoreContext& ctx);
    static QList<PDTag> getTagArrayFromDB(StoreContext& ctx);
    static bool updateTag(const QString& newName, PDTag& tag, const QString& oldName,
                          StoreContext& ctx);
    static bool deleteTag(PDTag& tag, bool isCleanOnly, StoreContext& ctx);
    // The tag string after renaming (or, with an absent new name, removing) one whole item; the
    // same string when the name is not a whole item of it.
    static QString replaceTagItem(const QString& tags, const QString& oldName,
                                  const QString& newName, bool remove);

    // --- counts (main context unless one is given) ---
    static qint64 queryNoteCountByUserID(StoreContext* ctx = nullptr);
    static qint64 queryTrashCountByUserID(StoreContext* ctx = nullptr);
    static qint64 queryStaredCountByUserID(StoreContext* ctx = nullptr);
    static qint64 queryUnSyncCountByUserID(StoreContext* ctx = nullptr);
    static qint64 queryRecentOpenCountByUserID(StoreContext* ctx = nullptr);
    static qint64 getNoteCountByTag(const QString& tagName, StoreContext* ctx = nullptr);
    static qint64 getNoteCountByCategory(const PDCategory& category, StoreContext& ctx);
    static qint64 updateNoteCountByCategory(PDCategory& category, StoreContext& ctx);

    // --- synchronisation queries ---
    static QList<PDCategory> getLocalCategoryRidList(StoreContext& ctx);
    static QList<PDCategory> getLocalChangeCategoryList(StoreContext& ctx);
    static QList<Note> getLocalChangeNoteList(StoreContext& ctx);
    static QList<Attach> getLocalChangeAttachList(StoreContext& ctx);
    static QList<Note> getLocalRealDeleteNoteList(StoreContext& ctx);
    // A note's creation about to be sent with content of the given digest; remembered until its
    // answer is stored (clearNotePost) so that a sync interrupted meanwhile can recognise the
    // service's copy instead of creating a second one.
    static bool markNotePostStarted(const Note& note, const QString& checksum, StoreContext& ctx);
    static void clearNotePost(qint64 noteId, StoreContext& ctx);
    struct InterruptedPost {
        qint64 note = 0;
        QString checksum;
    };
    // The current account's notes whose creation was sent and never answered; forgets the marks
    // of notes that have a service id by now.
    static QList<InterruptedPost> getInterruptedNotePosts(StoreContext& ctx);

private:
    PendraStorage() = default;
    bool openCoordinatorLocked();
    StoreContext* managedObjectContextLocked();
    void present(const StoreError& error);
    void reportErrors();

    mutable QMutex m_mutex;
    std::unique_ptr<StoreContext> m_main;
    bool m_coordinatorReady = false;
    QString m_storeUuid;
    std::optional<StoreError> m_lastError;
    QList<StoreError> m_unreported; // noted under the lock, shown after it
};

} // namespace pendra
