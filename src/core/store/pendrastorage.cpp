#include "pendrastorage.h"

#include "base/privatefiles.h"
#include "notefilter.h"
#include "notevalues.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "storeschema.h"
#include "text/htmltext.h"
#include "text/stringutil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

QMutex& hooksMutex() {
    static QMutex m;
    return m;
}
PendraStorage::ErrorPresenter& errorPresenter() {
    static PendraStorage::ErrorPresenter p;
    return p;
}

QThread* mainThread() {
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                        : QThread::currentThread();
}

const char* const kEntityNames[] = {"UserInfo", "PDCategory", "PDTag", "Note", "Attach"};

// Saves a note and the refreshed count of its notebook in one transaction.
bool saveNoteWithCount(Note& note, StoreContext& ctx) {
    StoreTransaction tx(ctx);
    if (!ctx.save(note))
        return false;
    if (auto category = ctx.fetchById<PDCategory>(note.category())) {
        PendraStorage::updateNoteCountByCategory(*category, ctx);
        ctx.save(*category);
    }
    return tx.commit();
}

const char* const kChangeListWhere = "uid IS ?1 AND " PENDRA_CHANGED_RECORD;

// Every live note without a service id goes up, whatever its version: besides a note never
// uploaded this is a conflict copy whose post failed, which keeps the old version for its If-Match
// and would otherwise never be sent again. A note trashed before its first upload stays local.
const char* const kNoteChangeListWhere = "uid IS ?1 AND " PENDRA_CHANGED_NOTE;

} // namespace

PendraStorage& PendraStorage::shareInstanse() {
    static PendraStorage instance; // thread-safe one-time creation
    return instance;
}

void PendraStorage::setErrorPresenter(ErrorPresenter presenter) {
    QMutexLocker lock(&hooksMutex());
    errorPresenter() = std::move(presenter);
}

// Called with m_mutex held: the error is only noted; reportErrors() shows it once the lock is
// released, so a presenter may use the store.
void PendraStorage::present(const StoreError& error) {
    m_lastError = error;
    m_unreported.append(error);
    qWarning().noquote() << "store error" << error.domain << error.code << error.description
                         << error.failureReason;
}

// Hands the noted errors to the presenter, on the main thread: a worker's are queued there.
void PendraStorage::reportErrors() {
    QList<StoreError> errors;
    {
        QMutexLocker lock(&m_mutex);
        errors.swap(m_unreported);
    }
    ErrorPresenter presenter;
    {
        QMutexLocker lock(&hooksMutex());
        presenter = errorPresenter();
    }
    if (!presenter)
        return;
    for (const StoreError& e : std::as_const(errors)) {
        if (QThread::currentThread() == mainThread() || !QCoreApplication::instance())
            presenter(e);
        else
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [presenter, e] { presenter(e); },
                Qt::QueuedConnection);
    }
}

QString PendraStorage::applicationFilesDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/zazava"_s;
}

QString PendraStorage::storePath() const {
    return applicationFilesDirectory() + u'/' + kStoreFileName;
}

std::optional<StoreError> PendraStorage::lastError() const {
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool PendraStorage::persistentStoreCoordinator() {
    bool ok = false;
    {
        QMutexLocker lock(&m_mutex);
        ok = openCoordinatorLocked();
    }
    reportErrors();
    return ok;
}

bool PendraStorage::openCoordinatorLocked() {
    if (m_coordinatorReady)
        return true;
    const QString folder = applicationFilesDirectory();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        present({kStoreErrorDomain, kStoreErrorFolderIsFile,
                 u"Expected a folder to store application data, found a file (%1)."_s.arg(folder),
                 QString()});
        return false;
    }
    // The folder and the store hold the token and every note: the user's alone, also when an
    // older version made them readable.
    if (!PrivateFiles::makeFolder(folder)) {
        const int err = errno;
        present({u"POSIX"_s, err, u"The data folder %1 could not be created."_s.arg(folder),
                 QString::fromLocal8Bit(std::strerror(err))});
        return false;
    }
    if (!PrivateFiles::prepareStoreFile(storePath()))
        qWarning().noquote() << "could not make the store file private:" << storePath();
    int code = 0;
    QString message;
    std::unique_ptr<StoreContext> ctx = StoreContext::open(storePath(), &code, &message);
    if (!ctx) {
        present({u"SQLite"_s, code, u"The store file %1 could not be opened."_s.arg(storePath()),
                 message});
        return false;
    }
    if (!StoreSchema::prepare(*ctx, &message)) {
        present({u"SQLite"_s, 0, u"The store file %1 could not be opened."_s.arg(storePath()),
                 message});
        return false;
    }
    m_storeUuid = ctx->storeUuid();
    m_coordinatorReady = true;
    if (!m_main && QThread::currentThread() == mainThread())
        m_main = std::move(ctx); // keep the connection as the main context
    return true;
}

