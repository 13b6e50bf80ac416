#pragma once

#include "discovery/page_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Readers of the JSON that the open front-ends of the video site serve. Every failure comes back
// as the user's words in PageReading::problem (or *problem); nothing throws.

// GET /api/v1/videos/ID of an Invidious instance. instanceBase ("https://host[:port]") resolves
// the thumbnail addresses the instance gives relative to itself (without it they are left out).
PageReading readInvidiousVideo(const QByteArray& json, const QString& instanceBase);

// GET /streams/ID of a Piped API. Thumbnails come absolute (through the instance's proxy); a
// relative one resolves against apiBase when given, and is left out otherwise.
PageReading readPipedStreams(const QByteArray& json, const QString& apiBase = QString());

// The ids listed by an Invidious instance's /api/v1/popular or /api/v1/trending, in order and
// without repeats. On failure the list is empty and *problem (when given) says why.
QStringList readInvidiousVideoList(const QByteArray& json, QString* problem);
