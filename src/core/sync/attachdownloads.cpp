#include "attachdownloads.h"

#include "net/asinetworkqueue.h"
#include "pendrahttpapiv2.h"
#include "session/ileaf.h"
#include "session/notificationcenter.h"
#include "session/notificationnames.h"
#include "session/servicehosts.h"
#include "store/ioutils.h"
#include "store/pendrastorage.h"

#include <QLoggingCategory>
#include <QNetworkCookie>

using namespace Qt::StringLiterals;

namespace pendra {

Q_LOGGING_CATEGORY(lcDownloads, "pendra.downloads")

QString attachDownloadUrl(const Attach& attach) {
    return QString(attach.url()).replace(u'\\', u'/');
}

std::shared_ptr<ASIHTTPRequest> createNewAttachRequest(const Attach& attach, StoreContext& ctx) {
    auto r = std::make_shared<ASIHTTPRequest>(QUrl(attachDownloadUrl(attach), QUrl::TolerantMode));
    r->setRequestMethod(u"GET"_s);
    const QString token = iLeaf::currentToken();
    if (!token.isEmpty())
        r->addRequestHeader(u"Authorization"_s, token);
    ASIHTTPRequest::setSessionCookies({});
    r->setUseCookiePersistence(false);
    QNetworkCookie visiting(PendraHttpApiV2::kVisitingCookie.toLatin1(), "true");
    visiting.setDomain(servicehosts::fileHostName());
    visiting.setPath(u"/"_s);
    visiting.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(216000));
    r->setRequestCookies({visiting});
    r->setShowAccurateProgress(true);
    r->setDownloadDestinationPath(IOUtils::remoteAttachPath(attach, ctx));
    r->userInfo().insert(u"attach"_s, attach.id());
    return r;
}

// --- SyncAttachDownloadHelper ---

SyncAttachDownloadHelper::SyncAttachDownloadHelper(QObject* parent)
    : QObject(parent) {}

SyncAttachDownloadHelper::~SyncAttachDownloadHelper() {
    delete m_queue;
}

void SyncAttachDownloadHelper::startSyncAttachByCurrentUser() {
    m_downCount = 0;
    m_failedCount = 0;
    m_isErrorUserChange = false;
    if (m_queue)
        m_queue->reset();
    else
        m_queue = new ASINetworkQueue(this);
    m_queue->setMaxConcurrentOperationCount(kWidth);
    m_queue->setQueueDidFinish([this] { queueFinished(); });

    int queued = 0;
    if (StoreContext* ctx = PendraStorage::managedObjectContextByThread()) {
        const QString uid = iLeaf::currentUserID();
        for (const Attach& attach : PendraStorage::getRemoteAttachList(*ctx)) {
            if (attach.uid() != uid) {
                m_isErrorUserChange = true;
                break;
            }
            if (attach.url().isEmpty() || IOUtils::checkNoteAttachIsCached(attach, *ctx))
                continue;
            auto request = createNewAttachRequest(attach, *ctx);
            if (request->downloadDestinationPath().isEmpty())
                continue; // its note has no service id: nowhere to put the file
            request->setDelegate(this);
            m_queue->addOperation(request);
            ++queued;
        }
    }
    if (queued > 0) {
        m_queue->go();
        return;
    }
    delete std::exchange(m_queue, nullptr);
    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadSyncFinish);
}

void SyncAttachDownloadHelper::requestFinished(ASIHTTPRequest*) {
    ++m_downCount;
}

void SyncAttachDownloadHelper::requestFailed(ASIHTTPRequest*) {
    ++m_failedCount;
}

// Runs when the last request has ended, whether it succeeded or failed, so every run reports.
void SyncAttachDownloadHelper::queueFinished() {
    if (m_isErrorUserChange)
        NotificationCenter::defaultCenter().post(notifications::kAttachDownloadSyncFinish);
    else
        NotificationCenter::defaultCenter().post(notifications::kAttachDownloadSyncFinish,
                                                 {{notifications::kKeyDownCount, m_downCount},
                                                  {notifications::kKeyFailedCount, m_failedCount}});
    if (m_queue) // called from inside the queue: let it finish before it goes
        std::exchange(m_queue, nullptr)->deleteLater();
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

void DownLoadHelper::pushNewAttachRequest(const Attach& attach, QObject* progressReceiver,
                                          ASIHTTPRequest::ProgressFunction progress) {
    const QString url = attachDownloadUrl(attach);
    if (m_queue) {
        for (const auto& r : m_queue->operations()) {
            if (r->url().toString() == QUrl(url, QUrl::TolerantMode).toString()) {
                qCInfo(lcDownloads) << "same attach request is exist";
                return;
            }
        }
    }
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    if (ctx && !attach.url().isEmpty() && !IOUtils::checkNoteAttachIsCached(attach, *ctx)) {
        if (!m_queue) {
            m_queue = new ASINetworkQueue(this);
            m_queue->setShowAccurateProgress(true);
            m_queue->setMaxConcurrentOperationCount(SyncAttachDownloadHelper::kWidth);
            m_queue->setQueueDidFinish([this] {
                qCInfo(lcDownloads) << "Queue finished";
                if (m_queue && m_queue->requestsCount() == 0) {
                    m_queue->deleteLater();
                    m_queue = nullptr;
                }
            });
        }
        auto request = createNewAttachRequest(attach, *ctx);
        request->setDelegate(this);
        if (progressReceiver)
            request->setDownloadProgressDelegate(progressReceiver, std::move(progress));
        m_queue->addOperation(request);
    }
    if (m_queue && m_queue->requestsCount() > 0)
        m_queue->go();
}

void DownLoadHelper::removeProgressDelegateByAttach(const Attach& attach) {
    if (!m_queue)
        return;
    const QString url = QUrl(attachDownloadUrl(attach), QUrl::TolerantMode).toString();
    m_queue->setSuspended(true);
    for (const auto& r : m_queue->operations())
        if (r->url().toString() == url)
            r->setDownloadProgressDelegate(nullptr, {});
    m_queue->setSuspended(false);
}

void DownLoadHelper::requestFinished(ASIHTTPRequest* request) {
    qCInfo(lcDownloads) << "Request finished";
    request->setDownloadProgressDelegate(nullptr, {});
    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadFinish,
                                             {{notifications::kKeyUrl, request->url().toString()}});
}

void DownLoadHelper::requestFailed(ASIHTTPRequest* request) {
    NotificationCenter::defaultCenter().post(notifications::kAttachDownloadFinish,
                                             {{notifications::kKeyUrl, request->url().toString()}});
}

} // namespace pendra
