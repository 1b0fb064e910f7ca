/*
 * Looks for the user's picture in two files, the home folder's .face and then the account service
 * icon named after the login, and decodes the first one that reads, scaled to size by size. When
 * neither gives an image it paints a filled circle with the login's first letter in upper case.
 */
#include "userpicture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace pendra {

namespace {
QString loginUser() {
    const QString user = qEnvironmentVariable("USER");
    // A "?" is used when USER is unset or empty, so the badge always has a letter to show.
    return user.isEmpty() ? QStringLiteral("?") : user;
}
} // namespace

QPixmap userPicture(int size) {
    const QStringList candidates{QDir::homePath() + QStringLiteral("/.face"),
                                 QStringLiteral("/var/lib/AccountsService/icons/") + loginUser()};
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        // Decoding straight to a square; a picture that is not square is stretched, not cropped.
        reader.setScaledSize(QSize(size, size));
        const QImage img = reader.read();
        // A file that exists but cannot be decoded falls through to the next candidate and, last,
        // to the badge.
        if (!img.isNull())
            return QPixmap::fromImage(img);
    }
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(143, 120, 88));
    p.setPen(Qt::NoPen);
    // Inset by one pixel so the antialiased edge of the circle is not clipped.
    p.drawEllipse(pm.rect().adjusted(1, 1, -1, -1));
    QFont f = p.font();
    // The letter is half the picture's height.
    f.setPixelSize(size / 2);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, loginUser().left(1).toUpper());
    return pm;
}

} // namespace pendra
