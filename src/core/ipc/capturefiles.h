#pragma once

#include <QString>
#include <functional>

namespace pendra {

// Names of the files through which the helper hands screen clips to Pendra, in the data folder's
// "localtemp". The first clip waiting uses the hand-over name itself; while it is still there,
// later clips get numbered names, so a clip never replaces one that Pendra has not taken yet.
class CaptureFiles {
public:
    static inline const QString kHandOverName = QStringLiteral("IAMTEMP");

    // The name for a new clip: the hand-over name, else the first of IAMTEMP-1, IAMTEMP-2, …
    // that `taken` refuses.
    static QString nextName(const std::function<bool(const QString&)>& taken);
    // Whether a name from a message may be read: one of the names nextName() gives, never a path.
    static bool isHandOverName(const QString& name);
};

} // namespace pendra
