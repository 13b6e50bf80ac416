#pragma once

#include "discovery/dig_engine.h"
#include "history/dig_store.h"
#include "results/dig_export.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class DigSession;

// The fetcher of a session that only shows a kept dig: nothing goes out.
class OfflineFetcher : public DigFetcher {
  public:
    Outcome fetchPage(const QString&, QByteArray&) override { return Outcome::Failed; }
    Outcome fetchThumbnail(const QString&, QByteArray&) override { return Outcome::Failed; }
};

// How a kept dig reads as a dig's end: one still "running" was cut off by its process ending.
DigEnd digEndOf(StoredEnd end);

// Fills session with a kept dig, rows, edges and thumbnails, without the network.
void restoreSession(DigSession& session, const StoredDig& dig);

// Where a kept dig stands, to resume it: the level being read and the pages of it already
// read. Nothing (why in *why) for a dig that cannot go on: finished, or cut off before its
// start page was wholly read.
std::optional<DigResumeState> resumeStateOf(const StoredDig& dig, QString* why);

// A later dig set against an earlier one: the later dig's rows in its order, each "new" or
// "kept" (with the earlier dig's position and times listed), then the rows only the earlier one
// has, "gone", in its order. A video is matched by its first row in each; the later dig's edges.
DigTable comparisonTable(const DigTable& before, const DigTable& after);

// The --history listing: a header, then one tab-separated line per dig (id, when it started in
// UTC, source, start video, depth, rows, how it ended), newest first.
QByteArray historyListing(const std::vector<DigSummary>& digs);
