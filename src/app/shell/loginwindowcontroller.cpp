/*
 * Runs the sign-in window: the user types a name and password into native fields, those values are
 * pushed into the service's web sign-in page, which a SignInDriver keeps hidden, and the account
 * read back from the result page is stored and made current. Control runs from loginAction, which
 * loads the sign-in page, to pageLoaded, which fills and submits the form on that load and reads
 * the result page when it arrives, and then to loginFinish, which stores the account and closes
 * the window. m_busy marks a running attempt and m_isInitLoginWebFinish marks the one page load
 * that must be filled; backToIdle clears both on a failure. The shared cookie policy is set to
 * refuse during an attempt and to accept again on success or when the window closes.
 */
#include "loginwindowcontroller.h"

#include "base/notificationcenter.h"
#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/servicehosts.h"
#include "common/strings.h"
#include "net/cookiestore.h"
#include "session/accountops.h"
#include "signindriver.h"
#include "store/pendrastorage.h"
#include "sync/websignin.h"
#include "text/stringutil.h"
#include "widgets/userpicture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pendra {

namespace {
// Shown with an OK button when either trimmed field is empty.
const QString kEmptyFieldsMessage = QStringLiteral("用户名和密码不能为空");
// Button title for alerts raised by the page's own alert() calls.
const QString kPageAlertButton = QStringLiteral("好");
const QString kRegisterPath = QStringLiteral("/register");

// Recolours only the ButtonText role of the button's palette and leaves its other colours as they
// were.
void setTitleColor(QPushButton* button, const QColor& color) {
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
}
} // namespace

LoginWindowController::LoginWindowController(bool addUser, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_isAddUser(addUser) {
    // Closing only hides the window and keeps the object alive; closeEvent drops the page process,
    // and ensureDriver starts a new one when the next attempt begins.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildWindow();
    // The hidden page is loaded at once so the first attempt finds it warm.
    if (ensureDriver())
        m_driver->load(signInPageUrl());
}

LoginWindowController::~LoginWindowController() = default;

QUrl LoginWindowController::signInPageUrl() {
    return servicehosts::apiUrl(WebSignIn::kSignInPath);
}

QUrl LoginWindowController::resultPageUrl() {
    return servicehosts::apiUrl(WebSignIn::kResultPath);
}

void LoginWindowController::buildWindow() {
    setWindowTitle(Strings::text(QStringLiteral("ZAZAVA_LOGIN_TITLE")));
    setObjectName(QStringLiteral("LoginWindow"));
    setFixedWidth(380);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerView"));
    header->setFixedHeight(26);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, QColor(236, 228, 212));
    header->setPalette(hp);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 0, 8, 0);
    m_headerTitleField = new QLabel(Strings::text(QStringLiteral("PENDRA_SAY_HELLO")), header);
    m_headerTitleField->setObjectName(QStringLiteral("headerTitleField"));
    headerLayout->addWidget(m_headerTitleField, 0, Qt::AlignCenter);

    auto* userIcon = new QLabel(this);
    userIcon->setObjectName(QStringLiteral("userIconView"));
    userIcon->setPixmap(userPicture(64));
    userIcon->setAlignment(Qt::AlignCenter);

    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("userNameTextView"));
    m_userName->setPlaceholderText(Strings::text(QStringLiteral("LOGIN_USER_NAME_PLACEHOLDER")));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordTextView"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(Strings::text(QStringLiteral("LOGIN_PASSWORD_PLACEHOLDER")));

    m_syncAttachBtn = new QCheckBox(Strings::text(QStringLiteral("LOGIN_SYNC_ATTACH_TITLE")), this);
    m_syncAttachBtn->setObjectName(QStringLiteral("syncAttachBtn"));

    m_loginBtn = new QPushButton(Strings::text(QStringLiteral("LOGIN_BUTTON_TITLE")), this);
    m_loginBtn->setObjectName(QStringLiteral("loginBtn"));
    m_loginBtn->setDefault(true); // Return signs in
    m_loginBtn->setAutoDefault(true);
    setTitleColor(m_loginBtn, QColor(91, 126, 41));
    m_registerBtn = new QPushButton(Strings::text(QStringLiteral("REGISTER_BUTTON_TITLE")), this);
    m_registerBtn->setObjectName(QStringLiteral("registerBtn"));
    m_registerBtn->setAutoDefault(false);
    setTitleColor(m_registerBtn, QColor(110, 110, 110));
    m_cancelBtn = new QPushButton(Strings::text(QStringLiteral("CANCEL")), this);
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelBtn->setAutoDefault(false);
    setTitleColor(m_cancelBtn, QColor(110, 110, 110));
    m_cancelBtn->setVisible(m_isAddUser);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressIndicatorView"));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_loginTip = new QLabel(Strings::text(QStringLiteral("LOGIN_TIP_SIGNING_IN")), this);
    m_loginTip->setObjectName(QStringLiteral("loginTipTextField"));
    m_loginTip->setAlignment(Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_registerBtn);
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    buttons->addWidget(m_loginBtn);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(10);
    body->addWidget(userIcon);
    body->addWidget(m_userName);
    body->addWidget(m_password);
    body->addWidget(m_syncAttachBtn);
    body->addWidget(m_progress);
    body->addWidget(m_loginTip);
    body->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(header);
    outer->addLayout(body);

    // Starts idle: the progress bar and tip are hidden and the sign-in button is enabled.
    setBusy(false);
    m_userName->setFocus();

    // The button and Return in either field all lead to loginAction, whose m_busy check ignores
    // repeats while an attempt runs.
    connect(m_loginBtn, &QPushButton::clicked, this, &LoginWindowController::loginAction);
    connect(m_registerBtn, &QPushButton::clicked, this, &LoginWindowController::regiserAction);
    connect(m_cancelBtn, &QPushButton::clicked, this, &LoginWindowController::cancelAction);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindowController::loginAction);
    connect(m_userName, &QLineEdit::returnPressed, this, &LoginWindowController::loginAction);
}

