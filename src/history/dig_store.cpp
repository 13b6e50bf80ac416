/*
 * Keeps digs in an SQLite file: each dig's metadata row, its rows packed into JSON arrays in
 * row_runs, each page's listing as a packed list of identifiers, the pages marked read, and
 * thumbnails shared between digs through the pictured table. open makes the store, and setUp
 * checks the layout version in a read snapshot, turns on write-ahead logging, upgrades an older
 * layout step by step in one write transaction, and prepares the raw statements the page writer
 * binds. beginDig, storePages, finishDig and deleteDig each run in their own immediate write
 * transaction. load reads a dig back in one read transaction and adds later pages' listings to
 * each video's first row. A cursor per dig holds the next row position, listing and explored
 * sequence, and a failure of any write or read turns the store off and clears every cursor.
 */
#include "history/dig_store.h"

#include "base/errors.h"
#include "results/ordering.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QThread>
#include <QVariant>

#include <simdjson.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace {

// The first layout. A new file is made with it and then brought up to date like an old one,
// so the upgrade path runs every time a history is created.
constexpr std::array kSchemaV1 = {
    "CREATE TABLE digs ("
    " id INTEGER PRIMARY KEY,"
    " start_id TEXT NOT NULL,"
    " start_title TEXT,"
    " depth INTEGER NOT NULL,"
    " deepest_level INTEGER NOT NULL DEFAULT 0,"
    " language TEXT,"
    " region TEXT,"
    " started_at INTEGER NOT NULL,"  // milliseconds since the epoch, UTC
    " ended_at INTEGER,"
    " ended_how TEXT NOT NULL DEFAULT 'running',"
    " row_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX digs_by_start ON digs (started_at)",
    "CREATE TABLE rows ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " video_id TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " length TEXT NOT NULL,"
    " seconds INTEGER,"
    " views TEXT NOT NULL,"
    " view_count INTEGER,"
    " level INTEGER NOT NULL,"
    " found_via TEXT NOT NULL,"
    " times_listed INTEGER NOT NULL,"
    " thumbnail TEXT NOT NULL,"
    " PRIMARY KEY (dig_id, position)) WITHOUT ROWID",
    "CREATE INDEX rows_by_video ON rows (video_id, dig_id)",
    "CREATE TABLE edges ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL,"
    " source TEXT NOT NULL,"
    " target TEXT NOT NULL,"
    " PRIMARY KEY (dig_id, seq)) WITHOUT ROWID",
    "CREATE TABLE explored ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL,"
    " page_id TEXT NOT NULL,"
    " level INTEGER NOT NULL,"
    " PRIMARY KEY (dig_id, seq)) WITHOUT ROWID",
    "CREATE TABLE thumbnails ("
    " video_id TEXT PRIMARY KEY,"
    " bytes BLOB NOT NULL)",
    "PRAGMA user_version = 1",
};

// Readers of other sites say more about a video.
constexpr std::array kUpgradeToV2 = {
    "ALTER TABLE digs ADD COLUMN source TEXT NOT NULL DEFAULT 'default'",
    "ALTER TABLE rows ADD COLUMN channel TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE rows ADD COLUMN views_exact INTEGER NOT NULL DEFAULT 1",
    "PRAGMA user_version = 2",
};

// Every stored row landed on a random leaf of the index by video: with it, storing a page wrote
// some fifty pages of the file instead of a few. Deleting a dig, its one user, scans instead.
// A page's listings are one row (the videos it listed, in order), not a row per video: most of
// the statements a page took, and half the bytes of a row.
constexpr std::array kUpgradeToV3 = {
    "DROP INDEX IF EXISTS rows_by_video",
    "CREATE TABLE listings ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL,"
    " source TEXT NOT NULL,"
    " targets BLOB NOT NULL,"  // see packTargets
    " PRIMARY KEY (dig_id, seq)) WITHOUT ROWID",
};
// Then the edges move into listings (moveEdgesToListings) and their table goes.
constexpr std::array kUpgradeToV3After = {
    "DROP TABLE edges",
    "PRAGMA user_version = 3",
};

// A statement for each row cost more than reading the row from its page had: the rows a
// transaction stores are one run, a JSON array of objects (see packRow), which SQLite's JSON
// functions still read (json_each). The dig's videos that came with a picture are kept apart, so
// that deleting a dig finds the pictures no other dig uses without reading every run.
constexpr std::array kUpgradeToV4 = {
    "CREATE TABLE row_runs ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " first_position INTEGER NOT NULL,"
    " rows TEXT NOT NULL,"
    " UNIQUE (dig_id, first_position))",
    "CREATE TABLE pictured ("
    " dig_id INTEGER NOT NULL REFERENCES digs (id) ON DELETE CASCADE,"
    " video_id TEXT NOT NULL,"
    " PRIMARY KEY (dig_id, video_id)) WITHOUT ROWID",
    "CREATE INDEX pictured_by_video ON pictured (video_id)",
    // How many rows the dig had before the listing's page: the listings of later pages raise
    // the count of a video's first row. Older listings are already counted in their rows.
    "ALTER TABLE listings ADD COLUMN rows_before INTEGER NOT NULL DEFAULT 0",
    "INSERT INTO pictured (dig_id, video_id) SELECT DISTINCT dig_id, video_id FROM rows "
    "WHERE video_id IN (SELECT video_id FROM thumbnails)",
};
// Then the rows move into runs (moveRowsToRuns) and their table goes.
constexpr std::array kUpgradeToV4After = {
    "DROP TABLE rows",
    "PRAGMA user_version = 4",
};

// Appends s as UTF-8 (a lone surrogate as U+FFFD); returns where it starts.
qsizetype appendUtf8(QByteArray& out, QStringView s) {
    // Stateless: each call encodes on its own, so a high surrogate at the end is replaced instead
    // of being held for a next call.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype at = out.size();
    // Grows to the worst case requiredSpace gives for s.size() UTF-16 units, then shrinks back to
    // the bytes actually written.
    out.resize(at + utf8.requiredSpace(s.size()));
    char* end = utf8.appendToBuffer(out.data() + at, s);
    out.resize(end - out.constData());
    return at;
}

