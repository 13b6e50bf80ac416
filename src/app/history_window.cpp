#include "app/history_window.h"

#include "discovery/dig_session.h"

WindowDigKeeper::WindowDigKeeper(QString path, std::function<void()> told)
    : path_(std::move(path)), told_(std::move(told)) {}

WindowDigKeeper::~WindowDigKeeper() {
    if (session_ && recorder_)
        session_->removeObserver(recorder_.get());
}

void WindowDigKeeper::record(DigSession& session, const QString& startId, int depth) {
    if (!opened_) {
        opened_ = true;
        QString error;
        store_ = DigStore::open(path_, &error);
        if (!store_)
            report(error + QStringLiteral("; digs are not kept"));
    }
    if (session_ && recorder_)
        session_->removeObserver(recorder_.get());
    session_ = &session;
    recorder_ = std::make_unique<DigRecorder>(store_.get(), session, StoredEnd::Stopped,
                                              [this](const QString& text) { report(text); });
    session.addObserver(recorder_.get());
    DigMeta meta;
    meta.startId = startId;
    meta.source = session.reader().sourceName();
    meta.depth = depth;
    recorder_->begin(meta);
}

void WindowDigKeeper::report(const QString& text) {
    if (!message_.isEmpty())
        return;
    message_ = text;
    if (told_)
        told_();
}
