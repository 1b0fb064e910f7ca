// Signing in through the real sign-in window: typed into its widgets, driven through the web
// engine against pendra-devservice.

#include "base/notificationnames.h"
#include "base/preferences.h"
#include "base/servicehosts.h"
#include "base/settingskeys.h"
#include "guitest.h"
#include "mainwindow/mainwindowcontroller.h"
#include "net/cookiestore.h"
#include "servicetest.h"
#include "session/ileaf.h"
#include "shell/appdelegate.h"
#include "shell/loginwindowcontroller.h"
#include "store/pendrastorage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pendra::test {
namespace {

// Fixture for driving the sign-in window from its widgets; each helper works on the
// LoginWindowController it is given, and startWithoutAccount uses the fixture's launch().
class SignInWindow : public GuiTest {
protected:
    // Types into the window's fields and presses the sign-in button, as a user does.
    static void typeAndSubmit(LoginWindowController* w, const QString& login,
                              const QString& password, bool withAttachments = false) {
        // Clearing first makes the typed text replace whatever the fields already hold instead of
        // being appended to it.
        w->userNameTextView()->clear();
        w->passwordTextView()->clear();
        QTest::keyClicks(w->userNameTextView(), login);
        QTest::keyClicks(w->passwordTextView(), password);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one: wanting true while unchecked gives one click, and an already matching box is left
        // alone.
        if (withAttachments != w->syncAttachBtn()->isChecked())
            QTest::mouseClick(w->syncAttachBtn(), Qt::LeftButton);
        QTest::mouseClick(w->loginBtn(), Qt::LeftButton);
    }

    // Launches the app and waits until its login window is visible; EXPECT_TRUE does not stop the
    // test, so the returned pointer can be null and callers ASSERT on it.
    LoginWindowController* startWithoutAccount() {
        auto& app = launch();
        EXPECT_TRUE(waitUntil([&] {
            return app.loginWindowController() && app.loginWindowController()->isVisible();
        }));
        return app.loginWindowController();
    }

    // Waits for the window's alert and answers it; its text, or "" when none came.
    static QString takeAlert(LoginWindowController* w, QString* button = nullptr) {
        // An empty string means no alert came within the wait, which callers treat as a failure.
        if (!waitUntil([&] { return w->currentAlert() != nullptr; }, 30000))
            return {};
        QMessageBox* box = w->currentAlert();
        const QString text = box->text();
        // Only the first button's label is recorded; the cases compare it against labels such as
        // "OK".
        if (button && !box->buttons().isEmpty())
            *button = box->buttons().first()->text();
        // Accepting closes the box so the window can go back to idle before the test checks it.
        box->accept();
        return text;
    }
};

TEST_F(SignInWindow, TypedCredentialsSignInStoreTheAccountAndShowTheMainWindow) {
    const auto [uid, token] = s_service->addAccount(u"dave"_s, u"pw-dave"_s, u"Dave"_s);
    setSyncMode(0); // only what the window itself posts is seen
    // The recorder exists before launch, so any manual-sync post caused by this first sign-in is
    // caught; the end of the test expects none.
    NotificationRecorder posts({notifications::kSyncBeginManual});
    LoginWindowController* w = startWithoutAccount();
    ASSERT_TRUE(w);
    screenshot(w, u"signin-window"_s);

    // Signs in with attachments on, which is later checked through the per-account key built from
    // the uid.
    typeAndSubmit(w, u"dave"_s, u"pw-dave"_s, true);
    // On timeout the failure message carries the text of any alert the window is showing, and an
    // empty string when it shows none.
    ASSERT_TRUE(waitUntil(
        [&] { return m_app->mainWindowController() && m_app->mainWindowController()->isVisible(); },
        60000))
        << "alert: " << (w && w->currentAlert() ? w->currentAlert()->text().toStdString() : "");

    // The stored current user must carry exactly the id, token, login and display name the service
    // created.
    const auto user = PendraStorage::getCurrentUser(&ctx());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->vexaid(), QString::number(uid));
    EXPECT_EQ(user->token(), token);
    EXPECT_EQ(user->loginname(), u"dave"_s);
    EXPECT_EQ(user->name(), u"Dave"_s);
    EXPECT_EQ(iLeaf::currentUserID(), QString::number(uid));
    EXPECT_TRUE(Preferences::standard().boolForKey(
        settings::perAccountKey(settings::kSyncWithAttachKey, QString::number(uid))));
    // After a successful sign-in cookies are accepted again; a blank attempt sets the policy to
    // Never, as the last test shows.
    EXPECT_EQ(CookieStore::shared().acceptPolicy(), CookieStore::AcceptPolicy::Always);
    EXPECT_TRUE(waitUntil([&] { return m_app->loginWindowController() == nullptr; }));
    screenshot(m_app->mainWindowController(), u"main-window-frame"_s);

