#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// What stands in the way of writing the table to output (empty: standard output) and the
// thumbnails into the folder thumbnails (empty: none), found before anything is fetched. Makes
// the thumbnails folder, so that an output inside it is fine. Empty when nothing does.
QString outputProblem(const QString& output, const QString& thumbnails);

// Writes all of bytes into device and, for a file, flushes them to the system, so that a full
// disk or a closed descriptor shows here. False with the reason in error.
bool writeToDevice(QIODevice& device, const QByteArray& bytes, QString* error);

// The table into --output: an existing file that is not a regular one (a device, a FIFO,
// /dev/stdout) is written into as it is, as other programs do; a regular file, or none, is
// replaced at once by a complete one. False with the reason in error.
bool writeOutputFile(const QString& path, const QByteArray& bytes, QString* error);
