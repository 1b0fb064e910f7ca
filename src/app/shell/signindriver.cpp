#include "signindriver.h"

#include <QCoreApplication>
#include <QLibrary>

namespace pendra {

std::unique_ptr<SignInDriver> SignInDriver::create(Callbacks callbacks, QString* error) {
    static QLibrary* library = nullptr; // kept loaded for the life of the process
    if (!library) {
        auto* lib =
            new QLibrary(QCoreApplication::applicationDirPath() + QStringLiteral("/pendra-signin"));
        if (!lib->load()) {
            if (error)
                *error = lib->errorString();
            delete lib;
            return nullptr;
        }
        library = lib;
    }
    auto factory =
        reinterpret_cast<PendraCreateSignInDriver>(library->resolve("pendra_create_signin_driver"));
    if (!factory) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    return std::unique_ptr<SignInDriver>(factory(&callbacks));
}

} // namespace pendra
