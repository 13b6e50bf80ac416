#pragma once

#include "app/source_settings.h"

#include <QObject>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// The window's choice of source: a "Source" label, a combo box (the build's site, YouTube,
// Invidious, Piped) and the instance's address, placed where the group box has room. The
// choice is remembered in settingsFile as soon as it changes.
class SourcePicker : public QObject {
    Q_OBJECT
  public:
    SourcePicker(QWidget* parent, QString settingsFile);

    QLabel* label = nullptr;
    QComboBox* combo = nullptr;
    QLineEdit* instance = nullptr;

    // Puts the three controls at left, top, in the line of the depth box.
    void place(int left, int top);
    // The source chosen, or none for the build's site (the address then decides). An instance
    // address that is not one: none, with *error.
    std::optional<SourceChoice> chosen(QString* error = nullptr) const;
    bool choseInstance() const;

  private:
    void changed();

    QString file_;
};
