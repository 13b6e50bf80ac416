#pragma once

#include <QByteArray>
#include <QString>

// The text of a downloaded page: its bytes decoded as UTF-8, strictly. Bytes that are not valid
// UTF-8 throughout give the empty text; a byte-order mark at the start stays as a character.
QString decodePageText(const QByteArray& bytes);

// Titles on the build's site keep their character references as the page gives them (the list
// shows them so); data users want text: named references of HTML 4 and &apos;, decimal and hex
// references. What is not a valid reference stays as it stands.
QString decodeCharacterReferences(const QString& text);

// The title a watch page gives its own video: the text of its <title> element (looked for near
// the top), references decoded and white space folded, without the site's name after the last
// " - ". Empty when the page has none.
QString pageTitle(const QByteArray& page);

// Appends text as a JSON string: quoted, with quotes, backslashes and control characters escaped;
// everything else as UTF-8.
void appendJsonString(QByteArray& out, const QString& text);
