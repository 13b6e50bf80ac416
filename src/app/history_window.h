#pragma once

#include "history/dig_recorder.h"
#include "history/dig_store.h"

#include <QString>

#include <functional>
#include <memory>

class DigSession;

// Keeps the window's digs in the history. The history is opened at the first dig; when it cannot
// be used, the window is told once (message()) and digs go on unkept.
class WindowDigKeeper {
  public:
    // path: the history file; told: called when message() first becomes non-empty.
    WindowDigKeeper(QString path, std::function<void()> told);
    ~WindowDigKeeper();

    // Starts keeping the dig about to run in session.
    void record(DigSession& session, const QString& startId, int depth);
    // Why digs are not kept; empty while they are.
    const QString& message() const { return message_; }

  private:
    void report(const QString& text);

    QString path_;
    std::function<void()> told_;
    std::unique_ptr<DigStore> store_;
    bool opened_ = false;
    std::unique_ptr<DigRecorder> recorder_;
    DigSession* session_ = nullptr;
    QString message_;
};
