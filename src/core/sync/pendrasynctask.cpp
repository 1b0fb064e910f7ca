#include "pendrasynctask.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/settingskeys.h"
#include "jsonparserv2.h"
#include "pendrahttpapiv2.h"
#include "store/notevalues.h"
#include "store/pendrastorage.h"
#include "store/sqlstatement.h"
#include "synclock.h"
#include "syncsummary.h"
#include "text/stringutil.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

// The threads that fetch and parse batches ahead give way to the one thread that stores them in
// order, which sets the pace of the download, and to the window's thread: on a busy machine the
// read-ahead waits, not the user or the store.
void yieldToTheStoringThread() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const id_t self = id_t(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self,
                    std::min(current + PendraSyncTask::kFetchAheadNiceness, 19));
}

} // namespace

PendraSyncTask::PendraSyncTask(const AccountKey& account)
    : SyncTask(account)
    , m_api(account.token) {}

QString PendraSyncTask::formatTimeCost(double seconds) {
    QString text = QString::number(seconds, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The account's notes with only what the download phase compares, read from the note-state
// index (the whole notes would mean reading every note's text at every run).
QList<PendraSyncTask::NoteState> PendraSyncTask::localNoteStates(StoreContext& ctx) {
    QList<NoteState> out;
    SqlStatement st = ctx.prepare(
        "SELECT id, rid, version, uid, isUpdate, isFinish, isDelete, realdelete FROM Note "
        "WHERE uid IS ?");
    st.bind(1, ctx.accountUidValue());
    while (st.next()) {
        NoteState& n = out.emplace_back();
        n.id = st.int64(0);
        n.rid = st.text(1);
        n.version = st.text(2);
        n.uid = st.text(3);
        // The same rule as the download's look at a stored note.
        n.pendingEdit = NoteValues::hasPendingLocalEdit(st.int64(4), st.int64(5), st.int64(6),
                                                        !st.isNull(7) && st.int64(7) == 1);
    }
    return out;
}

void PendraSyncTask::run() {
    // One synchronisation of the store at a time, also across programs: a second one would send
    // every new note a second time.
    SyncLock lock(PendraStorage::applicationFilesDirectory());
    if (!lock.tryLock()) {
        NotificationCenter::defaultCenter().post(notifications::kSyncWaiting);
        if (!lock.lock([this] { return stop(); }) && stop())
            return;
    }
    std::unique_ptr<StoreContext> ctx = PendraStorage::shareInstanse().newWorkerContext();
    if (!ctx) {
        setResult(SyncResult::End::NoAccount);
        NotificationCenter::defaultCenter().post(notifications::kSyncNoteFinish);
        return;
    }
    ctx->pinAccount(account().uid);
    SyncProblems::Scope scope(&m_problems);
    syncRemote(*ctx);
}

void PendraSyncTask::recoverInterruptedPosts(StoreContext& ctx) {
    QList<PendraStorage::InterruptedPost> interrupted = PendraStorage::getInterruptedNotePosts(ctx);
    if (interrupted.isEmpty())
        return;
    for (const auto& p : interrupted)
        m_heldBack.insert(p.note); // until the service has been looked at
    const auto text = m_api.fetchRemoteSyncInfo();
    const auto summary = text ? SyncSummary::parse(*text) : std::nullopt;
    if (!summary)
        return;
    QSet<QString> known;
    for (const NoteState& n : localNoteStates(ctx))
        if (!n.rid.isEmpty())
            known.insert(n.rid);
    QStringList unknown;
    for (const SyncSummary::Entry& e : summary->notes)
        if (!known.contains(e.id))
            unknown.append(e.id);
    for (qsizetype from = 0; from < unknown.size() && !interrupted.isEmpty(); from += kBatchSize) {
        if (stop())
            return;
        const QStringList batch = unknown.mid(from, kBatchSize);
        PendraHttpApiV2::NoteGroupReply reply = m_api.fetchRemoteNoteGroup(batch);
        if (!reply.notes)
            continue;
        StoreTransaction tx(ctx);
        for (auto n = reply.notes->begin(); n != reply.notes->end();) {
            const auto mine = std::find_if(interrupted.begin(), interrupted.end(),
                                           [&](auto& p) { return p.checksum == n->checksum; });
            std::optional<Note> local =
                mine == interrupted.end() ? std::nullopt : ctx.fetchById<Note>(mine->note);
            const bool same =
                local && local->title() == n->object.value(u"title"_s).toString() &&
                (!local->createtime().isValid() ||
                 local->createtime().toSecsSinceEpoch() == n->createTime.toSecsSinceEpoch());
            if (!same) {
                ++n;
                continue;
            }
            // The service's copy is this note: it takes its id and version, and goes up as a
            // change (a no-op when nothing changed since), instead of being created again.
            local->setRid(n->object.value(u"id"_s).toString());
            local->setVersion(n->object.value(u"version"_s).toString());
            local->setIsUpdate(1);
            local->setIsFinish(1);
            ctx.save(*local);
            PendraStorage::clearNotePost(local->id(), ctx);
            interrupted.erase(mine);
            n = reply.notes->erase(n);
        }
        tx.commit();
        // The other notes are the service's own: stored now, they are not fetched again below.
        m_downloaded += m_api.applyRemoteNoteGroup(batch, reply, ctx);
    }
    m_heldBack.clear(); // what was not found there was never created: it goes up as new
}

void PendraSyncTask::uploadPhase(StoreContext& ctx) {
    for (PDCategory& c : PendraStorage::getLocalChangeCategoryList(ctx)) {
        const bool hasRid = !c.rid().isEmpty();
        if (c.isDelete() == 1 && c.isFinish() == 1 && hasRid)
            m_api.deleteRemoteCategory(c, ctx);
        else if (c.isDelete() == 0 && !hasRid)
            m_api.postRemoteCategory(c, ctx);
        else if (c.isUpdate() == 1 && c.isFinish() == 1 && hasRid)
            m_api.postRemoteCategory(c, ctx);
        if (stop())
            return;
    }
    recoverInterruptedPosts(ctx);
    if (stop())
        return;
    for (Note& n : PendraStorage::getLocalChangeNoteList(ctx)) {
        const bool hasRid = !n.rid().isEmpty();
        int status = -1;
        if (n.isDelete() == 1 && n.isFinish() == 1 && hasRid) {
            m_api.deleteRemoteNote(n, ctx, &status);
        } else if (n.isDelete() == 0 && !hasRid) {
            if (m_heldBack.contains(n.id()))
                continue;
            // Remembered before it is sent, so that a run that ends before the answer is stored
            // does not lead to a second copy on the service.
            PendraStorage::markNotePostStarted(n, md5HexDigest(n.content()), ctx);
            m_api.postRemoteNote(n, ctx, &status);
        } else if (n.isUpdate() == 1 && n.isFinish() == 1 && hasRid) {
            m_api.postRemoteNote(n, ctx, &status);
        }
        if (status >= 0) {
            ++m_noteWrites;
            if (status == 200)
                ++m_notesAccepted;
        }
        if (stop())
            return;
    }
    for (const Note& n : PendraStorage::getLocalRealDeleteNoteList(ctx)) {
        m_api.realdeleteRemoteNote(n);
        if (stop())
            return;
    }
    for (Attach& a : PendraStorage::getLocalChangeAttachList(ctx)) {
        const bool hasRid = !a.rid().isEmpty();
        if (a.isDelete() == 1 && a.isFinish() == 1 && hasRid) {
            m_attachesAccepted += m_api.deleteRemoteAttach(a, ctx) ? 1 : 0;
            ++m_attachWrites;
        } else if ((a.isDelete() == 0 && !hasRid) ||
                   (a.isUpdate() == 1 && a.isFinish() == 1 && hasRid)) {
            m_api.postRemoteAttach(a, ctx);
            m_attachesAccepted += !hasRid && !a.rid().isEmpty() ? 1 : 0;
            ++m_attachWrites;
        }
        if (stop())
            return;
    }
}

void PendraSyncTask::syncRemote(StoreContext& ctx) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Phase 0: an account to synchronise.
    const QString uid = account().uid;
    if (uid.isEmpty() || uid.toLongLong() == -1) {
        setResult(SyncResult::End::NoAccount);
        center.post(notifications::kSyncNoteFinish);
        return;
    }
    m_started.start();

    // Phase 1: upload.
    uploadPhase(ctx);
    if (stop())
        return;

    // The summary travels while the local note states are read (the notebook mapping below
    // changes no note's id, version or flags). The account figures are asked for as soon as the
    // summary's answer begins, and travel while its body arrives and is parsed and compared: a
    // service that answers one request at a time works on them meanwhile, instead of making
    // the larger summary wait behind them.
    std::future<std::optional<QJsonObject>> figures;
    std::once_flag figuresAsked;
    SyncProblems* problems = &m_problems;
    auto askFigures = [&] {
        std::call_once(figuresAsked, [&] {
            figures = std::async(std::launch::async, [this, problems] {
                SyncProblems::Scope scope(problems);
                return m_api.getRemoteUserInfoMetadata();
            });
        });
    };
    auto summaryText = std::async(std::launch::async, [&] {
        SyncProblems::Scope scope(problems);
        return m_api.fetchRemoteSyncInfo(askFigures);
    });
    const QList<NoteState> local = localNoteStates(ctx);
    const std::optional<QByteArray> summaryReply = summaryText.get();
    askFigures(); // also when the summary never answered

    // Phase 2: notebooks down. Nothing is removed on the strength of a failed or empty list.
    const std::optional<SyncSummary> info =
        summaryReply ? SyncSummary::parse(*summaryReply) : std::nullopt;
    if (summaryReply && !info)
        m_problems.add(u"the service's list of notes and notebooks is unreadable"_s, 200);
    QList<PDCategory> serviceCategories;
    if (info) {
        StoreTransaction tx(ctx); // the whole mapping in one commit
        serviceCategories = JSONParserV2::json2CategoryByList(info->categories, ctx);
        if (!serviceCategories.isEmpty()) {
            QSet<QString> listed;
            for (const PDCategory& c : serviceCategories)
                listed.insert(c.rid());
            for (const PDCategory& c : PendraStorage::getLocalCategoryRidList(ctx))
                if (!c.rid().isEmpty() && !listed.contains(c.rid()))
                    PendraStorage::deleteEntity(c, ctx);
        }
        tx.commit();
    }
    if (stop())
        return;
    center.post(notifications::kSyncCategoryFinish);

    // Phase 3: notes down, in batches of ten, each committed before the next.
    bool relaxedWrites = false;
    if (info && info->hasMetadata) {
        QHash<QString, QString> present; // rid -> version of this account's notes
        QSet<QString> pending; // rids of notes with local changes the upload could not send
        present.reserve(local.size());
        for (const NoteState& n : local) {
            if (n.uid == uid && !n.rid.isEmpty())
                present.insert(n.rid, n.version);
            if (!n.rid.isEmpty() && n.pendingEdit)
                pending.insert(n.rid);
        }
        // The batches to fetch, ten ids at most each, in the order of the summary.
        QSet<QString> listedIds;
        listedIds.reserve(info->notes.size());
        QList<QStringList> batches;
        for (const SyncSummary::Entry& entry : info->notes) {
            const QString& id = entry.id;
            listedIds.insert(id);
            // A note whose local change is still unsent is not overwritten: the next upload
            // settles it (same text, or a conflict copy), so the local text is never lost.
            const auto have = present.constFind(id);
            if ((have != present.cend() && *have == entry.version) || pending.contains(id))
                continue;
            if (batches.isEmpty() || batches.last().size() == kBatchSize)
                batches.append(QStringList());
            batches.last().append(id);
        }
        // While one batch is stored the next ones are already on their way (a few at a time, so
        // the service works while we store); batches are still applied and committed in order,
        // each before the next.
        // The fetching threads live for the whole download, so each keeps its connection and
        // transfer handle from one batch to the next.
        QThreadPool fetchers;
        fetchers.setMaxThreadCount(int(kBatchesInFlight));
        fetchers.setExpiryTimeout(-1);
        std::deque<std::future<PendraHttpApiV2::NoteGroupReply>> inFlight;
        qsizetype requested = 0;
        auto requestMore = [&] {
            while (inFlight.size() < kBatchesInFlight && requested < batches.size()) {
                auto promise = std::make_shared<std::promise<PendraHttpApiV2::NoteGroupReply>>();
                inFlight.push_back(promise->get_future());
                fetchers.start([this, promise, ids = batches[requested]] {
                    yieldToTheStoringThread();
                    promise->set_value(m_api.fetchRemoteNoteGroup(ids));
                });
                ++requested;
            }
        };
        // A large download checkpoints its log a few times in big steps rather than every
        // 1,000 pages: the index pages every batch rewrites are then copied back once per step
        // instead of once per small checkpoint. The log is checkpointed again once the run has
        // been reported (this connection, and its settings, last for this run only).
        if (batches.size() > kLargeDownloadBatches)
            ctx.exec("PRAGMA wal_autocheckpoint = 8000");
        // From here on every write mirrors the service (each batch still its own transaction,
        // atomic and safe from a crash of the program), so commits do not wait for the disk: a
        // write that a power cut takes back is simply made again by the next run. The
        // checkpoint after the run brings everything to the disk.
        if (!batches.isEmpty()) {
            ctx.exec("PRAGMA synchronous = NORMAL");
            relaxedWrites = true;
        }
        requestMore();
        for (qsizetype b = 0; b < batches.size(); ++b) {
            const PendraHttpApiV2::NoteGroupReply reply = inFlight.front().get();
            inFlight.pop_front();
            if (stop())
                return;
            requestMore();
            m_downloaded += m_api.applyRemoteNoteGroup(batches[b], reply, ctx);
            center.post(notifications::kSyncCountPartFinish);
        }
        // Notes the service no longer lists go, with their attachment records; notes never
        // uploaded stay. A summary without entries, or with an entry we cannot read, removes
        // nothing: the note behind that entry would otherwise be taken for gone.
        if (info->metadataSize > 0 && info->notes.size() == info->metadataSize) {
            for (const NoteState& n : local) {
                if (n.rid.isEmpty() || listedIds.contains(n.rid) || n.pendingEdit)
                    continue; // a pending local edit goes up as a new note instead
                StoreTransaction tx(ctx);
                // Looked at again inside the transaction: an edit made during the run stays.
                const auto note = ctx.fetchById<Note>(n.id);
                if (!note || note->rid() != n.rid || NoteValues::hasPendingLocalEdit(*note))
                    continue;
                for (const Attach& a : ctx.fetch<Attach>("note = ?", {n.id}))
                    ctx.remove(a);
                PendraStorage::deleteEntity(*note, ctx);
                tx.commit();
            }
        }
        if (m_downloaded > 0) {
            StoreTransaction tx(ctx);
            for (PDCategory& c : serviceCategories) {
                PendraStorage::updateNoteCountByCategory(c, ctx);
                ctx.save(c); // writes only a changed count
            }
            tx.commit();
        }
    }

    // Phase 4: account figures and the result.
    if (stop())
        return;
    // Figures are stored for this account only, whatever account the answer names.
    if (auto account = figures.get()) {
        account->insert(u"userId"_s, uid.toLongLong());
        JSONParserV2::updateUserInfo(*account, ctx);
    }
    const QVariantMap result{
        {notifications::kKeyLocalUploadNoteCount, m_noteWrites},
        {notifications::kKeyLocalUploadAttachCount, m_attachWrites},
        {notifications::kKeyLocalUploadDownloadCount, m_downloaded},
        {notifications::kKeySyncTimeCost, formatTimeCost(double(m_started.elapsed()) / 1000.0)},
        {notifications::kKeyAcceptedNoteCount, m_notesAccepted},
        {notifications::kKeyAcceptedAttachCount, m_attachesAccepted},
        {notifications::kKeySyncFailedCount, m_problems.count()},
        {notifications::kKeySyncFailures, m_problems.messages()},
        {notifications::kKeySyncUnauthorized, m_problems.unauthorized()},
    };
    if (stop())
        return;
    Preferences::standard().setObject(QDateTime::currentDateTime(),
                                      settings::lastSuccessUpdatedKey(uid));
    setResult(SyncResult::End::Completed, result);
    center.post(notifications::kSyncNoteFinish, result);
    // After a download, the log goes to disk and back into the store once the run has been
    // reported: the window then never inherits a large log, and nobody waits for it.
    if (relaxedWrites)
        ctx.exec("PRAGMA wal_checkpoint(PASSIVE)");
}

} // namespace pendra