bool LoginWindowController::ensureDriver() {
    // An existing driver is reused; a new one is made only at construction or after closeEvent
    // dropped the last one.
    if (m_driver)
        return true;
    SignInDriver::Callbacks cb;
    // The callbacks hold a guarded pointer, so events that arrive after this window is destroyed
    // are dropped instead of reaching a dead object.
    QPointer<LoginWindowController> self(this);
    cb.loadFinished = [self](const QUrl& url, bool ok, const QString& error) {
        if (self)
            self->pageLoaded(url, ok, error);
    };
    cb.alert = [self](const QString& message) {
        if (self)
            self->pageAlert(message);
    };
    cb.openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Asked before each load, so the page follows the shared policy at that moment: refused during
    // an attempt, accepted otherwise.
    cb.acceptCookies = [] {
        return CookieStore::shared().acceptPolicy() == CookieStore::AcceptPolicy::Always;
    };
    QString error;
    m_driver = SignInDriver::create(std::move(cb), &error);
    // A missing or unstartable page process is only logged here; loginAction reports it to the
    // user when an attempt needs it.
    if (!m_driver) {
        qWarning() << "sign-in component:" << error;
        return false;
    }
    return true;
}

bool LoginWindowController::isSigningIn() const {
    return m_busy;
}

QMessageBox* LoginWindowController::currentAlert() const {
    // Null once the last alert is closed or hidden, not only when no alert was ever made.
    return m_alert && m_alert->isVisible() ? m_alert : nullptr;
}

void LoginWindowController::setBusy(bool busy) {
    m_busy = busy;
    m_progress->setVisible(busy);
    m_loginTip->setVisible(busy);
    m_loginBtn->setEnabled(!busy);
    m_userName->setReadOnly(busy);
    m_password->setReadOnly(busy);
}

void LoginWindowController::showAlert(const QString& message, const QString& buttonTitle) {
    // The previous alert is replaced, so only one is kept; it is deleted later rather than at
    // once.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Information, windowTitle(), message,
                              QMessageBox::NoButton, this);
    m_alert->setObjectName(QStringLiteral("loginAlert"));
    m_alert->addButton(buttonTitle, QMessageBox::AcceptRole);
    m_alert->setWindowModality(Qt::WindowModal);
    // open() is window-modal and returns at once, so callers carry on after showing the alert.
    m_alert->open();
}

void LoginWindowController::loginAction() {
    // Repeats while an attempt is running are ignored.
    if (m_busy)
        return;
    // Cookies are refused from here on; the load below asks this policy before the page loads, and
    // success or closing the window restores it.
    CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Never);
    // Spaces and tabs are trimmed first, so "  bob\t" is sent as "bob" and a password of only
    // spaces counts as empty.
    m_typedName = trimSpacesAndTabs(m_userName->text());
    m_typedPassword = trimSpacesAndTabs(m_password->text());
    if (m_typedName.isEmpty() || m_typedPassword.isEmpty()) {
        showAlert(kEmptyFieldsMessage, Strings::text(QStringLiteral("OK")));
        return;
    }
    if (!ensureDriver()) {
        showAlert(Strings::format(QStringLiteral("LOGIN_MODULE_MISSING"),
                                  QStringLiteral("pendra-signin")),
                  Strings::text(QStringLiteral("OK")));
        return;
    }
    setBusy(true);
    // Marks the coming load of the sign-in page as the one to fill and submit; the constructor's
    // preload leaves this false and so only warms the page.
    m_isInitLoginWebFinish = true;
    m_driver->load(signInPageUrl());
}

