#pragma once

#include <QByteArray>
#include <QString>

// A thumbnail's file name inside the --thumbnails folder: the identifier with every character
// other than letters, digits and -._~ as %XX, then ".jpg". A name that would be longer than a
// file system takes (255 bytes) becomes the first part of that encoding, "+", the SHA-256 of the
// identifier in hexadecimal and ".jpg": the encoding never yields "+", so such a name can never
// be another identifier's.
QString thumbnailFileName(const QString& id);

// Writes the thumbnail of id into folder as downloaded. False with the reason in error.
bool saveThumbnail(const QString& folder, const QString& id, const QByteArray& bytes,
                   QString* error);
