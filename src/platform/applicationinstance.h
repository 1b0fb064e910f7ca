#pragma once

#include <QObject>
#include <QStringList>

namespace pendra {

// One running instance per user: the first start owns a well-known name on the session bus;
// a later start hands its files to the owner and leaves.
class ApplicationInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vexa.lo.note.mac.Application")

public:
    static inline const QString kServiceName = QStringLiteral("com.vexa.lo.note.mac");
    static inline const QString kObjectPath = QStringLiteral("/com/vexa/lo/note/mac");
    static inline const QString kInterface = QStringLiteral("com.vexa.lo.note.mac.Application");

    explicit ApplicationInstance(QObject* parent = nullptr);
    ~ApplicationInstance() override;

    enum class Claim {
        Primary,   // this process owns the name
        Forwarded, // another instance runs and took the files
        NoBus,     // no session bus: run alone, unguarded
    };
    // Takes the name, or forwards `files` to the instance that holds it.
    Claim claim(const QStringList& files);

signals:
    // A later start asked this instance to open files (possibly none: just come forward).
    void openFilesRequested(const QStringList& files);

public slots:
    Q_SCRIPTABLE void OpenFiles(const QStringList& files);

private:
    bool m_registered = false;
};

} // namespace pendra