// The videos a page listed: each identifier's UTF-8 bytes behind their count (a varint), so
// that no identifier, however odd, can be mistaken for two.
void packTargets(QByteArray& out, const std::vector<DigEdge>& edges, std::size_t from,
                 std::size_t to) {
    // resize(0) keeps the capacity, so the Impl's targets buffer is reused from listing to
    // listing.
    out.resize(0);
    QByteArray id;
    for (std::size_t i = from; i < to; ++i) {
        id.resize(0);
        appendUtf8(id, edges[i].target);
        // Seven bits a byte, low bits first, the high bit set on every byte but the last: a
        // 300-byte identifier gets the length bytes 0xAC 0x02 (300 = 2 * 128 + 44).
        for (quint64 n = quint64(id.size());; n >>= 7) {
            out.append(char((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
            if (n <= 0x7f)
                break;
        }
        out.append(id);
    }
}

QByteArray packTargets(const std::vector<DigEdge>& edges, std::size_t from, std::size_t to) {
    QByteArray out;
    packTargets(out, edges, from, to);
    return out;
}

// False when the bytes are not a packed list.
bool unpackTargets(const QByteArray& packed, const QString& source, std::vector<DigEdge>& edges) {
    // Reads a varint length, then that many UTF-8 bytes as one target under the given source. A
    // length reaching past the end, or a varint longer than five bytes (a shift beyond 28), counts
    // as damage. Edges read before the damage stay in edges.
    qsizetype at = 0;
    while (at < packed.size()) {
        quint64 n = 0;
        for (int shift = 0;; shift += 7) {
            if (at >= packed.size() || shift > 28)
                return false;
            const auto byte = quint8(packed[at++]);
            n |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        // Compared as unsigned 64-bit values, so a huge length cannot wrap the read position.
        if (n > quint64(packed.size() - at))
            return false;
        edges.push_back({source, QString::fromUtf8(packed.constData() + at, qsizetype(n))});
        at += qsizetype(n);
    }
    return true;
}

// Both storedEndName and storedEndNamed look names up by StoredEnd's numeric value, so this order
// gives each enum value its stored text.
constexpr std::array<const char*, 5> kEndNames = {"running", "finished", "stopped", "interrupted",
                                                  "failed"};

// Qt keys connections by name across the whole process; the counter gives each DigStore a name of
// its own.
QAtomicInt connectionCounter;

// Qt binds a null QString as NULL, which NOT NULL text columns refuse.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// An invalid time binds as a typed null, so a dig not yet ended keeps ended_at NULL.
QVariant millis(const QDateTime& t) {
    return t.isValid() ? QVariant(t.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// Stored milliseconds come back in UTC; NULL gives an invalid QDateTime.
QDateTime fromMillis(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong()).toUTC();
}

// The plain forms of the site's lengths ("7:06") and view counts ("1,234 views") are read here
// without the allocations of the general readers, which take every other text.
std::optional<qint64> secondsOf(const QString& length) {
    // Takes up to four colon-separated groups of at most nine digits each: "7:06" gives 7 * 60 + 6
    // = 426, and "1:02:03" gives 3723. A tenth digit, a leading, doubled or trailing colon, an
    // empty text or any other character falls back to lengthKey.
    qint64 seconds = 0;
    qint64 part = 0;
    int digits = 0;
    int parts = 0;
    for (const QChar c : length) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9' && digits < 9) {
            part = part * 10 + (c.unicode() - u'0');
            ++digits;
        } else if (c == u':' && digits > 0 && parts < 3) {
            seconds = seconds * 60 + part;
            part = digits = 0;
            ++parts;
        } else {
            parts = -1;
            break;
        }
    }
    if (parts >= 0 && digits > 0)
        return seconds * 60 + part;
    // lengthKey throws AppError for a text it cannot read; that gives no seconds.
    try {
        return lengthKey(length);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// The quick path takes digits with commas after the first digit and stops at the first space after
// a digit: "1,234 views" gives 1234. A comma or space before any digit, any other character, or a
// nineteenth digit hands the whole text to viewCountKey. Digits running to the end count as they
// are.
std::optional<qint64> viewCountOf(const QString& views) {
    qint64 count = 0;
    int digits = 0;
    for (const QChar c : views) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9' && digits < 18) {
            count = count * 10 + (c.unicode() - u'0');
            ++digits;
        } else if (c == u' ' && digits > 0) {
            return count;
        } else if (c != u',' || digits == 0) {
            return viewCountKey(views);
        }
    }
    return digits > 0 ? std::optional<qint64>(count) : viewCountKey(views);
}

// Control characters, the quote and the backslash are the characters a JSON string has to escape.
bool needsEscape(char c) {
    return quint8(c) < 0x20 || c == '"' || c == '\\';
}

// Writes one row's JSON straight into the run's bytes, which it sizes for the longest the row
// can take: a UTF-16 unit is at most six bytes once escaped.
class RowWriter {
  public:
    // Sizes out up front past its current end and writes through a raw pointer. The destructor
    // trims out back to the bytes written, so the row's bytes are final only when the writer goes
    // out of scope.
    RowWriter(QByteArray& out, qsizetype most) : out_(out) {
        const qsizetype at = out.size();
        out.resize(at + most);
        p_ = out.data() + at;
    }
    ~RowWriter() { out_.resize(p_ - out_.constData()); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Two quotes plus six bytes a unit: an escaped control character takes six, no single unit
    // encodes to more than three bytes, and a surrogate pair's four bytes cover two units.
    static qsizetype most(QStringView s) { return 2 + 6 * s.size(); }

    template <std::size_t N>
    RowWriter& raw(const char (&text)[N]) {
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
        return *this;
    }
    RowWriter& number(qint64 n) {
        // Twenty-four bytes hold any qint64 with its sign; packRow's extra 256 bytes pay for the
        // field names and these numbers.
        p_ = std::to_chars(p_, p_ + 24, n).ptr;
        return *this;
    }
    // UTF-8 written unit by unit: the fields are short, mostly ASCII, and a converter's set-up
    // and a second pass for escapes cost more than the conversion.
    RowWriter& string(QStringView s) {
        *p_++ = '"';
        // Each unit is encoded in place: ASCII as it is or escaped, up to U+07FF in two bytes, a
        // complete surrogate pair in four, any other unit in three, and a lone surrogate as
        // U+FFFD.
        const char16_t* u = s.utf16();
        const char16_t* const end = u + s.size();
        while (u != end) {
            const char32_t c = *u++;
            if (c < 0x80) {
                if (needsEscape(char(c)))
                    escape(char(c));
                else
                    *p_++ = char(c);
            } else if (c < 0x800) {
                *p_++ = char(0xc0 | (c >> 6));
                *p_++ = char(0x80 | (c & 0x3f));
            } else if (QChar::isHighSurrogate(c) && u != end && QChar::isLowSurrogate(*u)) {
                // The low unit is consumed here, so the loop does not see it again.
                const char32_t full = QChar::surrogateToUcs4(char16_t(c), *u++);
                *p_++ = char(0xf0 | (full >> 18));
                *p_++ = char(0x80 | ((full >> 12) & 0x3f));
                *p_++ = char(0x80 | ((full >> 6) & 0x3f));
                *p_++ = char(0x80 | (full & 0x3f));
            } else {
                const char32_t bmp =
                    QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c;
                *p_++ = char(0xe0 | (bmp >> 12));
                *p_++ = char(0x80 | ((bmp >> 6) & 0x3f));
                *p_++ = char(0x80 | (bmp & 0x3f));
            }
        }
        *p_++ = '"';
        return *this;
    }

  private:
    void escape(char c) {
        static constexpr char kHex[] = "0123456789abcdef";
        *p_++ = '\\';
        if (c == '"' || c == '\\') {
            *p_++ = c;
        } else if (c == '\n') {
            *p_++ = 'n';
        } else if (c == '\t') {
            *p_++ = 't';
        } else {
            p_ = std::copy_n("u00", 3, p_);
            *p_++ = kHex[(c >> 4) & 0xf];
            *p_++ = kHex[c & 0xf];
        }
    }

    QByteArray& out_;
    char* p_ = nullptr;
};

// One row as a JSON object with every column of the exports. times_listed is the count when the
// row was added: loading adds the later pages' listings of a video to its first row.
void packRow(QByteArray& out, const DigRow& r) {
    // The first row of a run opens the array with "[" and later ones add ","; the caller writes
    // the closing "]" once the run is complete. Loading does not read seconds back, and rebuilds
    // view_count from views when it is absent.
    const RelatedVideo& v = r.video;
    const qsizetype most = 256 + RowWriter::most(v.id) + RowWriter::most(v.title) +
                           RowWriter::most(v.length) + RowWriter::most(v.views) +
                           RowWriter::most(v.channel) + RowWriter::most(r.foundVia) +
                           RowWriter::most(v.thumb);
    // Taken before the writer grows out, since after that out is never empty.
    const bool first = out.isEmpty();
    RowWriter w(out, most);
    (first ? w.raw("[") : w.raw(","));
    w.raw("{\"id\":").string(v.id).raw(",\"title\":").string(v.title);
    w.raw(",\"length\":").string(v.length);
    if (const std::optional<qint64> seconds = secondsOf(v.length))
        w.raw(",\"seconds\":").number(*seconds);
    w.raw(",\"views\":").string(v.views);
    // The number read from the text where the page gives none, as the list sorts by.
    if (const std::optional<qint64> count = v.viewCount ? v.viewCount : viewCountOf(v.views))
        w.raw(",\"view_count\":").number(*count);
    (v.viewsExact ? w.raw(",\"views_exact\":true") : w.raw(",\"views_exact\":false"));
    w.raw(",\"channel\":").string(v.channel);
    w.raw(",\"level\":").number(r.level).raw(",\"found_via\":").string(r.foundVia);
    w.raw(",\"times_listed\":").number(r.timesListed);
    w.raw(",\"thumbnail\":").string(v.thumb).raw("}");
}

QString stringOf(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The text fields of a stored row, by name.
using TextOfRow = QString& (*)(DigRow&);
// Maps each JSON key to the DigRow text it fills; readField finds a key by a linear scan of these
// seven names.
constexpr std::pair<std::string_view, TextOfRow> kTextFields[] = {
    {"id", [](DigRow& r) -> QString& { return r.video.id; }},
    {"title", [](DigRow& r) -> QString& { return r.video.title; }},
    {"length", [](DigRow& r) -> QString& { return r.video.length; }},
    {"views", [](DigRow& r) -> QString& { return r.video.views; }},
    {"channel", [](DigRow& r) -> QString& { return r.video.channel; }},
    {"found_via", [](DigRow& r) -> QString& { return r.foundVia; }},
    {"thumbnail", [](DigRow& r) -> QString& { return r.video.thumb; }},
};

// One field of a stored row; false when its value is not of the field's kind. Fields it does
// not know are passed over, so that a later layout can add some.
bool readField(std::string_view key, simdjson::dom::element value, DigRow& r,
               std::optional<qint64>& viewCount) {
    // Text fields must be strings, views_exact a boolean, and view_count, level and times_listed
    // integers. view_count goes to the caller, so that a missing one can be rebuilt from views.
    for (const auto& [name, textOf] : kTextFields) {
        if (key != name)
            continue;
        std::string_view text;
        if (value.get_string().get(text))
            return false;
        textOf(r) = stringOf(text);
        return true;
    }
    int64_t number = 0;
    if (key == "views_exact")
        return !value.get_bool().get(r.video.viewsExact);
    if (key != "view_count" && key != "level" && key != "times_listed")
        return true;
    if (value.get_int64().get(number))
        return false;
    // level and times_listed are narrowed to int.
    if (key == "view_count")
        viewCount = number;
    else
        (key == "level" ? r.level : r.timesListed) = int(number);
    return true;
}

// False when the text is not a run of rows.
bool unpackRows(simdjson::dom::parser& parser, const QByteArray& text, std::vector<DigRow>& rows) {
    // The parser's buffers are reused from run to run. An element that is not an object, or any
    // field of the wrong kind, rejects the whole run; rows appended before that stay in rows.
    simdjson::dom::array list;
    if (parser.parse(text.constData(), std::size_t(text.size())).get_array().get(list))
        return false;
    for (simdjson::dom::element item : list) {
        simdjson::dom::object fields;
        if (item.get_object().get(fields))
            return false;
        DigRow r;
        std::optional<qint64> counted;
        for (const simdjson::dom::key_value_pair field : fields)
            if (!readField(field.key, field.value, r, counted))
                return false;
        // A stored view_count wins; otherwise it is read again from the views text, as packRow did
        // when it wrote none.
        r.video.viewCount = counted ? counted : viewCountOf(r.video.views);
        rows.push_back(std::move(r));
    }
    return true;
}

// SQLite's primary result codes, as Qt's driver hands them on.
enum SqliteCode {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoError = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADatabase = 26,
};

QString describe(const QSqlError& e, const QString& path, int busyTimeoutMs) {
    bool ok = false;
    // The native code is the extended one. Its low byte is the primary code these cases match, so
    // an extended I/O error code such as 266 reads as 10.
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    const QString file = QDir::toNativeSeparators(path);
    const QString detail = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    QString what;
    // A native code that is not a number falls through to the general message.
    switch (ok ? code : -1) {
        case kBusy:
        case kLocked:
            what = QStringLiteral(
                       "The dig history %1 stayed locked by another program for more "
                       "than %2 s")
                       .arg(file)
                       .arg(busyTimeoutMs / 1000.0);
            break;
        case kReadOnly:
            what = QStringLiteral(
                       "The dig history %1 cannot be written: the file or its folder "
                       "is read-only")
                       .arg(file);
            break;
        case kFull:
            what = QStringLiteral("The dig history %1 cannot grow: the disk is full").arg(file);
            break;
        case kCorrupt:
        case kNotADatabase:
            what = QStringLiteral(
                       "The dig history %1 is damaged or is not a dig history; it was "
                       "left as it is")
                       .arg(file);
            break;
        case kCantOpen:
            what = QStringLiteral(
                       "The dig history %1 cannot be opened for writing: the file or "
                       "its folder may be read-only or missing")
                       .arg(file);
            break;
        case kIoError:
            what = QStringLiteral("Reading or writing the dig history %1 failed").arg(file);
            break;
        default:
            what = QStringLiteral("The dig history %1 cannot be used").arg(file);
            break;
    }
    // The driver's text, or else Qt's, is added in parentheses when there is any.
    return detail.isEmpty() ? what : what + QStringLiteral(" (") + detail + QLatin1Char(')');
}

// A statement on the connection's own SQLite handle. Storing a page binds some three hundred
// values; through Qt's binding (a variant and a placeholder name each) that was most of the cost
// of storing. Texts are bound in place: they must live until run() returns.
class Statement {
  public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Finalizes any earlier statement first. SQLITE_PREPARE_PERSISTENT tells SQLite that the
    // statement will be reused many times.
    bool prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
               SQLITE_OK;
    }
    // Qt binds a null QString as NULL, which NOT NULL text columns refuse; this binds "".
    Statement& text(int column, const QString& s) {
        // An empty string is bound from a static literal, so the pointer passed is never null,
        // since a null pointer would bind NULL. The length is in bytes: two per UTF-16 unit.
        static const char16_t empty[] = u"";
        const void* data = s.isEmpty() ? static_cast<const void*>(empty) : s.utf16();
        sqlite3_bind_text16(stmt_, column, data, int(s.size() * qsizetype(sizeof(char16_t))),
                            SQLITE_STATIC);
        return *this;
    }
    Statement& utf8(int column, const QByteArray& s) {
        sqlite3_bind_text(stmt_, column, s.constData(), int(s.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& integer(int column, qint64 n) {
        sqlite3_bind_int64(stmt_, column, n);
        return *this;
    }
    Statement& number(int column, std::optional<qint64> n) {
        // An empty optional binds SQL NULL.
        n ? sqlite3_bind_int64(stmt_, column, *n) : sqlite3_bind_null(stmt_, column);
        return *this;
    }
    Statement& blob(int column, const QByteArray& bytes) {
        sqlite3_bind_blob(stmt_, column, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        return *this;
    }
    // False with the connection's error code and message left for error().
    bool run() {
        // SQLITE_ROW also counts as success. The statement is reset either way so that it can be
        // run again; the bound values stay until they are replaced.
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            sqlite3* db = sqlite3_db_handle(stmt_);
            // The extended code becomes the native code, which describe and setUp reduce to its
            // primary byte.
            error_ =
                QSqlError(QStringLiteral("Storing failed"), QString::fromUtf8(sqlite3_errmsg(db)),
                          QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
        }
        sqlite3_reset(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    const QSqlError& error() const { return error_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    QSqlError error_;
};

// The SQLite handle under a Qt connection; null when the driver is not Qt's SQLite one.
sqlite3* handleOf(const QSqlDatabase& db) {
    // Qt's SQLite driver hands its handle over as a QVariant whose type name is "sqlite3*"; any
    // other type name means another driver.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

}  // namespace

QString storedEndName(StoredEnd end) {
    // end must be one of the values kEndNames has a name for.
    return QString::fromLatin1(kEndNames[std::size_t(end)]);
}

// An exact, case-sensitive match. An unknown name gives nullopt, which metaOf reads as running.
std::optional<StoredEnd> storedEndNamed(const QString& name) {
    for (std::size_t i = 0; i < kEndNames.size(); ++i)
        if (name == QLatin1String(kEndNames[i]))
            return StoredEnd(i);
    return std::nullopt;
}

struct DigStore::Impl {
    // Where the next page of a dig goes.
    struct Cursor {
        // Each field is the next value to write, counting from 1, so nextPosition - 1 is the
        // number of rows stored so far.
        qint64 nextPosition = 1;
        qint64 nextListing = 1;
        qint64 nextExplored = 1;
    };

    QString connection;
    QSqlDatabase db;
    // The error of the last failed step; fail() turns it into error_.
    QSqlError sqlError;
    // One cursor per dig: beginDig and continueAt set one, and storePages rebuilds a missing one
    // from the file.
    QHash<qint64, Cursor> cursors;
    // Declared after db: they are finalized before the connection closes.
    Statement insertExplored, insertThumbnail, insertPictured, insertRun, insertListing, nameStart,
        updateDig;
    // One parser for every run that is read, so its buffers grow once.
    simdjson::dom::parser parser;
    // Kept between transactions: grown once, not at every page.
    QByteArray runRows, targets;

    bool exec(QSqlQuery& q) {
        if (q.exec())
            return true;
        sqlError = q.lastError();
        return false;
    }
    bool exec(const QString& statement) {
        QSqlQuery q(db);
        if (q.exec(statement))
            return true;
        sqlError = q.lastError();
        return false;
    }
    // nullopt with sqlError set on failure. A statement that returns no row gives an invalid
    // QVariant.
    std::optional<QVariant> scalar(const QString& statement) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            sqlError = q.lastError();
            return std::nullopt;
        }
        return q.next() ? q.value(0) : QVariant();
    }
    bool run(Statement& statement) {
        if (statement.run())
            return true;
        sqlError = statement.error();
        return false;
    }
    bool prepare(Statement& statement, const char* sql) {
        sqlite3* handle = handleOf(db);
        if (handle && statement.prepare(handle, sql))
            return true;
        sqlError =
            handle ? QSqlError(QStringLiteral("Preparing failed"),
                               QString::fromUtf8(sqlite3_errmsg(handle)), QSqlError::StatementError,
                               QString::number(sqlite3_extended_errcode(handle)))
                   : QSqlError(QStringLiteral("Not an SQLite connection"));
        return false;
    }
    // Deferred transactions that later write can fail at once when another connection wrote
    // in between; taking the write lock up front makes the busy time-out apply.
    bool beginWrite() { return exec(QStringLiteral("BEGIN IMMEDIATE")); }
    // A deferred BEGIN: the snapshot starts at the first read, and every later read of the
    // transaction sees that same state.
    bool beginRead() { return exec(QStringLiteral("BEGIN")); }
    bool commit() { return exec(QStringLiteral("COMMIT")); }
    // Errors are ignored: this also runs when no transaction is open, after a failed BEGIN.
    void rollback() {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    // The page's edges, pictures and its mark as read, inside the open transaction; its rows go
    // onto runRows.
    bool writePage(qint64 digId, Cursor& cursor, const StoredPage& page);
};

// GenericDataLocation is the user's data folder shared by applications; the history has its own
// subfolder in it.
QString DigStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/clipvane/digs.sqlite");
}

std::unique_ptr<DigStore> DigStore::open(const QString& path, QString* error) {
    return open(path, Options(), error);
}

// Returns null with the reason in *error when error is given. start always gets a string of its
// own to write into.
std::unique_ptr<DigStore> DigStore::open(const QString& path, const Options& options,
                                         QString* error) {
    std::unique_ptr<DigStore> store(new DigStore(path, options));
    QString why;
    if (!store->start(&why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return store;
}

DigStore::DigStore(QString path, const Options& options)
    : path_(std::move(path)), options_(options), d_(std::make_unique<Impl>()) {
    // Two stores in one process never share a Qt connection, since each takes the next counter
    // value.
    d_->connection =
        QStringLiteral("clipvane-digs-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
}

DigStore::~DigStore() {
    // The name is copied first because d_ is reset. Qt warns when a connection is removed while
    // queries on it are still alive, so the Impl's statements and its QSqlDatabase go first.
    const QString connection = d_->connection;
    const bool added = d_->db.isValid();
    d_.reset();  // queries and the handle go before the connection is removed
    if (added)
        QSqlDatabase::removeDatabase(connection);
}

bool DigStore::start(QString* error) {
    const QString file = QDir::toNativeSeparators(path_);
    const QFileInfo info(path_);
    // The folder is made only when the file does not exist yet; mkpath also succeeds when the
    // folder is already there.
    if (!info.exists() && !QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("The folder of the dig history %1 cannot be made").arg(file);
        return false;
    }
    d_->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d_->connection);
    if (!d_->db.isValid()) {
        *error = QStringLiteral(
            "The dig history cannot be kept: Qt's SQLite driver is missing "
            "(package libqt6sql6-sqlite)");
        return false;
    }
    d_->db.setDatabaseName(path_);
    // Two programs making or upgrading the file at once can find it busy in steps that do not
    // wait on their own (the change to write-ahead logging among them): they try again.
    const auto deadline = QDeadlineTimer(options_.busyTimeoutMs);
    // The whole set-up is tried again every 20 ms while it fails only because the file is busy,
    // until busyTimeoutMs has passed. Any other failure returns at once. Closing first lets the
    // next try open the file afresh.
    while (true) {
        bool busy = false;
        if (setUp(error, &busy))
            return true;
        if (!busy || deadline.hasExpired())
            return false;
        d_->db.close();
        QThread::msleep(20);
    }
}

// Fills *error, and *busy through refuse, on failure; start decides from *busy whether to try
// again.
bool DigStore::setUp(QString* error, bool* busy) {
    const QString file = QDir::toNativeSeparators(path_);
    // Always returns false, so a failure reads return refuse(...).
    auto refuse = [&](const QSqlError& e) {
        *error = describe(e, path_, options_.busyTimeoutMs);
        bool ok = false;
        const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
        *busy = ok && (code == kBusy || code == kLocked);
        return false;
    };
    if (!d_->db.open())
        return refuse(d_->db.lastError());
    // busy_timeout makes SQLite wait for a lock instead of failing at once. Foreign keys are off
    // by default in SQLite and must be on for ON DELETE CASCADE to remove a dig's rows.
    if (!d_->exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(options_.busyTimeoutMs)) ||
        !d_->exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        return refuse(d_->sqlError);

    // Reading the header first: a damaged or foreign file is refused before anything writes.
    auto versionNow = [&]() -> std::optional<int> {
        const auto v = d_->scalar(QStringLiteral("PRAGMA user_version"));
        return v ? std::optional<int>(v->toInt()) : std::nullopt;
    };
    // A newer layout is refused. Version 0 is taken as a new file only when it has no tables at
    // all; otherwise it is some other database.
    auto checkVersion = [&](int version) {
        if (version > kSchemaVersion) {
            *error = QStringLiteral(
                         "The dig history %1 was written by a newer version of "
                         "Clipvane (layout %2); it was left as it is")
                         .arg(file)
                         .arg(version);
            return false;
        }
        if (version == 0) {
            const auto tables = d_->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            if (!tables)
                return refuse(d_->sqlError);
            if (tables->toInt() > 0) {
                *error = QStringLiteral(
                             "%1 is a database but not a dig history; it was left as "
                             "it is")
                             .arg(file);
                return false;
            }
        }
        return true;
    };
    // One snapshot: another program may make the file between two reads.
    if (!d_->beginRead())
        return refuse(d_->sqlError);
    // Nothing has been written yet, so the snapshot is released by rollback in every case.
    std::optional<int> version = versionNow();
    if (!version) {
        const QSqlError e = d_->sqlError;
        d_->rollback();
        return refuse(e);
    }
    const bool known = checkVersion(*version);
    d_->rollback();
    if (!known)
        return false;

    // Changing the journal mode returns a row, hence scalar. It runs outside any transaction,
    // where SQLite allows the change.
    if (!d_->scalar(QStringLiteral("PRAGMA journal_mode = WAL")) ||
        !d_->exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
        return refuse(d_->sqlError);
    // maxBytes becomes a page limit: with 4096-byte pages, 10,000,000 bytes give 2441 pages. The
    // limit is never below 1.
    if (options_.maxBytes > 0) {
        const auto pageSize = d_->scalar(QStringLiteral("PRAGMA page_size"));
        if (!pageSize)
            return refuse(d_->sqlError);
        const qint64 pages = std::max<qint64>(1, options_.maxBytes / pageSize->toLongLong());
        if (!d_->scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)))
            return refuse(d_->sqlError);
    }

    // The write lock orders this against another process making or upgrading the file, so the
    // version read next is the one the upgrade starts from.
    if (!d_->beginWrite())
        return refuse(d_->sqlError);
    // Another process may have made or upgraded the file meanwhile.
    version = versionNow();
    if (!version || !checkVersion(*version)) {
        const QSqlError e = d_->sqlError;
        d_->rollback();
        // A version refused by checkVersion has already set *error; only a failed read goes
        // through refuse.
        return version ? false : refuse(e);
    }
    // Runs a layout's statements in order and stops at the first failure, with sqlError set.
    auto run = [&](const auto& statements) {
        for (const char* statement : statements)
            if (!d_->exec(QString::fromLatin1(statement)))
                return false;
        return true;
    };
    // The second layout kept an edge a row; each run of edges from one page becomes a listing.
    auto moveEdgesToListings = [&] {
        // Edges are read in dig and seq order. Consecutive edges of one dig with the same source
        // become one listing, numbered from 1 in each dig: edges A to x, A to y and B to z give
        // listing 1 (A: x, y) and listing 2 (B: z).
        QSqlQuery edges(d_->db);
        edges.setForwardOnly(true);
        QSqlQuery insert(d_->db);
        if (!edges.exec(
                QStringLiteral("SELECT dig_id, source, target FROM edges ORDER BY dig_id, seq")) ||
            !insert.prepare(QStringLiteral(
                "INSERT INTO listings (dig_id, seq, source, targets) VALUES (?, ?, ?, ?)"))) {
            d_->sqlError = edges.lastError().isValid() ? edges.lastError() : insert.lastError();
            return false;
        }
        // dig starts at -1, so the first edge always opens a listing; flush with nothing listed
        // does nothing.
        qint64 dig = -1;
        qint64 seq = 0;
        std::vector<DigEdge> listed;
        auto flush = [&] {
            if (listed.empty())
                return true;
            insert.bindValue(0, dig);
            insert.bindValue(1, ++seq);
            insert.bindValue(2, listed.front().source);
            insert.bindValue(3, packTargets(listed, 0, listed.size()));
            listed.clear();
            return d_->exec(insert);
        };
        while (edges.next()) {
            const qint64 of = edges.value(0).toLongLong();
            const QString source = edges.value(1).toString();
            if (of != dig || (!listed.empty() && listed.front().source != source)) {
                if (!flush())
                    return false;
                // The numbering starts again at 1 for each new dig.
                if (of != dig)
                    seq = 0;
                dig = of;
            }
            listed.push_back({source, edges.value(2).toString()});
        }
        // next() also returns false on an error, which is told apart from the end here.
        if (edges.lastError().isValid()) {
            d_->sqlError = edges.lastError();
            return false;
        }
        return flush();
    };
    // The third layout kept a row a row; each dig's rows become runs of a few thousand.
    auto moveRowsToRuns = [&] {
        // Rows are read in dig and position order and packed by packRow into runs of at most 4096
        // rows; a new dig always starts a new run. times_listed is copied as stored. The listings
        // already there got rows_before 0, so loading adds nothing to these counts.
        QSqlQuery rows(d_->db);
        rows.setForwardOnly(true);
        QSqlQuery insert(d_->db);
        if (!rows.exec(QStringLiteral(
                "SELECT dig_id, position, video_id, title, length, views, view_count, level, "
                "found_via, times_listed, thumbnail, channel, views_exact FROM rows "
                "ORDER BY dig_id, position")) ||
            !insert.prepare(QStringLiteral(
                "INSERT INTO row_runs (dig_id, first_position, rows) VALUES (?, ?, ?)"))) {
            d_->sqlError = rows.lastError().isValid() ? rows.lastError() : insert.lastError();
            return false;
        }
        constexpr int kRunRows = 4096;
        qint64 dig = -1;
        qint64 first = 0;
        int count = 0;
        QByteArray run;
        auto flush = [&] {
            if (run.isEmpty())
                return true;
            // Closes the array that packRow opened with "[".
            run.append(']');
            insert.bindValue(0, dig);
            insert.bindValue(1, first);
            insert.bindValue(2, QString::fromUtf8(run));
            run.clear();
            count = 0;
            return d_->exec(insert);
        };
        while (rows.next()) {
            const qint64 of = rows.value(0).toLongLong();
            // A run is keyed by its first row's stored position: with 5000 rows in one dig, the
            // second run starts at the 4097th row's position.
            if (of != dig || count == kRunRows) {
                if (!flush())
                    return false;
                dig = of;
                first = rows.value(1).toLongLong();
            }
            DigRow r;
            r.video.id = rows.value(2).toString();
            r.video.title = rows.value(3).toString();
            r.video.length = rows.value(4).toString();
            r.video.views = rows.value(5).toString();
            if (const QVariant n = rows.value(6); !n.isNull())
                r.video.viewCount = n.toLongLong();
            r.level = rows.value(7).toInt();
            r.foundVia = rows.value(8).toString();
            r.timesListed = rows.value(9).toInt();
            r.video.thumb = rows.value(10).toString();
            r.video.channel = rows.value(11).toString();
            r.video.viewsExact = rows.value(12).toInt() != 0;
            packRow(run, r);
            ++count;
        }
        if (rows.lastError().isValid()) {
            d_->sqlError = rows.lastError();
            return false;
        }
        return flush();
    };
    // Each step runs only when the file is older than it, so a new file (version 0) runs all of
    // them and a layout-3 file only the last. The final user_version write always runs, even on a
    // current file.
    const bool current = *version == kSchemaVersion;
    // SQLite takes the write lock even on a file it could only open for reading; a write, undone
    // when there is nothing to upgrade, tells before any dig whether storing will work.
    const bool upgraded =
        (*version >= 1 || run(kSchemaV1)) && (*version >= 2 || run(kUpgradeToV2)) &&
        (*version >= 3 || (run(kUpgradeToV3) && moveEdgesToListings() && run(kUpgradeToV3After))) &&
        (*version >= 4 || (run(kUpgradeToV4) && moveRowsToRuns() && run(kUpgradeToV4After))) &&
        d_->exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    // On a current file that write is the only change, and it is undone. Otherwise the whole
    // upgrade is committed, or rolled back whole on any failure or a failed commit.
    if (upgraded && current) {
        d_->rollback();
    } else if (!upgraded || !d_->commit()) {
        const QSqlError e = d_->sqlError;
        d_->rollback();
        return refuse(e);
    }

    // Prepared on the raw handle after the upgrade, so they can name the latest layout's tables.
    // The thumbnail upsert writes bytes only when they differ, and pictured ignores a video
    // already marked for the dig.
    const bool prepared =
        d_->prepare(d_->insertExplored,
                    "INSERT INTO explored (dig_id, seq, page_id, level) VALUES (?, ?, ?, ?)") &&
        d_->prepare(d_->insertThumbnail,
                    "INSERT INTO thumbnails (video_id, bytes) VALUES (?, ?) "
                    "ON CONFLICT (video_id) DO UPDATE SET bytes = excluded.bytes "
                    "WHERE bytes <> excluded.bytes") &&
        d_->prepare(d_->insertPictured,
                    "INSERT OR IGNORE INTO pictured (dig_id, video_id) VALUES (?, ?)") &&
        d_->prepare(d_->insertRun,
                    "INSERT INTO row_runs (dig_id, first_position, rows) VALUES (?, ?, ?)") &&
        d_->prepare(d_->nameStart, "UPDATE digs SET start_title = ? WHERE id = ?") &&
        d_->prepare(d_->insertListing,
                    "INSERT INTO listings (dig_id, seq, source, targets, rows_before) "
                    "VALUES (?, ?, ?, ?, ?)") &&
        d_->prepare(d_->updateDig,
                    "UPDATE digs SET row_count = ?, deepest_level = max(deepest_level, ?) "
                    "WHERE id = ?");
    if (!prepared)
        return refuse(d_->sqlError);
    return true;
}

// Turns the store off for good: every later call returns at once, and error_ describes the last
// SQL error.
bool DigStore::fail() {
    off_ = true;
    error_ = describe(d_->sqlError, path_, options_.busyTimeoutMs);
    d_->cursors.clear();
    return false;
}

// Returns 0 once the store is off or on any failure. The insert runs in a write transaction of its
// own, and the dig gets a fresh cursor at position 1 only after the commit.
qint64 DigStore::beginDig(const DigMeta& meta) {
    if (off_)
        return 0;
    QSqlQuery q(d_->db);
    q.prepare(
        QStringLiteral("INSERT INTO digs (start_id, start_title, source, depth, "
                       "deepest_level, language, region, started_at, ended_at, ended_how, "
                       "row_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"));
    // started_at may not be NULL, so an invalid start time becomes now, in UTC.
    const QDateTime started =
        meta.startedAt.isValid() ? meta.startedAt : QDateTime::currentDateTimeUtc();
    q.addBindValue(text(meta.startId));
    q.addBindValue(text(meta.startTitle));
    q.addBindValue(text(meta.source));
    q.addBindValue(meta.depth);
    q.addBindValue(meta.deepestLevel);
    q.addBindValue(text(meta.language));
    q.addBindValue(text(meta.region));
    q.addBindValue(millis(started));
    q.addBindValue(millis(meta.endedAt));
    q.addBindValue(storedEndName(meta.end));
    if (!d_->beginWrite() || !d_->exec(q)) {
        d_->rollback();
        return fail();
    }
    // The row id SQLite gave the new digs row, which is the dig's id.
    const qint64 id = q.lastInsertId().toLongLong();
    if (!d_->commit()) {
        d_->rollback();
        return fail();
    }
    d_->cursors.insert(id, {});
    return id;
}

// nullopt for a dig that has no cursor, that is one not begun, continued or stored by this store
// since it opened, or since it last failed.
std::optional<DigStore::Position> DigStore::position(qint64 digId) const {
    const auto at = d_->cursors.constFind(digId);
    if (at == d_->cursors.constEnd())
        return std::nullopt;
    return Position{at->nextPosition, at->nextListing, at->nextExplored};
}

// Replaces any cursor the dig had, taking the given values as they are.
void DigStore::continueAt(qint64 digId, const Position& at) {
    d_->cursors.insert(digId, {at.nextRow, at.nextListing, at.nextExplored});
}

// A single page, passed on as a span of one.
bool DigStore::storePage(qint64 digId, const StoredPage& page) {
    return storePages(digId, std::span(&page, 1));
}

// All pages go in one write transaction. Their rows make a single run that starts at the cursor's
// position, and the dig's row count and deepest level are updated last. Any failure rolls
// everything back and turns the store off.
bool DigStore::storePages(qint64 digId, std::span<const StoredPage> pages) {
    if (off_)
        return false;
    // A dig without a cursor, one stored before, gets one from the file: 250 stored rows, listings
    // up to seq 17 and 9 explored pages give next positions 251, 18 and 10.
    if (!d_->cursors.contains(digId)) {
        std::optional<StoredDig> dig = load(digId, false);
        if (!dig)
            return false;
        Impl::Cursor cursor;
        cursor.nextPosition = qint64(dig->rows.size()) + 1;
        const auto listings = d_->scalar(
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM listings WHERE dig_id = %1")
                .arg(digId));
        if (!listings)
            return fail();
        cursor.nextListing = listings->toLongLong() + 1;
        cursor.nextExplored = qint64(dig->explored.size()) + 1;
        d_->cursors.insert(digId, std::move(cursor));
    }
    // Changed in place: should a page fail, the store goes off and forgets every cursor.
    Impl::Cursor& cursor = d_->cursors[digId];
    if (!d_->beginWrite()) {
        d_->rollback();
        return fail();
    }
    auto abandon = [&] {
        d_->rollback();
        return fail();
    };
    // Starts at 0; the update keeps the larger of this and the deepest_level already stored.
    int level = 0;
    const qint64 firstPosition = cursor.nextPosition;
    QByteArray& rows = d_->runRows;
    rows.resize(0);
    for (const StoredPage& page : pages) {
        if (!d_->writePage(digId, cursor, page))
            return abandon();
        level = std::max(level, page.level);
    }
    // Pages without rows store no run. The "]" closes the array that packRow opened.
    if (!rows.isEmpty()) {
        rows.append(']');
        if (!d_->run(d_->insertRun.integer(1, digId).integer(2, firstPosition).utf8(3, rows)))
            return abandon();
    }
    // row_count becomes the last position written, which counts every row the dig has stored.
    if (!d_->run(d_->updateDig.integer(1, cursor.nextPosition - 1)
                     .integer(2, level)
                     .integer(3, digId)) ||
        !d_->commit())
        return abandon();
    return true;
}

// Runs inside the caller's transaction. Each listing records rows_before, the dig's row count
// before this page's rows, so that load can tell which listings came after a video's first row.
bool DigStore::Impl::writePage(qint64 digId, Cursor& cursor, const StoredPage& page) {
    // One listing for each run of edges from the same page.
    for (std::size_t from = 0, to = 0; from < page.edges.size(); from = to) {
        const QString& source = page.edges[from].source;
        // to moves past every consecutive edge with the same source, so sources A, A, B, A make
        // three listings.
        for (to = from + 1; to < page.edges.size() && page.edges[to].source == source;)
            ++to;
        packTargets(targets, page.edges, from, to);
        if (!run(insertListing.integer(1, digId)
                     .integer(2, cursor.nextListing++)
                     .text(3, source)
                     .blob(4, targets)
                     .integer(5, cursor.nextPosition - 1)))
            return false;
    }
    for (const DigRow& r : page.rows)
        packRow(runRows, r);
    // The cursor moves past the page's rows here, though the caller inserts the run.
    cursor.nextPosition += qint64(page.rows.size());
    if (!page.startTitle.isEmpty() && !run(nameStart.text(1, page.startTitle).integer(2, digId)))
        return false;
    // Empty pictures are skipped. Each stored one also marks its video as pictured by this dig,
    // which deleteDig uses to find pictures no other dig shares.
    for (auto it = page.thumbnails.constBegin(); it != page.thumbnails.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        if (!run(insertThumbnail.text(1, it.key()).blob(2, it.value())) ||
            !run(insertPictured.integer(1, digId).text(2, it.key())))
            return false;
    }
    // A page without an id is not marked explored, so a resumed dig reads it again.
    if (page.pageId.isEmpty())
        return true;
    return run(insertExplored.integer(1, digId)
                   .integer(2, cursor.nextExplored++)
                   .text(3, page.pageId)
                   .integer(4, page.level));
}

// ended_at becomes now, and deepest_level never goes down. An unknown id is not a store fault:
// false comes back with error_ set, and the store stays on.
bool DigStore::finishDig(qint64 digId, StoredEnd end, int deepestLevel) {
    if (off_)
        return false;
    QSqlQuery q(d_->db);
    q.prepare(
        QStringLiteral("UPDATE digs SET ended_how = ?, ended_at = ?, deepest_level = "
                       "max(deepest_level, ?) WHERE id = ?"));
    q.addBindValue(storedEndName(end));
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.addBindValue(deepestLevel);
    q.addBindValue(digId);
    if (!d_->beginWrite() || !d_->exec(q)) {
        d_->rollback();
        return fail();
    }
    // Read before the commit, while the query still holds the count.
    const bool found = q.numRowsAffected() > 0;
    if (!d_->commit()) {
        d_->rollback();
        return fail();
    }
    if (!found)
        error_ = QStringLiteral("There is no dig %1 in the history").arg(digId);
    return found;
}

// Thumbnails that no other dig has pictured are deleted first, while pictured still lists this
// dig's videos. Then the dig itself goes, and its runs, listings, explored pages and pictured
// entries follow by ON DELETE CASCADE. Both deletes share one transaction.
bool DigStore::deleteDig(qint64 digId) {
    if (off_)
        return false;
    QSqlQuery pictures(d_->db);
    pictures.prepare(QStringLiteral(
        "DELETE FROM thumbnails WHERE video_id IN (SELECT video_id FROM pictured WHERE dig_id = ?) "
        "AND NOT EXISTS (SELECT 1 FROM pictured p WHERE p.video_id = thumbnails.video_id "
        "AND p.dig_id <> ?)"));
    pictures.addBindValue(digId);
    pictures.addBindValue(digId);
    QSqlQuery dig(d_->db);
    dig.prepare(QStringLiteral("DELETE FROM digs WHERE id = ?"));
    dig.addBindValue(digId);
    if (!d_->beginWrite() || !d_->exec(pictures) || !d_->exec(dig)) {
        d_->rollback();
        return fail();
    }
    const bool found = dig.numRowsAffected() > 0;
    if (!d_->commit()) {
        d_->rollback();
        return fail();
    }
    // Without AUTOINCREMENT, SQLite may give this id to a later dig, which must not continue at
    // these positions.
    d_->cursors.remove(digId);
    if (!found)
        error_ = QStringLiteral("There is no dig %1 in the history").arg(digId);
    return found;
}

namespace {

// The order fixes the indices metaOf reads, and index 11 (row_count) read by listDigs and load.
constexpr const char* kMetaColumns =
    "id, start_id, start_title, source, depth, deepest_level, language, region, started_at, "
    "ended_at, ended_how, row_count";

// Reads from index 1, since the callers read the id at 0. An unknown ended_how reads as running.
DigMeta metaOf(const QSqlQuery& q) {
    DigMeta m;
    m.startId = q.value(1).toString();
    m.startTitle = q.value(2).toString();
    m.source = q.value(3).toString();
    m.depth = q.value(4).toInt();
    m.deepestLevel = q.value(5).toInt();
    m.language = q.value(6).toString();
    m.region = q.value(7).toString();
    m.startedAt = fromMillis(q.value(8));
    m.endedAt = fromMillis(q.value(9));
    m.end = storedEndNamed(q.value(10).toString()).value_or(StoredEnd::Running);
    return m;
}

}  // namespace

// Newest first, ties broken by the larger id. On any error the store goes off and the list comes
// back empty.
std::vector<DigSummary> DigStore::listDigs() {
    std::vector<DigSummary> digs;
    if (off_)
        return digs;
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM digs ORDER BY started_at DESC, id DESC")
                    .arg(QLatin1String(kMetaColumns)))) {
        d_->sqlError = q.lastError();
        fail();
        return digs;
    }
    while (q.next())
        digs.push_back({q.value(0).toLongLong(), metaOf(q), q.value(11).toLongLong()});
    if (q.lastError().isValid()) {
        d_->sqlError = q.lastError();
        fail();
        digs.clear();
    }
    return digs;
}

std::optional<StoredDig> DigStore::loadDig(qint64 digId) {
    return load(digId, true);
}

std::optional<ResumeState> DigStore::resumeState(qint64 digId) {
    return load(digId, false);
}

// Reads the metadata, the runs in position order, the listings, the explored pages and, when
// asked, the thumbnails, all in one read transaction. A missing dig returns nullopt with error_
// set and leaves the store on; any other failure, damaged JSON or packed targets among them, turns
// the store off.
std::optional<StoredDig> DigStore::load(qint64 digId, bool withThumbnails) {
    if (off_)
        return std::nullopt;
    // One read transaction: a process storing meanwhile cannot show half a page.
    if (!d_->beginRead()) {
        fail();
        return std::nullopt;
    }
    auto select = [&](QSqlQuery& q, const QString& statement) {
        q.setForwardOnly(true);
        q.prepare(statement);
        q.addBindValue(digId);
        return d_->exec(q);
    };
    auto broken = [&](const QSqlQuery& q) {
        if (!q.lastError().isValid())
            return false;
        d_->sqlError = q.lastError();
        return true;
    };
    auto abandon = [&]() -> std::optional<StoredDig> {
        d_->rollback();
        fail();
        return std::nullopt;
    };

    StoredDig dig;
    dig.id = digId;
    {
        QSqlQuery q(d_->db);
        if (!select(q, QStringLiteral("SELECT %1 FROM digs WHERE id = ?")
                           .arg(QLatin1String(kMetaColumns))))
            return abandon();
        if (!q.next()) {
            if (broken(q))
                return abandon();
            d_->rollback();
            error_ = QStringLiteral("There is no dig %1 in the history").arg(digId);
            return std::nullopt;
        }
        dig.meta = metaOf(q);
        // row_count gives room for all the rows the runs hold before they are read.
        dig.rows.reserve(std::size_t(q.value(11).toLongLong()));
    }
    {
        QSqlQuery q(d_->db);
        if (!select(q, QStringLiteral(
                           "SELECT rows FROM row_runs WHERE dig_id = ? ORDER BY first_position")))
            return abandon();
        while (q.next()) {
            if (!unpackRows(d_->parser, q.value(0).toByteArray(), dig.rows)) {
                // Reported with the corrupt code, so describe gives the damaged-file message.
                d_->sqlError = QSqlError(QStringLiteral("A stored row is damaged"), {},
                                         QSqlError::UnknownError, QString::number(kCorrupt));
                return abandon();
            }
        }
        if (broken(q))
            return abandon();
    }
    {
        QSqlQuery q(d_->db);
        if (!select(q, QStringLiteral("SELECT source, targets, rows_before FROM listings "
                                      "WHERE dig_id = ? ORDER BY seq")))
            return abandon();
        // A video's first row counts the listings of the pages after its own.
        QHash<QString, qsizetype> first;
        // Maps each video to the index of its first row, the row that listing counts are added to.
        first.reserve(qsizetype(dig.rows.size()));
        for (qsizetype i = 0; i < qsizetype(dig.rows.size()); ++i)
            if (!first.contains(dig.rows[std::size_t(i)].video.id))
                first.insert(dig.rows[std::size_t(i)].video.id, i);
        while (q.next()) {
            const std::size_t from = dig.edges.size();
            if (!unpackTargets(q.value(1).toByteArray(), q.value(0).toString(), dig.edges)) {
                d_->sqlError = QSqlError(QStringLiteral("A listing is damaged"), {},
                                         QSqlError::UnknownError, QString::number(kCorrupt));
                return abandon();
            }
            // A listing adds one to a video's first row only when that row came before the
            // listing's page. With rows_before 40, a video first at index 39 gains a count and one
            // first at index 40 does not: its own page's listing is already in its stored count.
            const qint64 rowsBefore = q.value(2).toLongLong();
            for (std::size_t e = from; e < dig.edges.size(); ++e) {
                const auto row = first.constFind(dig.edges[e].target);
                if (row != first.constEnd() && *row < rowsBefore)
                    ++dig.rows[std::size_t(*row)].timesListed;
            }
        }
        if (broken(q))
            return abandon();
    }
    {
        QSqlQuery q(d_->db);
        if (!select(q, QStringLiteral(
                           "SELECT page_id, level FROM explored WHERE dig_id = ? ORDER BY seq")))
            return abandon();
        while (q.next())
            dig.explored.push_back({q.value(0).toString(), q.value(1).toInt()});
        if (broken(q))
            return abandon();
    }
    if (withThumbnails) {
        QSqlQuery q(d_->db);
        // The dig's video ids are read out of the runs' JSON by json_each, so only the pictures of
        // this dig are fetched.
        if (!select(q, QStringLiteral("SELECT video_id, bytes FROM thumbnails WHERE video_id IN "
                                      "(SELECT value ->> 'id' FROM row_runs, json_each(rows) "
                                      "WHERE dig_id = ?)")))
            return abandon();
        while (q.next())
            dig.thumbnails.insert(q.value(0).toString(), q.value(1).toByteArray());
        if (broken(q))
            return abandon();
    }
    // The read transaction is committed as well, which ends its snapshot.
    if (!d_->commit())
        return abandon();
    return dig;
}

// Loads both digs without pictures and compares them by video id, each video once at its first
// row. The result lists the videos only in a, those in both with their 1-based first positions and
// listing counts, and those only in b, each list in its dig's order. A failed load gives nullopt.
std::optional<DigComparison> DigStore::compareDigs(qint64 a, qint64 b) {
    const std::optional<StoredDig> digA = load(a, false);
    if (!digA)
        return std::nullopt;
    const std::optional<StoredDig> digB = load(b, false);
    if (!digB)
        return std::nullopt;

    // The first row of each video; the start page may list one more than once.
    auto indexOf = [](const StoredDig& dig) {
        QHash<QString, qsizetype> first;
        first.reserve(qsizetype(dig.rows.size()));
        for (qsizetype i = 0; i < qsizetype(dig.rows.size()); ++i)
            if (!first.contains(dig.rows[std::size_t(i)].video.id))
                first.insert(dig.rows[std::size_t(i)].video.id, i);
        return first;
    };
    const QHash<QString, qsizetype> inA = indexOf(*digA);
    const QHash<QString, qsizetype> inB = indexOf(*digB);

    DigComparison c;
    for (qsizetype i = 0; i < qsizetype(digA->rows.size()); ++i) {
        const DigRow& row = digA->rows[std::size_t(i)];
        // Later rows of a video are skipped: a video at indices 2 and 5 of a is compared once,
        // from index 2, and given position 3.
        if (inA.value(row.video.id) != i)
            continue;
        const auto other = inB.constFind(row.video.id);
        if (other == inB.constEnd()) {
            c.onlyInA.push_back(row);
            continue;
        }
        const DigRow& rowB = digB->rows[std::size_t(*other)];
        c.inBoth.push_back(
            {row.video.id, row.video.title, i + 1, *other + 1, row.timesListed, rowB.timesListed});
    }
    for (qsizetype i = 0; i < qsizetype(digB->rows.size()); ++i) {
        const DigRow& row = digB->rows[std::size_t(i)];
        // As above, only a video's first row in b is looked at, and only when a has no row of it.
        if (inB.value(row.video.id) == i && !inA.contains(row.video.id))
            c.onlyInB.push_back(row);
    }
    return c;
}
