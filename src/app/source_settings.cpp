/*
 * Reads and writes the remembered source as two INI keys. An empty file name turns both into
 * no-ops, and loading then gives Default with no instance. A stored word other than youtube,
 * invidious or piped (or none) loads as Default.
 */
#include "app/source_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kSourceKey = QStringLiteral("dig/source");
const QString kInstanceKey = QStringLiteral("dig/instance");

}  // namespace

RememberedSource loadRememberedSource(const QString& file) {
    RememberedSource remembered;
    if (file.isEmpty())
        return remembered;
    const QSettings settings(file, QSettings::IniFormat);
    const QString kind = settings.value(kSourceKey).toString();
    if (kind == QLatin1String("youtube"))
        remembered.kind = SourceChoice::Kind::YouTube;
    else if (kind == QLatin1String("invidious"))
        remembered.kind = SourceChoice::Kind::Invidious;
    else if (kind == QLatin1String("piped"))
        remembered.kind = SourceChoice::Kind::Piped;
    remembered.instance = settings.value(kInstanceKey).toString();
    return remembered;
}

void saveRememberedSource(const QString& file, const RememberedSource& source) {
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::IniFormat);
    const SourceChoice choice{source.kind, {}};
    // Only the text before the first colon is stored. Loading matches that word against youtube,
    // invidious and piped, so it must be one of those to come back.
    settings.setValue(kSourceKey, choice.text().section(QLatin1Char(':'), 0, 0));
    settings.setValue(kInstanceKey, source.instance);
}

// GenericConfigLocation is ~/.config on usual Linux setups.
QString defaultSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/clipvane/clipvane.conf");
}
