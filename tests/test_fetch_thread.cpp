// A client's fetches on a thread of their own: the asking thread only waits in its event loop
// until the fetch thread wakes it, gets the body or what the work threw, and can break a
// fetch off from inside its wait.
#include "base/errors.h"
#include "net/fetch.h"
#include "net/fetch_thread.h"
#include "net/http_client.h"
#include "net/scratch_file.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

using namespace std::chrono_literals;

namespace {

class FetchThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        client.setTimeouts(5s, 5s);
    }

    // Waits in the event loop, as the window does, counting its turns.
    FetchThread::Wait eventLoopWait(const std::function<void()>& eachTurn = {}) {
        return [this, eachTurn](const std::function<bool()>& ended) {
            while (!ended()) {
                ++turns;
                if (eachTurn)
                    eachTurn();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        };
    }

    FetchResult fetch(const std::string& path, const FetchThread::Wait& wait) {
        FetchResult result;
        EXPECT_TRUE(thread.run(
            [&] {
                result = fetchInto(client, server.url(path), BodyKind::Page, folder(),
                                   QStringLiteral("youtube.0"));
            },
            wait));
        return result;
    }

    QString folder() const { return dir.path() + QLatin1Char('/'); }

    QTemporaryDir dir;
    ScriptedServer server;
    HttpClient client;
    FetchThread thread{client,
                       [] { QAbstractEventDispatcher::instance(qApp->thread())->wakeUp(); }};
    int turns = 0;
};

TEST_F(FetchThreadTest, FetchesOffTheAskingThreadWhichSleepsUntilTheBodyIsThere) {
    // The body comes a while after the head: a thread that turned every few milliseconds to look
    // would count dozens of turns meanwhile.
    ScriptedServer::Reply held;
    held.parts = {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello"};
    held.gap = 300ms;
    server.push(held);
    std::thread::id fetchedOn;
    client.setRequestObserver([&](const QString&) { fetchedOn = std::this_thread::get_id(); });

    const FetchResult result = fetch("/watch?v=1", eventLoopWait());
    EXPECT_EQ(result.status, FetchStatus::Ok) << result.error.toStdString();
    EXPECT_EQ(result.body, "hello");
    EXPECT_EQ(ScratchFile::readAll(folder() + QStringLiteral("youtube.0")), "hello");
    EXPECT_NE(fetchedOn, std::this_thread::get_id());
    EXPECT_LE(turns, 3);

    // The same connection serves the next fetch.
    server.push(ScriptedServer::ok("again"));
    EXPECT_EQ(fetch("/watch?v=2", eventLoopWait()).body, "again");
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(FetchThreadTest, AnAbortFromTheWaitBreaksTheFetchOffAndOneBetweenFetchesLapses) {
    server.push(ScriptedServer::Reply("", ScriptedServer::After::Hang));
    const FetchResult aborted = fetch("/hangs", eventLoopWait([this] { thread.requestAbort(); }));
    EXPECT_EQ(aborted.status, FetchStatus::Aborted);

    thread.requestAbort();
    server.push(ScriptedServer::ok("fine"));
    const FetchResult next = fetch("/next", eventLoopWait());
    EXPECT_EQ(next.status, FetchStatus::Ok) << next.error.toStdString();
    EXPECT_EQ(next.body, "fine");
}

TEST_F(FetchThreadTest, WhatTheWorkThrowsReachesTheCallerAndAFetchInsideTheWaitIsRefused) {
    bool innerRan = false;
    bool innerRefused = false;
    EXPECT_THROW(thread.run(
                     [&] {
                         fetchInto(client, server.url("/x"), BodyKind::Page,
                                   QStringLiteral("/nonexistent-clipvane-folder/"),
                                   QStringLiteral("youtube.0"));
                     },
                     [&](const std::function<bool()>& ended) {
                         innerRefused = !thread.run([&] { innerRan = true; },
                                                    [](const std::function<bool()>&) {});
                         eventLoopWait()(ended);
                     }),
                 AppError);
    EXPECT_TRUE(innerRefused);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(server.requests().empty());

    // A wait that gives up early still gets the whole fetch.
    server.push(ScriptedServer::ok("whole"));
    EXPECT_EQ(fetch("/early", [](const std::function<bool()>&) {}).body, "whole");
}

// A site that answers at once is fetched on the asking thread after its first quick answer, the
// asking thread taking its turns at the client's idle checks; a slow answer sends the next
// fetch back to the fetch thread. Work never handed a turn always runs there, and another site
// is not taken for a near one.
TEST_F(FetchThreadTest, ANearSiteIsFetchedOnTheAskingThreadUntilItIsSlow) {
    // Wide margins: "quick" is under 250 ms, "slow" takes 500 ms.
    FetchThread near(
        client, [] { QAbstractEventDispatcher::instance(qApp->thread())->wakeUp(); }, 250ms);
    std::atomic<bool> slow{false};
    server.setHandler([&slow](const ScriptedServer::Request&) {
        if (slow)
            std::this_thread::sleep_for(500ms);
        return ScriptedServer::ok("page");
    });
    int turnsHere = 0;
    auto ranOn = [&](bool withTurn, const QString& site = QStringLiteral("site")) {
        std::thread::id on;
        const std::function<void()> turn = [&turnsHere] { ++turnsHere; };
        EXPECT_TRUE(near.run(
            [&] {
                on = std::this_thread::get_id();
                fetchInto(client, server.url("/p"), BodyKind::Page, folder(),
                          QStringLiteral("youtube.0"));
            },
            eventLoopWait(), withTurn ? turn : std::function<void()>(), site));
        return on == std::this_thread::get_id() ? "here" : "there";
    };
    EXPECT_STREQ(ranOn(true), "there");  // nothing is known of the site yet
    EXPECT_STREQ(ranOn(true), "here");
    EXPECT_STREQ(ranOn(true, QStringLiteral("other")), "there");
    EXPECT_STREQ(ranOn(false), "there");
    slow = true;
    EXPECT_STREQ(ranOn(true), "here");  // quick before: taken here, and found slow
    EXPECT_GT(turnsHere, 0);            // while it waited here
    EXPECT_STREQ(ranOn(true), "there");
    slow = false;
    EXPECT_STREQ(ranOn(true), "there");
    EXPECT_STREQ(ranOn(true), "here");
}

}  // namespace
