// The window's downloads run off its thread (but for a site that answers at once), into the
// scratch files it has always written; while one waits for the site the window's thread sleeps,
// wakes for its events, and lets "Stop" and a close request break the fetch off.
#include "support/window_fixture.h"

#include "gui/result_model.h"
#include "net/scratch_file.h"
#include "support/scripted_server.h"
#include "support/watch_page.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

using namespace std::chrono_literals;

namespace {

// A site that keeps the window waiting is fetched off its thread (see below); which thread
// fetched from the test's own site depends on how quick it was.
TEST_F(WindowTest, ADigFetchesIntoTheScratchFiles) {
    site.setRelated("start", {"a1", "a2"});
    open();
    dig("start", 1);

    EXPECT_EQ(listedIds(), QStringList({"a1", "a2"}));
    EXPECT_EQ(ScratchFile::readAll(platform.folder + QStringLiteral("youtube.0")),
              site.watchPageFor("start"));
    EXPECT_EQ(ScratchFile::readAll(platform.folder + QStringLiteral("default.0")),
              form->lastDig()->thumbnail("a2"));
    EXPECT_FALSE(form->lastDig()->thumbnail("a2").isEmpty());
}

// A site whose start page comes late, or never.
class HeldFetchTest : public WindowTest {
  protected:
    void SetUp() override {
        SiteConfig held = config();
        held.videoHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
        form = std::make_unique<TForm1>(held, platform);
        form->show();
        server.setHandler([this](const ScriptedServer::Request& request) {
            if (request.target() != "/watch?v=start")
                return ScriptedServer::status(404, "");
            if (hang)
                return ScriptedServer::Reply("", ScriptedServer::After::Hang);
            ScriptedServer::Reply late;
            const std::string page = watchPage({}).toStdString();
            late.parts = {
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n",
                page};
            late.gap = 600ms;
            return late;
        });
        form->edt1->setEditText(held.watchUrlPrefix() + QStringLiteral("start"));
        form->cbb2->setCurrentText(QStringLiteral("1"));
    }
    // Runs the Dig command; during the fetch, once the server has the request, calls during.
    void digWhileHeld(const std::function<void()>& during) {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!server.requests().empty()) {
                poll.stop();
                during();
            }
        });
        poll.start();
        form->btn5->click();
    }

    ScriptedServer server;
    std::atomic<bool> hang{false};
};

TEST_F(HeldFetchTest, WhileAFetchWaitsTheWindowsThreadSleepsAndStillTakesItsEvents) {
    int sleeps = 0;
    bool timerFiredDuringTheFetch = false;
    QMetaObject::Connection counting;
    digWhileHeld([&] {
        counting = QObject::connect(QAbstractEventDispatcher::instance(),
                                    &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
        QTimer::singleShot(50, form.get(), [&] {
            timerFiredDuringTheFetch = form->digRunning() && server.requests().size() == 1;
        });
    });
    QObject::disconnect(counting);
    EXPECT_TRUE(timerFiredDuringTheFetch);
    EXPECT_GE(sleeps, 1);
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(form->btn5->isEnabled());
}

struct BreakOff {
    const char* name;
    std::function<void(TForm1&)> input;
    bool stillShown;
};

class BreakOffTest : public HeldFetchTest, public ::testing::WithParamInterface<BreakOff> {};

TEST_P(BreakOffTest, EndsTheCommandQuietlyWhileTheSiteSaysNothing) {
    hang = true;
    digWhileHeld([this] { GetParam().input(*form); });
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join(" | ").toStdString();
    EXPECT_TRUE(platform.errors.isEmpty()) << platform.errors.join(" | ").toStdString();
    EXPECT_EQ(form->lv1Items->count(), 0);
    EXPECT_TRUE(form->btn5->isEnabled());
    EXPECT_EQ(form->isVisible(), GetParam().stillShown);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BreakOffTest,
    ::testing::Values(BreakOff{"Stop", [](TForm1& w) { w.bsSkinButton1->click(); }, true},
                      BreakOff{"Close", [](TForm1& w) { w.close(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
