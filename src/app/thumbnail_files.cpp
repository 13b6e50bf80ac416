#include "app/thumbnail_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

constexpr qsizetype kNameMax = 255;  // NAME_MAX of every common Linux file system

}  // namespace

QString thumbnailFileName(const QString& id) {
    static const QByteArray suffix = ".jpg";
    // Identifiers are whatever the pages give; encoded, one never names a path outside the
    // folder.
    QByteArray name = QUrl::toPercentEncoding(id);
    if (name.size() + suffix.size() > kNameMax) {
        const QByteArray hash =
            QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex();
        qsizetype keep = kNameMax - suffix.size() - 1 - hash.size();
        // Cut before a %XX rather than through it.
        if (name.at(keep - 1) == '%')
            keep -= 1;
        else if (name.at(keep - 2) == '%')
            keep -= 2;
        name = name.left(keep) + '+' + hash;
    }
    return QString::fromLatin1(name + suffix);
}

bool saveThumbnail(const QString& folder, const QString& id, const QByteArray& bytes,
                   QString* error) {
    QFile file(QDir(folder).filePath(thumbnailFileName(id)));
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (opened && file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    // A cut-off picture would pass for the real one.
    if (opened) {
        file.close();
        file.remove();
    }
    return false;
}
