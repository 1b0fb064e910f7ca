#pragma once

#include "pendrahttpapiv2.h"
#include "store/note.h"
#include "sync/synctask.h"
#include "syncproblems.h"

#include <QElapsedTimer>
#include <QSet>
#include <QVariantMap>
#include <atomic>

class QObject;

namespace pendra {

class StoreContext;

// One two-way synchronisation run for the account it was created for: uploads local changes
// (notebooks, notes, permanent deletes, attachments), maps the service's notebooks, downloads new
// or changed notes in batches of ten (each batch committed before the next), removes what the
// service no longer lists, and stores the account figures. Its store connection and service client
// work for that account only; it stops after the current item when cancelled.
class PendraSyncTask : public SyncTask {
public:
    static constexpr int kBatchSize = 10;
    // Note batches requested ahead of the one being stored.
    static constexpr size_t kBatchesInFlight = 3;
    // How much nicer than the rest of the program the threads that fetch ahead run.
    static constexpr int kFetchAheadNiceness = 5;
    // Downloads of more batches than this checkpoint the store's log in larger steps.
    static constexpr qsizetype kLargeDownloadBatches = 100;

    explicit PendraSyncTask(const AccountKey& account);

    void run() override;
    // "0.##": at most two decimals, no trailing zeros.
    static QString formatTimeCost(double seconds);

    // What the download phase compares of a local note.
    struct NoteState {
        qint64 id = 0;
        QString rid, version, uid;
        bool pendingEdit = false;
    };
    static QList<NoteState> localNoteStates(StoreContext& ctx);

private:
    void syncRemote(StoreContext& ctx);
    bool stop() const { return isCancelled(); }
    void uploadPhase(StoreContext& ctx);
    // Notes whose creation an earlier run sent without storing the answer: the service's copy,
    // found by content digest, title and creation time among the notes this store does not know,
    // gives them their id instead of a second creation.
    void recoverInterruptedPosts(StoreContext& ctx);

    PendraHttpApiV2 m_api;
    QElapsedTimer m_started;
    int m_noteWrites = 0;
    int m_attachWrites = 0;
    int m_downloaded = 0;
    int m_notesAccepted = 0;
    int m_attachesAccepted = 0;
    SyncProblems m_problems;
    QSet<qint64> m_heldBack; // new notes not sent this run: the service could not be looked at
};

} // namespace pendra
