#pragma once

#include "discovery/site_sources.h"

#include <QString>

// The source the window digs, remembered between runs in an INI file (the user's configuration
// folder; tests give a file of their own). The instance address is kept even while another
// source is chosen, so that switching back finds it again.
struct RememberedSource {
    SourceChoice::Kind kind = SourceChoice::Kind::Default;
    QString instance;  // as typed
};

RememberedSource loadRememberedSource(const QString& file);
void saveRememberedSource(const QString& file, const RememberedSource& source);

// The user's configuration folder's file for it: ~/.config/clipvane/clipvane.conf.
QString defaultSettingsFile();