    // Idling gives any late post time to arrive before the recorder is checked for emptiness.
    idle(300);
    EXPECT_TRUE(posts.received.isEmpty()) << "the first sign-in must not request a sync";
}

TEST_F(SignInWindow, FailuresShowTheirAlertAndReturnToIdle) {
    s_service->addAccount(u"frank"_s, u"right"_s);
    QTcpServer closed; // a port nothing answers on once the server is gone
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString deadHost = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
    closed.close();

    // An empty expected text skips the text comparison, so only the presence of an alert and its
    // first button label are checked.
    struct Case {
        const char* name;
        QString login, password, apiHost, expected, button;
    } cases[] = {
        {"blank fields", u"   "_s, u"x"_s, {}, u"用户名和密码不能为空"_s, u"OK"_s},
        {"wrong password", u"frank"_s, u"wrong"_s, {}, u"用户名或密码错误"_s, u"好"_s},
        {"identity provider", u"grace@vxo"_s, u"pw"_s, {}, {}, u"OK"_s},
        {"unreachable host", u"frank"_s, u"right"_s, deadHost, {}, u"OK"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the unreachable-host case writes its own API host; every other case calls
        // configureClient() instead.
        if (!c.apiHost.isEmpty())
            Preferences::standard().setObject(c.apiHost, servicehosts::kApiHostKey);
        else
            s_service->configureClient();
        // Drops the previous case's app so startWithoutAccount launches a fresh one with this
        // case's host setting.
        m_app.reset();
        LoginWindowController* w = startWithoutAccount();
        ASSERT_TRUE(w);
        typeAndSubmit(w, c.login, c.password);
        QString button;
        const QString text = takeAlert(w, &button);
        ASSERT_FALSE(text.isEmpty()) << "no alert";
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(button, c.button);
        if (QString::fromLatin1(c.name) == u"wrong password"_s)
            screenshot(w, u"signin-wrong-password"_s);
        // Whatever the failure, the window must be idle with its button enabled, no user stored
        // and no main window created.
        EXPECT_FALSE(w->isSigningIn());
        EXPECT_TRUE(w->loginBtn()->isEnabled());
        EXPECT_FALSE(PendraStorage::getCurrentUser(&ctx()));
        EXPECT_EQ(m_app->mainWindowController(), nullptr);
    }
}

// The password mixes single and double quotes, backslashes and a closing script tag; sign-in
// succeeds only if it reaches the service exactly as addAccount stored it.
TEST_F(SignInWindow, PasswordWithQuotesBackslashesAndScriptTextSignsIn) {
    const QString password = uR"(o'k"\x\'</script>)"_s;
    const auto [uid, token] = s_service->addAccount(u"heidi"_s, password);
    setSyncMode(0);
    LoginWindowController* w = startWithoutAccount();
    ASSERT_TRUE(w);
    typeAndSubmit(w, u"heidi"_s, password);
    // Waits only for the main window controller to exist, not for it to be visible.
    ASSERT_TRUE(waitUntil([&] { return m_app->mainWindowController() != nullptr; }, 60000))
        << "alert: " << (w && w->currentAlert() ? w->currentAlert()->text().toStdString() : "");
    const auto user = PendraStorage::getCurrentUser(&ctx());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->vexaid(), QString::number(uid));
    EXPECT_EQ(user->token(), token);
}

