#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace pendra {

// Signs in through the service's web sign-in page the way a browser does: loads the page,
// fills "ptname" and "ptpwd" in the form of id "form", submits every field of that form and reads
// the account id, token and nickname from the result page. Used where no web view runs.
class WebSignIn {
public:
    static inline const QString kSignInPath = QStringLiteral("/clientlogin.aspx?client=desktop");
    static inline const QString kResultPath = QStringLiteral("/clientloginresult.aspx");
    static inline const QString kIdentityProviderPath = QStringLiteral("/vxo/Login/LoginVXO.php");
    static inline const QString kNetworkError = QStringLiteral("请检查你的网络状况");

    struct Result {
        QString userId, token, userName; // all set on success
        QString error;                   // set on failure: the page's message or what went wrong
        bool ok() const { return error.isEmpty(); }
    };
    static Result signIn(const QString& loginName, const QString& password);

    struct Form {
        QUrl action;
        QString method;
        QList<std::pair<QString, QString>> fields; // name, value, in document order
    };
    // The form of id "form" with "ptname" and "ptpwd" filled; nothing when the page has none.
    static std::optional<Form> parseForm(const QString& html, const QUrl& pageUrl,
                                         const QString& loginName, const QString& password);
    // userid, token and username, each of which must occur exactly once; nothing otherwise.
    static std::optional<Result> parseResultPage(const QString& html);
    // The message of the first alert(...) of the page's scripts; empty when none.
    static QString alertMessage(const QString& html);
};

} // namespace pendra
