// sync: one synchronisation of the current account, then its attachment files when asked.
#include "cli.h"
#include "commands.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "session/accountops.h"
#include "session/ileaf.h"
#include "sync/attachdownloads.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pendra::commands {

namespace n = notifications;

// sync: runs one synchronisation inside a local event loop and reports progress through
// notification observers. When asked, it then downloads attachment files the same way, and ends
// with a summary.
int sync(Cli& cli) {
    const bool attachments = cli.flag(u"--attachments"_s);
    if (!cli.noArgsLeft() || !cli.requireAccount())
        return 1;
    // The shared iLeaf is switched to service sync before the observers are added and the run
    // starts.
    iLeaf::shareInstance().useServiceSync();
    QEventLoop loop;
    // Every observer is bound to this QObject, so a single removeObserver call drops them all. On
    // this thread, a post is handled at once; a post from elsewhere is queued and runs inside
    // loop.exec.
    QObject observer;
    std::optional<QVariantMap> result;
    bool ended = false;
    int batches = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // batches counts the posts, so the first one prints "downloaded batch 1".
    center.addObserver(&observer, n::kSyncCountPartFinish, [&](const Notification&) {
        cli.progress(u"downloaded batch %1"_s.arg(++batches));
    });
    center.addObserver(&observer, n::kSyncCategoryFinish,
                       [&](const Notification&) { cli.progress(u"notebooks up to date"_s); });
    center.addObserver(&observer, n::kSyncWaiting, [&](const Notification&) {
        cli.progress(u"waiting for another synchronisation of this store to end..."_s);
    });
    // Every run reports its end once, also one that stopped early.
    const auto connection = QObject::connect(&iLeaf::shareInstance(), &iLeaf::syncFinished, &loop,
                                             [&](const SyncResult& r) {
                                                 // Only a Completed end stores the report. Any other
                                                 // end leaves result empty, and the check below then
                                                 // fails the command.
                                                 if (r.end == SyncResult::End::Completed)
                                                     result = r.report;
                                                 ended = true;
                                                 loop.quit();
                                             });
    cli.progress(u"synchronising %1..."_s.arg(iLeaf::currentUserLoginName()));
    iLeaf::shareInstance().startSyncRealAction();
    // If syncFinished already fired inside startSyncRealAction, ended is true and exec would wait
    // with nothing left to quit it, so the loop is skipped.
    if (!ended)
        loop.exec();
    // Both are removed before the attachment step, which reuses the same observer object and loop.
    QObject::disconnect(connection);
    center.removeObserver(&observer);
    // An empty report also counts as not completed.
    if (!result || result->isEmpty())
        return cli.fail(u"the synchronisation did not complete"_s);
    const QVariantMap& r = *result;
    // Counted as the service accepted them; attempts that failed are reported below.
    const QStringList failures = r.value(n::kKeySyncFailures).toStringList();
    // failed is the total count, while failures holds only the first messages. For example, failed
    // 12 with 10 messages prints ten lines and then "... and 2 more failures".
    const int failed = r.value(n::kKeySyncFailedCount).toInt();
    QJsonObject summary{{u"uploadedNotes"_s, r.value(n::kKeyAcceptedNoteCount).toInt()},
                        {u"uploadedAttachments"_s, r.value(n::kKeyAcceptedAttachCount).toInt()},
                        {u"downloadedNotes"_s, r.value(n::kKeyLocalUploadDownloadCount).toInt()},
                        {u"seconds"_s, r.value(n::kKeySyncTimeCost).toString()},
                        {u"failures"_s, failed},
                        {u"failureMessages"_s, QJsonArray::fromStringList(failures)}};
    if (failed > 0) {
        // A refused token adds the sign-in advice ahead of the individual failure lines.
        if (r.value(n::kKeySyncUnauthorized).toBool())
            cli.progress(u"the service refused the account's sign-in; sign in again with "
                         u"\"pendra-cli signin %1\""_s.arg(iLeaf::currentUserLoginName()));
        for (const QString& f : failures)
            cli.progress(u"failed: "_s + f);
        if (failed > failures.size())
            cli.progress(u"... and %1 more failures"_s.arg(failed - failures.size()));
    }

    // Attachments are downloaded when --attachments is given or when the account's stored
    // preference asks for it.
    if (attachments ||
        AccountOps::syncsAttachments(iLeaf::currentUserID(), Preferences::standard())) {
        SyncAttachDownloadHelper downloads;
        std::optional<Notification> done;
        // done holds the finish notification, and the same local loop is quit when it arrives.
        center.addObserver(&observer, n::kAttachDownloadSyncFinish, [&](const Notification& note) {
            done = note;
            loop.quit();
        });
        cli.progress(u"downloading attachments..."_s);
        downloads.startSyncAttachByCurrentUser(iLeaf::currentAccount());
        // The same guard as above: a finish posted during the start call skips exec.
        if (!done)
            loop.exec();
        center.removeObserver(&observer);
        // A finish without a payload, or no finish at all, gives zero counts.
        const QVariantMap counts = done && done->userInfo ? *done->userInfo : QVariantMap();
        summary.insert(u"downloadedAttachments"_s, counts.value(n::kKeyDownCount).toInt());
        summary.insert(u"failedAttachments"_s, counts.value(n::kKeyFailedCount).toInt());
    }
    if (cli.json()) {
        cli.printJson(summary);
    } else {
        cli.print(u"uploaded %1 notes and %2 attachments, downloaded %3 notes in %4 s"_s
                      .arg(summary.value(u"uploadedNotes"_s).toInt())
                      .arg(summary.value(u"uploadedAttachments"_s).toInt())
                      .arg(summary.value(u"downloadedNotes"_s).toInt())
                      .arg(summary.value(u"seconds"_s).toString()));
        // The attachment line appears only when the attachment step ran, since only then does
        // summary hold its keys.
        if (summary.contains(u"downloadedAttachments"_s))
            cli.print(u"downloaded %1 attachment files, %2 failed"_s
                          .arg(summary.value(u"downloadedAttachments"_s).toInt())
                          .arg(summary.value(u"failedAttachments"_s).toInt()));
    }
    // Request failures give status 1 after the summary has been printed.
    if (failed > 0)
        return cli.fail(
            u"the synchronisation did not complete: %1 of its requests failed"_s.arg(failed));
    // Otherwise, failed attachment downloads alone are enough to give 1.
    return summary.value(u"failedAttachments"_s).toInt() > 0 ? 1 : 0;
}

} // namespace pendra::commands
