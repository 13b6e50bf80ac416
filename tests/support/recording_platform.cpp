/*
 * Records each dialog's title before onDialog sees it, and keeps a non-owning pointer to each
 * created pane while ownership goes to the caller.
 */
#include "support/recording_platform.h"

#include <QDialog>

RecordingPlatform::RecordingPlatform() : folder(dir_.path() + QLatin1Char('/')) {}

std::unique_ptr<WebPane> RecordingPlatform::createWebPane(QWidget* parent) {
    auto pane = std::make_unique<RecordingPane>(parent);
    panes.push_back(pane.get());
    return pane;
}

void RecordingPlatform::runDialog(QDialog& dialog) {
    dialogs.append(dialog.windowTitle());
    if (onDialog)
        onDialog(dialog);
}
