/*
 * Picks clip names and checks that a received name is one of them.
 */
#include "capturefiles.h"

namespace pendra {

QString CaptureFiles::nextName(const std::function<bool(const QString&)>& taken) {
    if (!taken(kHandOverName))
        return kHandOverName;
    // There is no upper bound: the loop ends only when `taken` refuses a name.
    for (int n = 1;; ++n) {
        const QString name = kHandOverName + u'-' + QString::number(n);
        if (!taken(name))
            return name;
    }
}

bool CaptureFiles::isHandOverName(const QString& name) {
    if (name == kHandOverName)
        return true;
    const QString prefix = kHandOverName + u'-';
    // At most nine digits follow the dash. A leading zero is refused below, so "IAMTEMP-12" passes
    // while "IAMTEMP-0" and "IAMTEMP-01" do not.
    if (!name.startsWith(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9)
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    return name[prefix.size()] != u'0';
}

} // namespace pendra
