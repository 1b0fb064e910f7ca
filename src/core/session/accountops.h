#pragma once

#include "opresult.h"
#include "store/userinfo.h"

#include <QString>

namespace pendra {

class Preferences;
class StoreContext;

// The account use cases both front ends share: completing a sign-in, switching to another
// signed-in account, signing out.
class AccountOps {
public:
    // What the service's sign-in answered.
    struct SignIn {
        QString userId; // decimal
        QString token;
        QString userName;
    };
    enum class Error {
        None,
        BadAccountId,   // the answer's account id is not a number
        StoreFailed,    // the account could not be stored
        UnknownAccount, // no account of that login name on this machine
        NoAccount,      // no account is signed in
    };
    using Result = OpResult<UserInfo, Error>;

    // Stores the account the service answered for (a new record, or the one of that id brought up
    // to date), keeps whether its attachment files are synchronised, selects it in the store and
    // makes it the current account.
    static Result completeSignIn(const SignIn& answer, const QString& loginName,
                                 bool syncAttachments, Preferences& prefs, StoreContext& ctx);
    // Whether a synchronisation of the account also fetches its attachment files.
    static bool syncsAttachments(const QString& uid, Preferences& prefs);

    // Makes the signed-in account of that login name the selected and current one. The change is
    // announced while the old account is still current.
    static Result switchAccount(const QString& loginName, StoreContext& ctx);

    // Signs the current account out (see iLeaf::loginOut); gives the account that was signed out.
    static Result signOut();
};

} // namespace pendra