TEST_F(SignInWindow, AddAccountModeRequestsASyncAndSelectsTheNewAccount) {
    const auto [uid1, token1] = s_service->addAccount(u"ivan"_s, u"pw1"_s);
    const auto [uid2, token2] = s_service->addAccount(u"judy"_s, u"pw2"_s);
    // ivan is stored as signed in before launch, so the app opens straight into the main window.
    storeSignedIn(u"ivan"_s, uid1, token1);
    setSyncMode(0);
    auto& app = launch();
    ASSERT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
    // Created after the main window is up, so only posts from the add-account sign-in are counted,
    // and exactly one is expected.
    NotificationRecorder posts({notifications::kSyncBeginManual});

    app.showAddUserLoginWindow();
    LoginWindowController* w = app.addUserWindowController();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isAddUser());
    EXPECT_TRUE(w->findChild<QPushButton*>(u"cancelBtn"_s)->isVisible());
    typeAndSubmit(w, u"judy"_s, u"pw2"_s);
    ASSERT_TRUE(waitUntil([&] { return !posts.received.isEmpty(); }, 60000));
    EXPECT_EQ(posts.received.size(), 1);
    EXPECT_EQ(iLeaf::currentUserID(), QString::number(uid2));
    ASSERT_TRUE(waitUntil([&] { return app.addUserWindowController() == nullptr; }));

    // Both accounts are stored, only the new one selected, and the menu offers both.
    const auto all = PendraStorage::getAllUserInfo(ctx());
    EXPECT_EQ(all.size(), 2);
    int selected = 0;
    // Each comparison adds 1 for an account whose selected() is 1 and 0 otherwise, so two stored
    // accounts with one selected give 1.
    for (const UserInfo& u : all)
        selected += u.selected() == 1;
    EXPECT_EQ(selected, 1);
    QMenu* menu = app.mainWindowController()->accountMenu();
    // Looks up the menu action whose objectName is "account:" plus the login, returning nullptr
    // when there is none.
    auto entry = [menu](const QString& login) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->objectName() == u"account:"_s + login)
                return a;
        return nullptr;
    };
    // Asserting both entries exist first keeps the isChecked calls below from dereferencing null.
    ASSERT_TRUE(entry(u"judy"_s));
    ASSERT_TRUE(entry(u"ivan"_s));
    EXPECT_TRUE(entry(u"judy"_s)->isChecked());
    EXPECT_FALSE(entry(u"ivan"_s)->isChecked());
}

} // namespace
} // namespace pendra::test

namespace pendra::test {
namespace {

TEST_F(SignInWindow, CancelledAddAccountWindowLeavesTheAccountAndCookiesAsTheyWere) {
    const auto [uid, token] = s_service->addAccount(u"kate"_s, u"pw"_s);
    storeSignedIn(u"kate"_s, uid, token);
    setSyncMode(0);
    auto& app = launch();
    ASSERT_TRUE(waitUntil([&] { return app.mainWindowController() != nullptr; }));
    app.showAddUserLoginWindow();
    LoginWindowController* w = app.addUserWindowController();
    ASSERT_TRUE(w);
    // A blank attempt switches cookies off for the sign-in and shows its alert.
    QTest::mouseClick(w->loginBtn(), Qt::LeftButton);
    EXPECT_EQ(takeAlert(w), u"用户名和密码不能为空"_s);
    // The policy stays Never after the alert is dismissed while the add-account window is still
    // open.
    EXPECT_EQ(CookieStore::shared().acceptPolicy(), CookieStore::AcceptPolicy::Never);
    QTest::mouseClick(w->findChild<QPushButton*>(u"cancelBtn"_s), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.addUserWindowController() == nullptr; }));
    // Cancelling restores the Always policy, and kate stays the current user with her main window
    // shown.
    EXPECT_EQ(CookieStore::shared().acceptPolicy(), CookieStore::AcceptPolicy::Always);
    EXPECT_EQ(iLeaf::currentUserLoginName(), u"kate"_s);
    EXPECT_TRUE(app.mainWindowController()->isVisible());
}

} // namespace
} // namespace pendra::test
