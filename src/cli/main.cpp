// pendra-cli: Pendra's notes and synchronisation from the command line.
#include "cli.h"

#include "base/preferences.h"
#include "base/settingskeys.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pendra-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PENDRA_VERSION));
    // Factory defaults are registered on the shared preferences before the Cli is built.
    pendra::settings::registerFactoryDefaults(pendra::Preferences::standard());
    pendra::Cli cli;
    // The program name is dropped, and the command's return value becomes the exit status.
    return cli.run(app.arguments().mid(1));
}
