/*
 * Downloads attachment files from the file host through ASINetworkQueue. createNewAttachRequest
 * builds one GET per attachment. SyncAttachDownloadHelper runs a whole-account batch, counts
 * outcomes in its delegate callbacks and posts one finish notification, either from queueFinished
 * or directly when nothing was queued. DownLoadHelper serves single downloads on demand, skips a
 * URL already queued and posts a finish notification for each request. Each helper creates its
 * queue lazily and discards it once the queue has finished.
 */
#include "attachdownloads.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "net/asinetworkqueue.h"
#include "pendrahttpapiv2.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"

#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace pendra {

Q_LOGGING_CATEGORY(lcDownloads, "pendra.downloads")

QString attachDownloadUrl(const Attach& attach) {
    // Works on a copy, so "a\b\c.png" becomes "a/b/c.png" without touching the attachment.
    return QString(attach.url()).replace(u'\\', u'/');
}

namespace {

// A download counts only when a 2xx reply was written to the attachment's file.
bool downloaded(const ASIHTTPRequest& r) {
    // A 404, or a 2xx reply whose destination file was never written, counts as failed.
    const int status = r.responseStatusCode();
    return !r.didFail() && status >= 200 && status < 300 &&
           QFileInfo(r.downloadDestinationPath()).isFile();
}

const char* const kNotOnFileHost = "not downloaded: not an address on the file host";

void logFailure(const ASIHTTPRequest& r) {
    // The attachment id comes from the userInfo entry set in createNewAttachRequest. The error
    // text is shown for a failed request, otherwise the HTTP status.
    qCWarning(lcDownloads).nospace().noquote()
        << "attachment " << r.userInfo().value(u"attach"_s).toLongLong() << " not downloaded: "
        << (r.didFail() ? r.error() : u"status %1"_s.arg(r.responseStatusCode()));
}

} // namespace

std::shared_ptr<ASIHTTPRequest> createNewAttachRequest(const Attach& attach, StoreContext& ctx,
                                                       const QString& token) {
    auto r = PendraHttpApiV2(token).newFileHostRequest(
        QUrl(attachDownloadUrl(attach), QUrl::TolerantMode));
    if (!r)
        return nullptr;
    r->setShowAccurateProgress(true);
    r->setDownloadDestinationPath(IOUtils::remoteAttachPath(attach, ctx));
    // What is written stops a little past the declared size; the deadline allows for that size.
    r->setMaxDownloadBytes(PendraHttpApiV2::attachFileLimit(attach.size()));
    // A size of 0 means unknown, so no expected length is set. qMin caps the double at 1e15 so the
    // conversion to qint64 cannot overflow.
    if (attach.size() > 0)
        r->setExpectedContentLength(qint64(qMin(attach.size(), 1e15)));
    r->userInfo().insert(u"attach"_s, attach.id());
    return r;
}

// --- SyncAttachDownloadHelper ---

SyncAttachDownloadHelper::SyncAttachDownloadHelper(QObject* parent)
    : QObject(parent) {}

SyncAttachDownloadHelper::~SyncAttachDownloadHelper() {
    delete m_queue;
}

void SyncAttachDownloadHelper::startSyncAttachByCurrentUser(const AccountKey& account) {
    // Counters and the account-change flag start fresh on each run. An existing queue is reset and
    // reused.
    m_downCount = 0;
    m_failedCount = 0;
    m_isErrorUserChange = false;
    if (m_queue)
        m_queue->reset();
    else
        m_queue = new ASINetworkQueue(this);
    m_queue->setMaxConcurrentOperationCount(kWidth);
    // One failed download does not cancel the others.
    m_queue->setCancelsAllOnFailure(false);
    m_queue->setQueueDidFinish([this] { queueFinished(); });

    int queued = 0;
    // Without a context nothing is queued, and the finish notification goes out with no payload.
    if (StoreContext* ctx = PendraStorage::managedObjectContextByThread()) {
        const QString& uid = account.uid;
        for (const Attach& attach : PendraStorage::getRemoteAttachList(*ctx)) {
            // An attachment of another account stops the listing. Requests queued so far still
            // run, and the final notification carries no counts.
            if (attach.uid() != uid) {
                m_isErrorUserChange = true;
                break;
            }
            // Attachments without a url or already on disk are neither tried nor counted.
            if (attach.url().isEmpty() || IOUtils::checkNoteAttachIsCached(attach, *ctx))
                continue;
            if (IOUtils::remoteAttachPath(attach, *ctx).isEmpty())
                continue; // its note has no service id: nowhere to put the file
            auto request = createNewAttachRequest(attach, *ctx, account.token);
            if (!request) {
                qCWarning(lcDownloads) << "attachment" << attach.id() << kNotOnFileHost;
                // A refused address counts as failed without a request. For example, two refused
                // and none queued posts downCount 0 and failedCount 2 at once.
                ++m_failedCount;
                continue;
            }
            request->setDelegate(this);
            m_queue->addOperation(request);
            ++queued;
        }
    }
    if (queued > 0) {
        m_queue->go();
        return;
    }
    // Nulls the member before deleting it, so a later run creates a fresh queue.
    delete std::exchange(m_queue, nullptr);
    postFinish();
}

