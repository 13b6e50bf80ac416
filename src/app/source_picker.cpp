/*
 * Builds the window's source controls and keeps them in step with the settings file. The
 * constructor creates the label, combo box and instance edit, then restores the remembered choice.
 * Only after that does it connect both controls to changed(), so restoring writes nothing back.
 * After each change, changed() enables the edit for Invidious or Piped and saves at once. kKinds
 * maps each combo index to its kind for chosen(), choseInstance() and changed().
 */
#include "app/source_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// In the order of the combo box's items.
constexpr SourceChoice::Kind kKinds[] = {SourceChoice::Kind::Default, SourceChoice::Kind::YouTube,
                                         SourceChoice::Kind::Invidious, SourceChoice::Kind::Piped};

}  // namespace

SourcePicker::SourcePicker(QWidget* parent, QString settingsFile)
    : QObject(parent), file_(std::move(settingsFile)) {
    label = new QLabel(QStringLiteral("Source"), parent);
    label->setObjectName(QStringLiteral("LabelSource"));
    combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cbbSource"));
    combo->addItems({QStringLiteral("Built-in site"), QStringLiteral("YouTube"),
                     QStringLiteral("Invidious"), QStringLiteral("Piped")});
    instance = new QLineEdit(parent);
    instance->setObjectName(QStringLiteral("edtInstance"));
    instance->setPlaceholderText(QStringLiteral("https://instance"));

    const RememberedSource remembered = loadRememberedSource(file_);
    instance->setText(remembered.instance);
    // loadRememberedSource only yields the four kinds in kKinds, so the position found is 0 to 3.
    combo->setCurrentIndex(
        int(std::find(std::begin(kKinds), std::end(kKinds), remembered.kind) - std::begin(kKinds)));
    instance->setEnabled(choseInstance());
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    connect(instance, &QLineEdit::editingFinished, this, [this] { changed(); });
}

void SourcePicker::place(int left, int top) {
    label->setGeometry(left, top, 36, 13);
    combo->setGeometry(left + 38, top - 1, 92, 17);
    instance->setGeometry(left + 134, top - 1, 150, 17);
}

bool SourcePicker::choseInstance() const {
    // The index is clamped before indexing kKinds, so -1 (no current item) reads as Default rather
    // than outside the array.
    const SourceChoice::Kind kind = kKinds[qBound(0, combo->currentIndex(), 3)];
    return kind == SourceChoice::Kind::Invidious || kind == SourceChoice::Kind::Piped;
}

std::optional<SourceChoice> SourcePicker::chosen(QString* error) const {
    SourceChoice choice;
    choice.kind = kKinds[qBound(0, combo->currentIndex(), 3)];
    if (choice.kind == SourceChoice::Kind::Default)
        return std::nullopt;
    // YouTube returns with an empty instance. Invidious and Piped need a non-empty instanceBase
    // result, or the choice is dropped.
    if (choseInstance()) {
        choice.instance = instanceBase(instance->text(), error);
        if (choice.instance.isEmpty())
            return std::nullopt;
    }
    return choice;
}

void SourcePicker::changed() {
    instance->setEnabled(choseInstance());
    // The raw text is saved even while the edit is disabled, so the address comes back when an
    // instance source is chosen again.
    saveRememberedSource(file_, {kKinds[qBound(0, combo->currentIndex(), 3)], instance->text()});
}