StoreContext* PendraStorage::managedObjectContext() {
    StoreContext* ctx = managedObjectContextLocked();
    reportErrors();
    return ctx;
}

StoreContext* PendraStorage::managedObjectContextLocked() {
    QMutexLocker lock(&m_mutex);
    if (m_main)
        return m_main.get();
    if (openCoordinatorLocked() && !m_main) {
        int code = 0;
        QString message;
        m_main = StoreContext::open(storePath(), &code, &message);
        if (m_main)
            m_main->setStoreUuid(m_storeUuid);
    }
    if (!m_main) {
        m_coordinatorReady = false; // the next call tries again
        present({kStoreErrorDomain, kStoreErrorNoStore, u"Failed to initialize the store"_s,
                 u"There was an error building up the data file."_s});
        return nullptr;
    }
    return m_main.get();
}

StoreContext* PendraStorage::managedObjectContextByThread() {
    return shareInstanse().managedObjectContext();
}

std::unique_ptr<StoreContext> PendraStorage::newWorkerContext() {
    QString uuid;
    {
        QMutexLocker lock(&m_mutex);
        if (openCoordinatorLocked())
            uuid = m_storeUuid;
    }
    if (uuid.isEmpty()) {
        reportErrors();
        return nullptr;
    }
    int code = 0;
    QString message;
    auto ctx = StoreContext::open(storePath(), &code, &message);
    if (ctx)
        ctx->setStoreUuid(uuid);
    else
        qWarning().noquote() << "worker context could not be opened:" << message;
    return ctx;
}

void PendraStorage::close() {
    QMutexLocker lock(&m_mutex);
    m_main.reset();
    m_coordinatorReady = false;
    m_storeUuid.clear();
    m_lastError.reset();
}

// --- identity ---

QString PendraStorage::uriRepresentation(const QString& entity, qint64 id,
                                         const StoreContext& ctx) {
    return kUriScheme + ctx.storeUuid() + u'/' + entity + u"/p"_s + QString::number(id);
}

QString PendraStorage::uriRepresentation(const Record& record, const StoreContext& ctx) {
    if (record.isNew())
        return QString();
    return uriRepresentation(QString::fromLatin1(record.entity().name), record.id(), ctx);
}