void LoginWindowController::pageLoaded(const QUrl& url, bool ok, const QString& error) {
    if (!ok) {
        // A failure of the background preload (no attempt running) stays silent; the attempt
        // reloads the page and reports then.
        if (!m_busy)
            return;
        m_isInitLoginWebFinish = false;
        setBusy(false);
        // With an empty engine error, as when the page process ends, the generic network error is
        // shown.
        showAlert(error.isEmpty() ? WebSignIn::kNetworkError : error,
                  Strings::text(QStringLiteral("OK")));
        return;
    }
    const QString text = url.toString();
    if (url == signInPageUrl() && m_isInitLoginWebFinish) {
        // Cleared before submitting, so a later load of the same page does not submit the form
        // again.
        m_isInitLoginWebFinish = false;
        // The typed values pass through scriptStringLiteral and are joined to the field
        // assignments; the form is then submitted by script.
        m_driver->runScript(QStringLiteral("document.getElementById('ptname').value=") +
                            scriptStringLiteral(m_typedName));
        m_driver->runScript(QStringLiteral("document.getElementById('ptpwd').value=") +
                            scriptStringLiteral(m_typedPassword));
        m_driver->runScript(QStringLiteral("document.getElementById('form').submit()"));
        return;
    }
    // Matched by prefix, so the result page still counts when a query or further path follows its
    // URL.
    if (text.startsWith(resultPageUrl().toString())) {
        readResultPage();
        return;
    }
    if (url.path() == WebSignIn::kIdentityProviderPath && m_busy) {
        // The scripted sign-in cannot finish on the identity provider's page; submitting again
        // would repeat the rejected attempt.
        backToIdle();
        showAlert(Strings::text(QStringLiteral("LOGIN_IDENTITY_PROVIDER_PAGE")),
                  Strings::text(QStringLiteral("OK")));
    }
}

void LoginWindowController::readResultPage() {
    QPointer<LoginWindowController> self(this);
    // The HTML comes back asynchronously from the page process; the guarded pointer skips it if
    // the window is gone by then.
    m_driver->bodyInnerHtml([self](const QString& html) {
        if (!self)
            return;
        const auto result = WebSignIn::parseResultPage(html);
        if (!result) {
            self->backToIdle();
            self->showAlert(Strings::text(QStringLiteral("LOGIN_RESULT_INCOMPLETE")),
                            Strings::text(QStringLiteral("OK")));
            return;
        }
        // The parsed fields are repacked under the keys loginFinish reads.
        const QVariantMap record{{QStringLiteral("userid"), result->userId},
                                 {QStringLiteral("token"), result->token},
                                 {QStringLiteral("username"), result->userName}};
        // Queued because loginFinish closes the window, and closeEvent destroys the driver whose
        // event handling is still running this callback.
        QMetaObject::invokeMethod(
            self,
            [self, record] {
                if (self)
                    self->loginFinish(record);
            },
            Qt::QueuedConnection);
    });
}

void LoginWindowController::pageAlert(const QString& message) {
    // The page's alert ends the attempt, and its message is shown with the page alert button
    // title.
    backToIdle();
    showAlert(message, kPageAlertButton);
}

void LoginWindowController::backToIdle() {
    // Both flags are cleared, so no later page load is filled or treated as part of an attempt.
    m_isInitLoginWebFinish = false;
    setBusy(false);
}

void LoginWindowController::loginFinish(const QVariantMap& result) {
    const AccountOps::SignIn answer{result.value(QStringLiteral("userid")).toString(),
                                    result.value(QStringLiteral("token")).toString(),
                                    result.value(QStringLiteral("username")).toString()};
    // Without a store context for this thread the account cannot be kept, and the store failure
    // path is taken.
    StoreContext* ctx = PendraStorage::managedObjectContextByThread();
    const auto stored =
        ctx ? AccountOps::completeSignIn(answer, m_typedName, m_syncAttachBtn->isChecked(),
                                         Preferences::standard(), *ctx)
            : AccountOps::Result::failed(AccountOps::Error::StoreFailed);
    if (!stored.ok()) {
        backToIdle();
        // A bad account id means the result page was incomplete; every other error is reported as
        // a store failure.
        showAlert(Strings::text(stored.error == AccountOps::Error::BadAccountId
                                    ? QStringLiteral("LOGIN_RESULT_INCOMPLETE")
                                    : QStringLiteral("STORE_OPEN_FAILED_TITLE")),
                  Strings::text(QStringLiteral("OK")));
        return;
    }
    setBusy(false);
    // signedIn is emitted before close(), so listeners see the account as current before
    // windowClosed arrives.
    emit signedIn();
    if (m_isAddUser)
        NotificationCenter::defaultCenter().post(notifications::kSyncBeginManual);
    // Cookies are accepted again now that the attempt is over; closeEvent sets the same policy.
    CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Always);
    close();
}

void LoginWindowController::regiserAction() {
    QDesktopServices::openUrl(servicehosts::webUrl(kRegisterPath));
}

void LoginWindowController::cancelAction() {
    close();
}

void LoginWindowController::openWebhelpAciton() {
    QDesktopServices::openUrl(servicehosts::webBase());
}

void LoginWindowController::closeEvent(QCloseEvent* event) {
    // Destroying the driver ends the page process and waits for it to quit before returning.
    m_driver.reset(); // the hidden page closes with the window
    // A window closed without signing in must not leave the program refusing cookies.
    CookieStore::shared().setAcceptPolicy(CookieStore::AcceptPolicy::Always);
    event->accept();
    // Sent on every close, whether after sign-in, after cancel or from the window's own close
    // button.
    emit windowClosed();
}

} // namespace pendra
