#include "app/output_target.h"

#include "results/dig_export.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether path names something that exists and is not a regular file, symbolic links followed.
// Everything under /dev and /proc counts as such: /dev/stdout may lead to a regular file, which
// must be written into, not replaced.
bool isSpecial(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) || absolute.startsWith(QLatin1String("/dev/")) ||
           absolute.startsWith(QLatin1String("/proc/"));
}

// 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

QString samePathKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

QString outputProblem(const QString& output, const QString& thumbnails) {
    if (!thumbnails.isEmpty()) {
        if (!output.isEmpty() && samePathKey(output) == samePathKey(thumbnails))
            return QStringLiteral("--output and --thumbnails are the same path %1").arg(output);
        const QFileInfo folder(thumbnails);
        if (folder.exists() && !folder.isDir())
            return QStringLiteral("--thumbnails %1 is not a folder").arg(thumbnails);
        if (!QDir().mkpath(thumbnails) || !QFileInfo(thumbnails).isWritable())
            return QStringLiteral("cannot write into --thumbnails %1").arg(thumbnails);
    }
    if (output.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(output);
    const QFileInfo file(output);
    if (file.isDir())
        return QStringLiteral("--output %1 is a folder").arg(output);
    if (file.exists()) {
        if (::access(name.constData(), W_OK) != 0)
            return QStringLiteral("cannot write %1: %2").arg(output, reason(errno));
        if (isSpecial(output))
            return {};
    }
    // The complete table goes in under a new name beside the file it replaces.
    const QString target = file.isSymLink() ? file.symLinkTarget() : file.absoluteFilePath();
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("cannot write into the folder of --output %1").arg(output);
    return {};
}

bool writeToDevice(QIODevice& device, const QByteArray& bytes, QString* error) {
    // Straight to the descriptor: Qt's buffered file reports a failed flush as "Unknown error".
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (file && file->isOpen() && file->handle() >= 0 && file->flush()) {
        const int failure = writeAll(file->handle(), bytes);
        if (failure && error)
            *error = reason(failure);
        return !failure;
    }
    if (device.write(bytes) == bytes.size() && (!file || file->flush()))
        return true;
    if (error)
        *error = device.isOpen() ? device.errorString() : reason(EBADF);
    return false;
}

bool writeOutputFile(const QString& path, const QByteArray& bytes, QString* error) {
    if (!isSpecial(path))
        return writeFileAtomically(path, bytes, error);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    int failure = fd < 0 ? errno : writeAll(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0 && !failure && errno != EINTR)
        failure = errno;
    if (failure && error)
        *error = reason(failure);
    return !failure;
}
