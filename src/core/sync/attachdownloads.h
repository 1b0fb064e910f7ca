#pragma once

#include "base/account.h"
#include "net/asihttprequest.h"
#include "store/attach.h"

#include <QObject>
#include <memory>

namespace pendra {

class ASINetworkQueue;
class StoreContext;

// The address an attachment file is fetched from: its url with backslashes made slashes.
QString attachDownloadUrl(const Attach& attach);

// A GET of an attachment file on the file host (PendraHttpApiV2::newFileHostRequest: the token
// no shared cookies, the one visiting cookie), the attachment's downloaded-file path as
// destination, at most PendraHttpApiV2::attachFileLimit bytes written, and a deadline scaled to
// the attachment's declared size. Nothing for an address that is not on the file host: an
// attachment file is fetched from there only.
std::shared_ptr<ASIHTTPRequest> createNewAttachRequest(const Attach& attach, StoreContext& ctx,
                                                       const QString& token);

// Fetches, after a synchronisation, every attachment file of an account that is not on disk, five
// at a time. Each download stands on its own: it counts as downloaded only when a 2xx
// reply was written to the attachment's file; any other outcome, or a URL that is not on the
// file host (refused without a request), counts as failed and leaves no file, and the other
// downloads go on. The end of every run is announced once with
// "NOTIFACTION_ATTACH_DOWNLOAD_SYNC_FINISH" (counts, or no payload when nothing was tried or the
// account changed while listing). Lives on the main thread.
class SyncAttachDownloadHelper : public QObject, private ASIHTTPRequestDelegate {
public:
    static constexpr int kWidth = 5;
    explicit SyncAttachDownloadHelper(QObject* parent = nullptr);
    ~SyncAttachDownloadHelper() override;

    void startSyncAttachByCurrentUser(const AccountKey& account);
    int downCount() const { return m_downCount; }
    int failedCount() const { return m_failedCount; }

private:
    void requestFinished(ASIHTTPRequest* request) override;
    void requestFailed(ASIHTTPRequest* request) override;
    void queueFinished();
    void postFinish();

    ASINetworkQueue* m_queue = nullptr;
    int m_downCount = 0;
    int m_failedCount = 0;
    bool m_isErrorUserChange = false;
};

// Fetches single attachment files on demand with progress, each independently of the others;
// every finished or failed download is announced with "NOTIFACTION_ATTACH_DOWNLOAD_FINISH" and
// its URL, a URL that is not on the file host too, without a request. Lives on the main thread.
class DownLoadHelper : public QObject, private ASIHTTPRequestDelegate {
public:
    explicit DownLoadHelper(QObject* parent = nullptr);
    ~DownLoadHelper() override;

    void pushNewAttachRequest(const Attach& attach, const AccountKey& account,
                              QObject* progressReceiver = nullptr,
                              ASIHTTPRequest::ProgressFunction progress = {});
    void removeProgressDelegateByAttach(const Attach& attach);
    int pendingCount() const;

private:
    void requestFinished(ASIHTTPRequest* request) override;
    void requestFailed(ASIHTTPRequest* request) override;

    ASINetworkQueue* m_queue = nullptr;
};

} // namespace pendra