std::optional<ObjectId>
PendraStorage::managedObjectIDForURIRepresentation(const QString& uri, const StoreContext& ctx) {
    if (!uri.startsWith(kUriScheme))
        return std::nullopt;
    const QStringList parts = uri.mid(kUriScheme.size()).split(u'/');
    if (parts.size() != 3 || parts[0].compare(ctx.storeUuid(), Qt::CaseInsensitive) != 0 ||
        ctx.storeUuid().isEmpty())
        return std::nullopt;
    bool known = false;
    for (const char* name : kEntityNames)
        known = known || parts[1] == QLatin1String(name);
    if (!known || !parts[2].startsWith(u'p'))
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts[2].mid(1).toLongLong(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return ObjectId{parts[1], id};
}

bool PendraStorage::saveContext(Record& record, StoreContext& ctx) {
    return ctx.save(record);
}

bool PendraStorage::deleteEntity(const Record& record, StoreContext& ctx) {
    return ctx.remove(record);
}

void PendraStorage::sendNoteChangeEvent(const Note& note, const StoreContext& ctx) {
    NotificationCenter::defaultCenter().post(
        notifications::kNoteChangeFinish,
        {{notifications::kKeyNote, uriRepresentation(note, ctx)}});
}

QDateTime PendraStorage::monthOf(const QDateTime& date) {
    if (!date.isValid())
        return QDateTime();
    // The system zone read once: converting through Qt::LocalTime makes the C library look at
    // /etc/localtime on every call, several times per downloaded note.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate d = date.toTimeZone(zone).date();
    return QDate(d.year(), d.month(), 1).startOfDay(zone);
}

// --- accounts ---

QList<UserInfo> PendraStorage::getAllUserInfo(StoreContext& ctx) {
    return ctx.fetch<UserInfo>(nullptr, {}, "id");
}

namespace {
std::optional<UserInfo> single(QList<UserInfo> rows) {
    if (rows.size() != 1)
        return std::nullopt;
    return rows.first();
}
} // namespace

std::optional<UserInfo> PendraStorage::getCurrentUser(StoreContext* ctx) {
    if (!ctx)
        ctx = managedObjectContextByThread();
    if (!ctx)
        return std::nullopt;
    return single(ctx->fetch<UserInfo>("selected = 1"));
}

std::optional<UserInfo> PendraStorage::getUserInfoByName(const QString& loginName) {
    StoreContext* ctx = managedObjectContextByThread();
    if (!ctx)
        return std::nullopt;
    return single(ctx->fetch<UserInfo>("loginname IS ?", {loginName}));
}

std::optional<UserInfo> PendraStorage::getUserInfoByVexaID(const QString& vexaid,
                                                           StoreContext& ctx) {
    return single(ctx.fetch<UserInfo>("vexaid IS ?", {vexaid}));
}

std::optional<UserInfo> PendraStorage::loginUserInfoByDict(const QVariantMap& dict,
                                                           StoreContext* ctx) {
    if (!ctx)
        ctx = managedObjectContextByThread();
    const QString id = stringValue(dict.value(u"id"_s));
    if (!ctx || id.isEmpty())
        return std::nullopt; // a sign-in without an account id selects nothing
    StoreTransaction tx(*ctx);
    ctx->prepare("UPDATE UserInfo SET selected = 0").exec();
    QList<UserInfo> existing = ctx->fetch<UserInfo>("vexaid = ?", {id}, "id", 1);
    UserInfo account = existing.isEmpty() ? UserInfo() : existing.first();
    account.setName(stringValue(dict.value(u"nickName"_s)));
    account.setToken(stringValue(dict.value(u"token"_s)));
    account.setVexaid(id);
    account.setSelected(1);
    account.setLoginname(stringValue(dict.value(u"loginname"_s)));
    if (!ctx->save(account) || !tx.commit())
        return std::nullopt;
    return account;
}

void PendraStorage::updateUserInfoByDict(const QVariantMap& dict, StoreContext& ctx) {
    const QString id = stringValue(dict.value(u"userId"_s));
    if (id.isEmpty())
        return;
    QList<UserInfo> rows = ctx.fetch<UserInfo>("vexaid = ?", {id}, "id", 1);
    if (rows.isEmpty())
        return;
    UserInfo& account = rows.first();
    if (dict.contains(u"createTime"_s)) {
        QDateTime t =
            QDateTime::fromString(dict.value(u"createTime"_s).toString(), kWireDateFormat);
        t.setTimeZone(QTimeZone::utc());
        account.setCreatetime(t);
    }
    const QVariant vip = dict.value(u"isVip"_s);
    account.setIsvip(vip.isValid() && !vip.isNull() ? QVariant(vip.toLongLong()) : QVariant());
    account.setName(stringValue(dict.value(u"nickName"_s)));
    account.setTotalquota(stringValue(dict.value(u"totalQuota"_s)));
    account.setUsedquota(stringValue(dict.value(u"usedQuota"_s)));
    ctx.save(account);
}

UserInfo PendraStorage::changeSelectedUserInfo(UserInfo& account, StoreContext& ctx) {
    StoreTransaction tx(ctx);
    {
        SqlStatement st = ctx.prepare("UPDATE UserInfo SET selected = 0 WHERE id <> ?");
        st.bind(1, account.id());
        st.exec();
    }
    account.setSelected(1);
    ctx.save(account);
    tx.commit();
    return account;
}

void PendraStorage::loginOutByUserInfo(UserInfo& account, StoreContext& ctx) {
    account.setSelected(0);
    ctx.save(account);
}

// --- notebooks ---

std::optional<PDCategory> PendraStorage::addCategory(const QString& name, int accessLevel,
                                                     const QString& /*pid*/,
                                                     const PDCategory* parent, StoreContext& ctx) {
    PDCategory category;
    category.setName(name);
    category.setAccesslevel(accessLevel);
    if (parent)
        category.setParent(parent->id());
    category.setUid(ctx.accountUid());
    if (!ctx.save(category))
        return std::nullopt;
    return category;
}

void PendraStorage::updateCategory(PDCategory& category, const QString& name, int accessLevel,
                                   StoreContext& ctx) {
    category.setName(name);
    category.setAccesslevel(accessLevel);
    ctx.save(category);
}

void PendraStorage::updateCategoryBystatus(PDCategory& category, StoreContext& ctx) {
    category.setIsUpdate(1);
    category.setIsFinish(1);
    ctx.save(category);
}

void PendraStorage::deleteCategoryAndNote(PDCategory& category, StoreContext& ctx) {
    StoreTransaction tx(ctx);
    category.setIsDelete(1);
    category.setIsFinish(1);
    ctx.save(category);
    // Its own notes go to the trash with it; sub-notebooks are not touched.
    SqlStatement st = ctx.prepare("UPDATE Note SET isDelete = 1, isFinish = CASE WHEN rid IS NULL "
                                  "THEN 0 ELSE 1 END WHERE category = ?");
    st.bind(1, category.id());
    st.exec();
    st = SqlStatement();
    tx.commit();
}

std::optional<PDCategory> PendraStorage::getCategoryByEntityID(const QString& rid,
                                                               StoreContext& ctx) {
    QList<PDCategory> rows =
        ctx.fetch<PDCategory>("rid IS ? AND uid IS ?", {rid, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

qint64 PendraStorage::categoryIdByEntityID(const QString& rid, StoreContext& ctx) {
    SqlStatement st = ctx.prepare("SELECT id FROM PDCategory WHERE rid IS ? AND uid IS ? LIMIT 1");
    st.bind(1, rid);
    st.bind(2, ctx.accountUidValue());
    return st.next() ? st.int64(0) : 0;
}

std::optional<PDCategory> PendraStorage::getDefaultCategory(const QString& chosenId,
                                                            StoreContext& ctx) {
    const QString chosen = trimSpacesAndTabs(chosenId);
    if (!chosen.isEmpty()) {
        // A chosen notebook whose row no longer exists falls back to the account's default.
        if (auto category = existingObject<PDCategory>(chosen, ctx))
            return category;
    }
    QList<PDCategory> rows;
    if (ctx.accountUid().toInt() != -1)
        rows = ctx.fetch<PDCategory>("ndefault = 1 AND accesslevel = 0 AND uid IS ?",
                                     {ctx.accountUidValue()}, nullptr, 1);
    else
        rows =
            ctx.fetch<PDCategory>("accesslevel = 0 AND uid IS ?", {ctx.accountUidValue()}, "id", 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<PDCategory> PendraStorage::getCategoryListByAccesslevel(int accessLevel, const QString& order,
                                                              StoreContext& ctx) {
    const char* orderBy = "ndefault DESC";
    if (order.isNull() || order == u"name"_s)
        orderBy = "name ASC, ndefault DESC";
    else if (order == u"count"_s)
        orderBy = "count DESC, name DESC, ndefault DESC";
    return ctx.fetch<PDCategory>("uid IS ? AND accesslevel = ? AND isDelete = 0",
                                 {ctx.accountUidValue(), accessLevel}, orderBy);
}

// --- notes ---

std::optional<Note> PendraStorage::addNote(PDCategory& category, const QString& content,
                                           const QString& tag, const QString& title,
                                           StoreContext& ctx) {
    if (!NoteValues::contentFits(content))
        return std::nullopt;
    Note note;
    note.setCategory(category.id());
    note.setContent(content.isEmpty() ? u"<p>&nbsp;</p>"_s : content);
    note.setChecksum(md5HexDigest(note.content()));
    note.setTag(tag);
    note.setUid(ctx.accountUid());
    if (!title.isEmpty())
        note.setTitle(title);
    else if (!content.isNull())
        note.setTitle(content.size() >= 21 ? content.left(19) : content);
    note.setAbstracts(HtmlText::abstractForContent(note.content()));
    const QDateTime now = QDateTime::currentDateTime();
    note.setCreatetime(now);
    note.setUpdatetime(now);
    note.setOrdercreatedatemonth(monthOf(now));
    note.setOrderupdatedatemonth(monthOf(now));
    StoreTransaction tx(ctx);
    if (!ctx.save(note))
        return std::nullopt;
    updateNoteCountByCategory(category, ctx);
    ctx.save(category);
    if (!tx.commit())
        return std::nullopt;
    return note;
}

void PendraStorage::updateNoteBystatus(Note& note, StoreContext& ctx) {
    const QDateTime now = QDateTime::currentDateTime();
    note.setUpdatetime(now);
    note.setOrderupdatedatemonth(monthOf(now));
    note.setIsUpdate(1);
    note.setIsFinish(1);
    if (saveNoteWithCount(note, ctx))
        sendNoteChangeEvent(note, ctx);
}

void PendraStorage::updateNoteLastOpenDate(Note& note, StoreContext& ctx) {
    note.setLastviewdate(QDateTime::currentDateTime());
    ctx.save(note);
}

void PendraStorage::deleteNoteByStatus(Note& note, StoreContext& ctx) {
    if (note.isDelete() == 1 && note.isFinish() == 0)
        return; // in the trash with nothing left to send
    note.setIsDelete(1);
    note.setIsFinish(note.rid().isNull() ? 0 : 1);
    if (saveNoteWithCount(note, ctx))
        sendNoteChangeEvent(note, ctx);
}

std::optional<Note> PendraStorage::getNoteByEntityID(const QString& rid, StoreContext& ctx) {
    QList<Note> rows =
        ctx.fetch<Note>("rid IS ? AND uid IS ?", {rid, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<Note> PendraStorage::getNoteArrayByTag(const QString& tagName, StoreContext& ctx) {
    return ctx.fetch<Note>("uid IS ? AND isDelete = 0 AND pd_contains(tag, ?)",
                           {ctx.accountUidValue(), tagName}, "updatetime DESC");
}

QList<Note> PendraStorage::getAllSimpleNoteArray(StoreContext& ctx) {
    return ctx.fetch<Note>("uid IS ?", {ctx.accountUidValue()});
}

// --- trash ---

void PendraStorage::deleteNoteFromTrash(QList<Note>& notes, StoreContext& ctx) {
    if (notes.isEmpty())
        return;
    StoreTransaction tx(ctx);
    for (Note& note : notes) {
        note.setRealdelete(1);
        ctx.save(note);
    }
    tx.commit();
}

void PendraStorage::restoreNoteFromTrash(QList<Note>& notes, const QString& chosenDefaultId,
                                         StoreContext& ctx) {
    if (notes.isEmpty())
        return;
    for (Note& note : notes) {
        note.setRealdelete(QVariant());
        note.setIsDelete(0);
        const auto category = ctx.fetchById<PDCategory>(note.category());
        if (category && category->isDelete() == 1) {
            if (auto fallback = getDefaultCategory(chosenDefaultId, ctx))
                note.setCategory(fallback->id());
        }
        updateNoteBystatus(note, ctx);
    }
}

// --- attachments ---

std::optional<Attach> PendraStorage::addAttch(const Note& note, const QString& name, double size,
                                              StoreContext& ctx) {
    Attach attach;
    attach.setName(name);
    attach.setIsDelete(0);
    attach.setNote(note.id());
    attach.setTime(QDateTime::currentDateTime());
    attach.setType(u"attachment"_s);
    attach.setUid(ctx.accountUid());
    attach.setSize(size);
    if (!ctx.save(attach))
        return std::nullopt;
    return attach;
}

void PendraStorage::deleteAttachByStatus(Attach& attach, StoreContext& ctx) {
    attach.setIsDelete(1);
    attach.setIsFinish(1);
    ctx.save(attach);
}

QList<Attach> PendraStorage::getRemoteAttachList(StoreContext& ctx) {
    return ctx.fetch<Attach>("uid IS ? AND rid IS NOT NULL", {ctx.accountUidValue()});
}

std::optional<Attach> PendraStorage::getAttachByURL(const QString& text, StoreContext& ctx) {
    QList<Attach> rows = ctx.fetch<Attach>("pd_contains(url, ?) AND uid IS ?",
                                           {text, ctx.accountUidValue()}, nullptr, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// --- tags ---

std::optional<PDTag> PendraStorage::addTag(const QString& name, StoreContext& ctx) {
    if (trimSpacesAndTabs(name).isEmpty() || checkTagExist(name, ctx))
        return std::nullopt;
    PDTag tag;
    tag.setTagname(name);
    tag.setUid(ctx.accountUid());
    if (!ctx.save(tag))
        return std::nullopt;
    return tag;
}

bool PendraStorage::checkTagExist(const QString& name, StoreContext& ctx) {
    return ctx.count("PDTag", "uid IS ? AND length(tagname) > 0 AND tagname = ?",
                     {ctx.accountUidValue(), name}) > 0;
}

QList<PDTag> PendraStorage::getTagArrayFromDB(StoreContext& ctx) {
    return ctx.fetch<PDTag>("uid IS ? AND length(tagname) > 0", {ctx.accountUidValue()},
                            "tagname ASC");
}

QString PendraStorage::replaceTagItem(const QString& s, const QString& o, const QString& n,
                                      bool remove) {
    if (s.isEmpty() || o.isEmpty())
        return s;
    const QString comma = u","_s;
    if (s == o)
        return remove ? QString(u""_s) : n;
    if (s.startsWith(o + comma)) {
        const QString rest = s.mid(o.size() + 1);
        return remove ? rest : QString(n + comma + rest);
    }
    if (s.endsWith(comma + o)) {
        const QString before = s.left(s.size() - o.size() - 1);
        return remove ? before : QString(before + comma + n);
    }
    const qsizetype at = s.indexOf(comma + o + comma);
    if (at >= 0) {
        const QString before = s.left(at);
        const QString after = s.mid(at + o.size() + 2);
        return remove ? QString(before + comma + after)
                      : QString(before + comma + n + comma + after);
    }
    return s;
}

bool PendraStorage::updateTag(const QString& newName, PDTag& tag, const QString& oldName,
                              StoreContext& ctx) {
    if (newName.contains(u','))
        return false;
    QList<Note> candidates = getNoteArrayByTag(oldName, ctx);
    for (Note& note : candidates) {
        const QString changed = replaceTagItem(note.tag(), oldName, newName, false);
        if (changed != note.tag()) {
            note.setTag(changed);
            updateNoteBystatus(note, ctx);
        }
    }
    tag.setTagname(newName);
    ctx.save(tag);
    return true;
}

bool PendraStorage::deleteTag(PDTag& tag, bool isCleanOnly, StoreContext& ctx) {
    const QString name = tag.tagname();
    QList<Note> candidates = getNoteArrayByTag(name, ctx);
    for (Note& note : candidates) {
        const QString changed = replaceTagItem(note.tag(), name, QString(), true);
        if (changed != note.tag()) {
            note.setTag(changed);
            updateNoteBystatus(note, ctx);
        }
    }
    if (!isCleanOnly)
        deleteEntity(tag, ctx);
    return true;
}

// --- counts ---

namespace {
qint64 countNotes(StoreContext* ctx, NoteFilter::Node node, const QVariant& arg = QVariant()) {
    if (!ctx)
        ctx = PendraStorage::managedObjectContextByThread();
    return ctx ? NoteFilter::count(*ctx, node, arg) : 0;
}
} // namespace

qint64 PendraStorage::queryNoteCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::All);
}

qint64 PendraStorage::queryTrashCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Trash);
}

qint64 PendraStorage::queryStaredCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Starred);
}

qint64 PendraStorage::queryUnSyncCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Unsynced);
}

qint64 PendraStorage::queryRecentOpenCountByUserID(StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Recent);
}

qint64 PendraStorage::getNoteCountByTag(const QString& tagName, StoreContext* ctx) {
    return countNotes(ctx, NoteFilter::Node::Tag, tagName);
}

qint64 PendraStorage::getNoteCountByCategory(const PDCategory& category, StoreContext& ctx) {
    return NoteFilter::count(ctx, NoteFilter::Node::Notebook, category.id());
}

qint64 PendraStorage::updateNoteCountByCategory(PDCategory& category, StoreContext& ctx) {
    const qint64 n = NoteFilter::count(ctx, NoteFilter::Node::Notebook, category.id());
    category.setCount(n);
    return n;
}

// --- synchronisation queries ---

QList<PDCategory> PendraStorage::getLocalCategoryRidList(StoreContext& ctx) {
    return ctx.fetch<PDCategory>("uid IS ?", {ctx.accountUidValue()});
}

QList<PDCategory> PendraStorage::getLocalChangeCategoryList(StoreContext& ctx) {
    return ctx.fetch<PDCategory>(kChangeListWhere, {ctx.accountUidValue()});
}

QList<Note> PendraStorage::getLocalChangeNoteList(StoreContext& ctx) {
    return ctx.fetch<Note>(kNoteChangeListWhere, {ctx.accountUidValue()});
}

QList<Attach> PendraStorage::getLocalChangeAttachList(StoreContext& ctx) {
    return ctx.fetch<Attach>(kChangeListWhere, {ctx.accountUidValue()});
}

QList<Note> PendraStorage::getLocalRealDeleteNoteList(StoreContext& ctx) {
    return ctx.fetch<Note>("uid IS ? AND " PENDRA_REALDELETED_NOTE, {ctx.accountUidValue()});
}

bool PendraStorage::markNotePostStarted(const Note& note, const QString& checksum,
                                        StoreContext& ctx) {
    SqlStatement st =
        ctx.prepare("INSERT OR REPLACE INTO SyncPendingPost (note, checksum) VALUES (?, ?)");
    st.bindAll({note.id(), checksum});
    return st.exec();
}

void PendraStorage::clearNotePost(qint64 noteId, StoreContext& ctx) {
    SqlStatement st = ctx.prepare("DELETE FROM SyncPendingPost WHERE note = ?");
    st.bind(1, noteId);
    st.exec();
}

QList<PendraStorage::InterruptedPost> PendraStorage::getInterruptedNotePosts(StoreContext& ctx) {
    // Read from the (nearly always empty) marks, each note looked up by its key: no run pays for
    // the account's other notes.
    QList<InterruptedPost> out;
    QList<qint64> answered;
    SqlStatement st =
        ctx.prepare("SELECT p.note, p.checksum, n.rid IS NOT NULL FROM "
                    "SyncPendingPost p JOIN Note n ON n.id = p.note WHERE n.uid IS ?");
    st.bind(1, ctx.accountUidValue());
    while (st.next()) {
        if (st.int64(2) != 0)
            answered.append(st.int64(0));
        else
            out.append({st.int64(0), st.text(1)});
    }
    st = SqlStatement();
    for (qint64 note : std::as_const(answered))
        clearNotePost(note, ctx);
    return out;
}

} // namespace pendra
