#pragma once

#include <QVariantMap>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace pendra {

class SignInDriver;

// The sign-in window: native user name and password fields drive the service's own web sign-in
// page in a hidden page, and the account read from the result page becomes the current one.
class LoginWindowController : public QWidget {
    Q_OBJECT

public:
    // `addUser` opens the window in add-account mode (cancel button shown, a synchronisation
    // requested after success).
    explicit LoginWindowController(bool addUser = false, QWidget* parent = nullptr);
    ~LoginWindowController() override;

    static QUrl signInPageUrl();
    static QUrl resultPageUrl();

    bool isAddUser() const { return m_isAddUser; }
    bool isSigningIn() const;
    // The alert shown last, while it is open (for the window's own tests and for accessibility).
    QMessageBox* currentAlert() const;

    QLineEdit* userNameTextView() const { return m_userName; }
    QLineEdit* passwordTextView() const { return m_password; }
    QPushButton* loginBtn() const { return m_loginBtn; }
    QCheckBox* syncAttachBtn() const { return m_syncAttachBtn; }

    void loginAction();
    void regiserAction();
    void cancelAction();
    void openWebhelpAciton();
    // Stores the account of a result record ("userid", "token", "username") and makes it current.
    void loginFinish(const QVariantMap& result);

signals:
    // The account is current; the program should show its main window.
    void signedIn();
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    bool ensureDriver();
    void pageLoaded(const QUrl& url, bool ok, const QString& error);
    void pageAlert(const QString& message);
    void readResultPage();
    void backToIdle();
    void setBusy(bool busy);
    void showAlert(const QString& message, const QString& buttonTitle);

    bool m_isAddUser = false;
    bool m_isInitLoginWebFinish = false;
    bool m_busy = false;
    QString m_typedName, m_typedPassword;
    std::unique_ptr<SignInDriver> m_driver;

    QLabel* m_headerTitleField = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_loginBtn = nullptr;
    QPushButton* m_registerBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QCheckBox* m_syncAttachBtn = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_loginTip = nullptr;
    QMessageBox* m_alert = nullptr;
};

} // namespace pendra