void SyncAttachDownloadHelper::requestFinished(ASIHTTPRequest* request) {
    // A request that finished can still count as failed, for example on a non-2xx status.
    if (downloaded(*request)) {
        ++m_downCount;
    } else {
        logFailure(*request);
        ++m_failedCount;
    }
}

void SyncAttachDownloadHelper::requestFailed(ASIHTTPRequest* request) {
    logFailure(*request);
    ++m_failedCount;
}

// Runs once, when the last request has ended, whether it succeeded or failed.
void SyncAttachDownloadHelper::queueFinished() {
    // Called from inside the queue: let it finish before it goes. Dropped before the post, so
    // that a run started by an observer gets a queue of its own.
    if (m_queue)
        std::exchange(m_queue, nullptr)->deleteLater();
    postFinish();
}

void SyncAttachDownloadHelper::postFinish() {
    // No payload when the account changed or when nothing was attempted, meaning both counts are
    // 0.
    if (m_isErrorUserChange || m_downCount + m_failedCount == 0)
        NotificationCenter::defaultCenter().post(notifications::kAttachDownloadSyncFinish);
    else
        NotificationCenter::defaultCenter().post(notifications::kAttachDownloadSyncFinish,
                                                 {{notifications::kKeyDownCount, m_downCount},
                                                  {notifications::kKeyFailedCount, m_failedCount}});
}

// --- DownLoadHelper ---

DownLoadHelper::DownLoadHelper(QObject* parent)
    : QObject(parent) {}

DownLoadHelper::~DownLoadHelper() {
    delete m_queue;
}

int DownLoadHelper::pendingCount() const {
    return m_queue ? m_queue->requestsCount() : 0;
}

void DownLoadHelper::pushNewAttachRequest(const Attach& attach, const AccountKey& account,
                                          QObject* progressReceiver,
                                          ASIHTTPRequest::ProgressFunction progress) {
    const QUrl target(attachDownloadUrl(attach), QUrl::TolerantMode);
    if (m_queue) {
        for (const auto& r : m_queue->operations()) {
            // Compares the same normalized URL text the request was built from. A duplicate is
            // ignored, and the new progressReceiver is not attached to the existing request.
            if (r->url().toString() == target.toString()) {
                qCInfo(lcDownloads) << "same attach request is exist";
                return;
            }
        }
    }
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    // With no context, no url or a cached file, nothing is queued and no notification is posted.
    if (ctx && !attach.url().isEmpty() && !IOUtils::checkNoteAttachIsCached(attach, *ctx)) {
        auto request = createNewAttachRequest(attach, *ctx, account.token);
        if (!request) {
            qCWarning(lcDownloads) << "attachment" << attach.id() << kNotOnFileHost;
            // Announced after the caller has returned, as any failed download is.
            QMetaObject::invokeMethod(
                this,
                [url = target.toString()] {
                    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadFinish,
                                                             {{notifications::kKeyUrl, url}});
                },
                Qt::QueuedConnection);
            return;
        }
        if (!m_queue) {
            m_queue = new ASINetworkQueue(this);
            m_queue->setShowAccurateProgress(true);
            m_queue->setMaxConcurrentOperationCount(SyncAttachDownloadHelper::kWidth);
            m_queue->setCancelsAllOnFailure(false);
            m_queue->setQueueDidFinish([this] {
                qCInfo(lcDownloads) << "Queue finished";
                // Dropped only when no requests remain. deleteLater is used because this runs
                // inside the queue's own callback.
                if (m_queue && m_queue->requestsCount() == 0) {
                    m_queue->deleteLater();
                    m_queue = nullptr;
                }
            });
        }
        request->setDelegate(this);
        if (progressReceiver)
            request->setDownloadProgressDelegate(progressReceiver, std::move(progress));
        m_queue->addOperation(request);
    }
    // Runs go whenever requests are pending, even when this call added none.
    if (m_queue && m_queue->requestsCount() > 0)
        m_queue->go();
}

void DownLoadHelper::removeProgressDelegateByAttach(const Attach& attach) {
    if (!m_queue)
        return;
    // Matches requests by the same normalized URL that pushNewAttachRequest uses.
    const QString url = QUrl(attachDownloadUrl(attach), QUrl::TolerantMode).toString();
    m_queue->setSuspended(true);
    for (const auto& r : m_queue->operations())
        if (r->url().toString() == url)
            r->setDownloadProgressDelegate(nullptr, {});
    m_queue->setSuspended(false);
}

void DownLoadHelper::requestFinished(ASIHTTPRequest* request) {
    if (downloaded(*request))
        qCInfo(lcDownloads) << "Request finished";
    else
        logFailure(*request);
    // Detached before posting, so the receiver gets no further progress calls. The notification
    // carries only the URL, not whether the download succeeded.
    request->setDownloadProgressDelegate(nullptr, {});
    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadFinish,
                                             {{notifications::kKeyUrl, request->url().toString()}});
}

void DownLoadHelper::requestFailed(ASIHTTPRequest* request) {
    logFailure(*request);
    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadFinish,
                                             {{notifications::kKeyUrl, request->url().toString()}});
}

} // namespace pendra
