#pragma once

#include <QString>

// The pattern a dig reads its pages with: remotePattern when the matcher compiles it, else the
// built-in one, with warning set to one line that says so (and left alone otherwise).
QString usablePattern(const QString& remotePattern, QString* warning);
