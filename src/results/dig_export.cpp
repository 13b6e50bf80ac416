/*
 * Turns a dig session into a DigTable and writes that table as CSV, JSON or GEXF, then puts the
 * bytes on disk by writing a temporary file and renaming it. All three writers walk the same
 * column list through cellsOf, so a column's place, name and kind stay in step across the formats.
 * Graph figures and comparison changes are optional: each adds trailing columns only when its part
 * of the table is not empty. keptEdges filters and dedupes the listings before JSON and GEXF write
 * them.
 */
#include "results/dig_export.h"

#include "base/errors.h"
#include "discovery/dig_session.h"
#include "results/ordering.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace {

// ---- the columns ----

enum class Kind { Text, Integer, Long, Boolean };

// name is the CSV header, the JSON key and the GEXF attribute title; kind chooses how the value is
// written and which GEXF type is declared.
struct Column {
    const char* name;
    Kind kind;
};

// A column's index is also its GEXF attribute id. exportGexf refers to indices 1, 2, 7, 8, 9 and
// the last one directly, so reordering columns means updating those places too.
constexpr std::array<Column, 14> kColumns = {{
    {"position", Kind::Integer},
    {"id", Kind::Text},
    {"title", Kind::Text},
    {"length", Kind::Text},
    {"seconds", Kind::Long},
    {"views", Kind::Text},
    {"view_count", Kind::Long},
    {"level", Kind::Integer},
    {"found_via", Kind::Text},
    {"times_listed", Kind::Integer},
    {"thumbnail", Kind::Text},
    {"channel", Kind::Text},
    {"views_exact", Kind::Boolean},
    {"source", Kind::Text},
}};

// One cell: text for text columns, a number (or none) for numeric ones.
struct Cell {
    // Text columns read text, and the other columns read number; a number with no value becomes an
    // empty CSV cell, a JSON null, or no attvalue in GEXF.
    QString text;
    std::optional<qint64> number;
};
using Cells = std::array<Cell, kColumns.size()>;

std::optional<qint64> seconds(const QString& length) {
    try {
        // A length that lengthKey cannot read throws AppError, and that row then has no seconds
        // value.
        return lengthKey(length);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// A level or count below 1 marks a row whose origin is not known.
std::optional<qint64> positive(int value) {
    // Example: a level of 0 or -1 gives no value, so the cell is left empty rather than written as
    // 0.
    return value >= 1 ? std::optional<qint64>(value) : std::nullopt;
}

// The list must follow kColumns entry for entry. position is 1-based, and view_count uses the
// stored count when it is nonzero, else one derived from the views text.
Cells cellsOf(const DigTable& table, const DigRow& row, qsizetype position) {
    const RelatedVideo& v = row.video;
    return {{
        {{}, position},
        {v.id, {}},
        {table.titlesHoldCharacterReferences ? decodeCharacterReferences(v.title) : v.title, {}},
        {v.length, {}},
        {{}, seconds(v.length)},
        {v.views, {}},
        {{}, v.viewCount ? v.viewCount : viewCountKey(v.views)},
        {{}, positive(row.level)},
        {row.foundVia, {}},
        {{}, positive(row.timesListed)},
        {row.thumbnail, {}},
        {v.channel, {}},
        {{}, v.viewsExact ? 1 : 0},
        {table.source, {}},
    }};
}

QByteArray numberText(Kind kind, qint64 value) {
    if (kind == Kind::Boolean)
        return value ? "true" : "false";
    return QByteArray::number(value);
}

// The edges between nodes, each (source, target) pair once.
std::vector<const DigEdge*> keptEdges(const DigTable& table) {
    // Node numbers go to the start video first (0) and then to each new row id in row order, so a
    // video listed twice gets one number.
    QHash<QString, quint32> nodes;
    nodes.reserve(qsizetype(table.rows.size()) + 1);
    nodes.insert(table.start, 0);
    for (const DigRow& row : table.rows) {
        if (!nodes.contains(row.video.id))
            nodes.insert(row.video.id, quint32(nodes.size()));
    }
    std::unordered_set<quint64> seen;
    seen.reserve(table.edges.size());
    std::vector<const DigEdge*> kept;
    kept.reserve(table.edges.size());
    for (const DigEdge& edge : table.edges) {
        const auto source = nodes.constFind(edge.source);
        const auto target = nodes.constFind(edge.target);
        // A listing whose source or target is neither the start nor a row is dropped.
        if (source == nodes.constEnd() || target == nodes.constEnd())
            continue;
        // The pair packs into one 64-bit key with the source in the high half. Example: nodes A=1
        // and B=2 give 1<<32|2; a second A→B listing fails the insert and is skipped, keeping the
        // first.
        if (seen.insert(quint64(*source) << 32 | *target).second)
            kept.push_back(&edge);
    }
    return kept;
}

// ---- the comparison's columns ----

const DigRowChange* changeOf(const DigTable& table, std::size_t row) {
    // changes may be shorter than rows; later rows then have no change.
    return row < table.changes.size() ? &table.changes[row] : nullptr;
}

QByteArray maybeNumber(std::optional<qint64> n, const char* none) {
    // none is the text written for a missing value: empty for CSV, "null" for JSON.
    return n ? QByteArray::number(*n) : QByteArray(none);
}

// ---- the graph's figures ----

const DigNodeFigures* figuresOf(const DigTable& table, const QString& id) {
    const auto it = table.graph.constFind(id);
    // Null when the id has no figures, so callers leave those cells blank.
    return it == table.graph.constEnd() ? nullptr : &*it;
}

QByteArray realNumber(double value) {
    // Eight significant digits in %g style, so 0.123456789 is written as 0.12345679.
    return QByteArray::number(value, 'g', 8);
}

// ---- CSV ----

// A hostile page's title must not run as a formula in the spreadsheet that opens the file.
bool looksLikeFormula(const QString& text) {
    // The single quote is a leader too, so a cell that already begins with ' gets a second one in
    // guarded mode.
    static const QString leaders = QStringLiteral("=+-@\t\r'");
    return !text.isEmpty() && leaders.contains(text.front());
}

void appendCsvField(QByteArray& out, const QString& text, CsvCells mode) {
    // The guard is added before the quoting test, so "=1,2" becomes '=1,2 and is then quoted
    // because of its comma.
    const QByteArray bytes =
        mode == CsvCells::Guarded && looksLikeFormula(text) ? "'" + text.toUtf8() : text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
        !bytes.contains('\n')) {
        out += bytes;
        return;
    }
    // Quoting wraps the field and doubles each inner quote: a"b becomes "a""b".
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

QByteArray exportCsv(const DigTable& table, CsvCells mode) {
    // Lines end in CRLF as RFC 4180 has it; spreadsheets and CSV readers take both.
    QByteArray out;
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (c)
            out += ',';
        out += kColumns[c].name;
    }
    const bool graph = !table.graph.isEmpty();
    if (graph)
        out += ",community,pagerank";
    const bool compared = !table.changes.empty();
    if (compared)
        out += ",change,position_before,times_listed_before";
    out += "\r\n";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Positions count from 1 in the order the table holds the rows.
        const Cells cells = cellsOf(table, table.rows[r], qsizetype(r) + 1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out += ',';
            // A numeric column with no value writes nothing, which leaves an empty field between
            // the commas.
            if (kColumns[c].kind == Kind::Text)
                appendCsvField(out, cells[c].text, mode);
            else if (cells[c].number)
                out += numberText(kColumns[c].kind, *cells[c].number);
        }
        if (graph) {
            out += ',';
            const DigNodeFigures* f = figuresOf(table, table.rows[r].video.id);
            // A community of -1 means none was assigned, and the cell is left empty.
            if (f && f->community >= 0)
                out += QByteArray::number(f->community);
            out += ',';
            if (f)
                out += realNumber(f->pagerank);
        }
        if (compared) {
            const DigRowChange* c = changeOf(table, r);
            out += ',';
            // A row beyond the end of changes gets three empty fields, so every line keeps the
            // header's field count.
            if (c)
                appendCsvField(out, c->change, mode);
            out += ',' + maybeNumber(c ? c->positionBefore : std::nullopt, "");
            out += ',' + maybeNumber(c ? c->timesListedBefore : std::nullopt, "");
        }
        out += "\r\n";
    }
    return out;
}

// ---- JSON ----

QByteArray exportJson(const DigTable& table) {
    // Written by hand: view counts are 64-bit and must not pass through a double.
    QByteArray out = "{\n  \"start\": ";
    appendJsonString(out, table.start);
    out += ",\n  \"depth\": " + QByteArray::number(table.depth);
    // deepest_level is omitted rather than written as 0 when the level is not known.
    if (table.deepestLevel > 0)
        out += ",\n  \"deepest_level\": " + QByteArray::number(table.deepestLevel);
    out += ",\n  \"interrupted\": ";
    out += table.interrupted ? "true" : "false";
    out += ",\n  \"max_rows_reached\": ";
    out += table.maxRowsReached ? "true" : "false";
    out += ",\n  \"rows\": [";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Every row but the first is preceded by a comma, which keeps the array valid JSON.
        out += r ? ",\n    {" : "\n    {";
        const Cells cells = cellsOf(table, table.rows[r], qsizetype(r) + 1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out += ", ";
            out += '"';
            out += kColumns[c].name;
            out += "\": ";
            if (kColumns[c].kind == Kind::Text)
                appendJsonString(out, cells[c].text);
            else
                out += cells[c].number ? numberText(kColumns[c].kind, *cells[c].number) : "null";
        }
        if (!table.graph.isEmpty()) {
            const DigNodeFigures* f = figuresOf(table, table.rows[r].video.id);
            out += ", \"community\": ";
            out += f && f->community >= 0 ? QByteArray::number(f->community) : "null";
            out += ", \"pagerank\": ";
            out += f ? realNumber(f->pagerank) : "null";
        }
        if (!table.changes.empty()) {
            const DigRowChange* c = changeOf(table, r);
            out += ", \"change\": ";
            if (c)
                appendJsonString(out, c->change);
            else
                out += "null";
            out += ", \"position_before\": " +
                   maybeNumber(c ? c->positionBefore : std::nullopt, "null");
            out += ", \"times_listed_before\": " +
                   maybeNumber(c ? c->timesListedBefore : std::nullopt, "null");
        }
        out += '}';
    }
    // An empty row list closes as "[]" on the same line; otherwise the bracket goes on its own
    // line.
    out += table.rows.empty() ? "],\n  \"edges\": [" : "\n  ],\n  \"edges\": [";
    // Only deduplicated listings whose ends are both nodes are written.
    const std::vector<const DigEdge*> edges = keptEdges(table);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        out += e ? ",\n    {\"source\": " : "\n    {\"source\": ";
        appendJsonString(out, edges[e]->source);
        out += ", \"target\": ";
        appendJsonString(out, edges[e]->target);
        out += '}';
    }
    out += edges.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// ---- GEXF ----

// Attribute-value text: XML 1.0 has no place for most control characters, and tabs and line
// breaks in attributes must be escaped to survive.
QByteArray xmlText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // 0xEF leads U+FFFE and U+FFFF, which XML does not allow either.
    const auto special = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0xEF || c == '&' || c == '<' || c == '>' || c == '"';
    };
    // Text with no special byte is returned as is, without building a copy.
    if (std::none_of(bytes.begin(), bytes.end(), special))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 16);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // A control byte other than tab, LF or CR has no XML form and becomes the
                // three-byte replacement sequence.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\xEF\xBF\xBD";
                } else if (bytes.mid(i, 3) == "\xEF\xBF\xBE" || bytes.mid(i, 3) == "\xEF\xBF\xBF") {
                    out += "\xEF\xBF\xBD";
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Node identifiers must stay apart where xmlText would turn different characters into the same
// replacement: those become \uXXXX, and a backslash is doubled so that the escape is reversible.
QByteArray xmlId(const QString& id) {
    const auto unfit = [](char32_t c) {
        // Unfit means a control character other than tab, LF or CR, one of the two noncharacters,
        // or a surrogate that is not part of a pair.
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF ||
               (c >= 0xD800 && c <= 0xDFFF);
    };
    QString escaped;
    escaped.reserve(id.size());
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        // A valid surrogate pair is copied as a pair, so characters beyond the 16-bit range keep
        // their identity.
        if (c.isHighSurrogate() && i + 1 < id.size() && id[i + 1].isLowSurrogate()) {
            escaped += c;
            escaped += id[++i];
        } else if (c == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (unfit(c.unicode())) {
            escaped += QStringLiteral("\\u") +
                       QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper();
        } else {
            escaped += c;
        }
    }
    // xmlText still escapes markup and turns tab, LF and CR into character references.
    return xmlText(escaped);
}

const char* gexfType(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return "integer";
        case Kind::Long:
            return "long";
        case Kind::Boolean:
            return "boolean";
        case Kind::Text:
            break;
    }
    // Text columns, and any kind not listed above, are declared as string.
    return "string";
}

// value is written unescaped, so callers pass it through xmlText, xmlId or a number formatter
// first.
void appendAttValue(QByteArray& out, std::size_t column, const QByteArray& value) {
    out += "          <attvalue for=\"";
    out += QByteArray::number(qulonglong(column));
    out += "\" value=\"";
    out += value;
    out += "\"/>\n";
}

// The graph's attributes follow the table's columns.
constexpr std::size_t kCommunity = kColumns.size();
constexpr std::size_t kPagerank = kColumns.size() + 1;
constexpr std::size_t kChange = kColumns.size() + 2;
constexpr std::size_t kPositionBefore = kColumns.size() + 3;
constexpr std::size_t kTimesListedBefore = kColumns.size() + 4;

QByteArray exportGexf(const DigTable& table) {
    // The 1.2 namespace is the "draft" one: it is what Gephi writes and networkx reads.
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gexf xmlns=\"http://www.gexf.net/1.2draft\" "
        "xmlns:viz=\"http://www.gexf.net/1.2draft/viz\" version=\"1.2\">\n"
        "  <meta>\n"
        "    <creator>Clipvane</creator>\n"
        "    <description>Related videos of " +
        xmlText(table.start) + ", depth " + QByteArray::number(table.depth) +
        (table.deepestLevel > 0 ? ", deepest level " + QByteArray::number(table.deepestLevel)
                                : QByteArray()) +
        (table.interrupted ? ", interrupted" : "") +
        (table.maxRowsReached ? ", stopped at the row limit" : "") +
        "</description>\n"
        "  </meta>\n"
        "  <graph mode=\"static\" defaultedgetype=\"directed\">\n"
        "    <attributes class=\"node\" mode=\"static\">\n";
    // Each column's index becomes its attribute id, which is what appendAttValue's for= refers to.
    for (std::size_t c = 0; c < kColumns.size(); ++c)
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(c)) + "\" title=\"" +
               kColumns[c].name + "\" type=\"" + gexfType(kColumns[c].kind) + "\"/>\n";
    const bool graph = !table.graph.isEmpty();
    if (graph) {
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(kCommunity)) +
               "\" title=\"community\" type=\"integer\"/>\n";
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(kPagerank)) +
               "\" title=\"pagerank\" type=\"double\"/>\n";
    }
    if (!table.changes.empty()) {
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(kChange)) +
               "\" title=\"change\" type=\"string\"/>\n";
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(kPositionBefore)) +
               "\" title=\"position_before\" type=\"long\"/>\n";
        out += "      <attribute id=\"" + QByteArray::number(qulonglong(kTimesListedBefore)) +
               "\" title=\"times_listed_before\" type=\"integer\"/>\n";
    }
    out += "    </attributes>\n    <nodes>\n";
    // The analysis' figures and the picture's place and colour close each node.
    const auto endNode = [&out, &table](const QString& id) {
        const DigNodeFigures* f = figuresOf(table, id);
        if (f) {
            if (f->community >= 0)
                appendAttValue(out, kCommunity, QByteArray::number(f->community));
            appendAttValue(out, kPagerank, realNumber(f->pagerank));
        }
        out += "        </attvalues>\n";
        if (f) {
            out += "        <viz:color r=\"" + QByteArray::number(f->colour >> 16 & 0xFF) +
                   "\" g=\"" + QByteArray::number(f->colour >> 8 & 0xFF) + "\" b=\"" +
                   QByteArray::number(f->colour & 0xFF) + "\"/>\n";
            out += "        <viz:position x=\"" + realNumber(f->x) + "\" y=\"" + realNumber(f->y) +
                   "\" z=\"0\"/>\n";
        }
        out += "      </node>\n";
    };

    // A video the start page lists twice is one node, described by its first row.
    QSet<QString> written;
    bool startIsRow = false;
    for (const DigRow& row : table.rows)
        startIsRow = startIsRow || row.video.id == table.start;
    const std::vector<const DigEdge*> edges = keptEdges(table);
    // When no row is the start video, a node is made for it, carrying only id (1), level (7),
    // times_listed (9) and source (the last column).
    if (!startIsRow) {
        int timesListed = 0;
        for (const DigEdge* edge : edges)
            timesListed += edge->target == table.start;
        const QByteArray id = xmlId(table.start);
        out += "      <node id=\"" + id + "\" label=\"" + xmlText(table.start) +
               "\">\n        <attvalues>\n";
        appendAttValue(out, 1, id);
        // Level 0: the page the dig began with.
        appendAttValue(out, 7, "0");
        appendAttValue(out, 9, QByteArray::number(timesListed));
        appendAttValue(out, kColumns.size() - 1, xmlText(table.source));
        endNode(table.start);
        written.insert(table.start);
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const DigRow& row = table.rows[r];
        if (written.contains(row.video.id))
            continue;
        written.insert(row.video.id);
        const Cells cells = cellsOf(table, row, qsizetype(r) + 1);
        out += "      <node id=\"";
        out += xmlId(row.video.id);
        out += "\" label=\"";
        // cells[2] is the title, already decoded when the table says titles hold character
        // references.
        out += xmlText(cells[2].text);
        out += "\">\n        <attvalues>\n";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // id and found_via hold node identifiers, so they are escaped the same way as node ids
            // and stay comparable with them.
            if (c == 1 || c == 8)  // id, found_via: as the node ids
                appendAttValue(out, c, xmlId(cells[c].text));
            else if (kColumns[c].kind == Kind::Text)
                appendAttValue(out, c, xmlText(cells[c].text));
            else if (cells[c].number)
                appendAttValue(out, c, numberText(kColumns[c].kind, *cells[c].number));
        }
        // Only rows that have a change entry carry the comparison attributes; a missing before
        // value is left out.
        if (const DigRowChange* c = changeOf(table, r)) {
            appendAttValue(out, kChange, xmlText(c->change));
            if (c->positionBefore)
                appendAttValue(out, kPositionBefore, QByteArray::number(*c->positionBefore));
            if (c->timesListedBefore)
                appendAttValue(out, kTimesListedBefore, QByteArray::number(*c->timesListedBefore));
        }
        endNode(row.video.id);
    }
    out += "    </nodes>\n    <edges>\n";
    // Edge ids are the indices 0, 1, 2 and so on. Every kept edge's ends are the start video or a
    // row id, and each of these was written as a node above.
    for (std::size_t e = 0; e < edges.size(); ++e) {
        out += "      <edge id=\"";
        out += QByteArray::number(qulonglong(e));
        out += "\" source=\"";
        out += xmlId(edges[e]->source);
        out += "\" target=\"";
        out += xmlId(edges[e]->target);
        out += "\" weight=\"1\"/>\n";
    }
    out += "    </edges>\n  </graph>\n</gexf>\n";
    return out;
}

}  // namespace

std::optional<ExportFormat> exportFormatNamed(const QString& name) {
    // The match ignores case, so "JSON" and "Json" both select JSON.
    const QString lower = name.toLower();
    if (lower == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (lower == QLatin1String("json"))
        return ExportFormat::Json;
    if (lower == QLatin1String("gexf"))
        return ExportFormat::Gexf;
    return std::nullopt;
}

ExportFormat exportFormatForPath(const QString& path) {
    // Only the last suffix counts, so "dig.tar.json" is JSON, and a path with no suffix falls back
    // to CSV.
    return exportFormatNamed(QFileInfo(path).suffix()).value_or(ExportFormat::Csv);
}

DigTable digTable(const DigSession& session, const std::vector<qsizetype>* order) {
    DigTable table;
    table.start = session.startId();
    table.depth = session.requestedDepth();
    table.deepestLevel = session.deepestLevel();
    table.interrupted = session.interrupted();
    table.maxRowsReached = session.end() == DigEnd::MaxRows;
    table.titlesHoldCharacterReferences = session.reader().titlesHoldCharacterReferences();
    table.source = session.reader().sourceName();
    const std::vector<DigRow>& rows = session.rows();
    // order lists indices into the session's rows; the table keeps that order, and positions
    // follow from it.
    if (order) {
        table.rows.reserve(order->size());
        for (const qsizetype i : *order)
            table.rows.push_back(rows[std::size_t(i)]);
    } else {
        table.rows = rows;
    }
    // The engine counts later listings on a video's first row only; a video the start page
    // lists twice gets the same count on both rows.
    for (DigRow& row : table.rows) {
        // The count stored on a video's first row is copied to every row of that video.
        if (const DigRow* first = session.find(row.video.id))
            row.timesListed = first->timesListed;
    }
    // Every listing is copied; filtering to node ends happens when the file is written.
    table.edges = session.edges();
    return table;
}

QByteArray exportDig(const DigTable& table, ExportFormat format, CsvCells cells) {
    switch (format) {
        case ExportFormat::Csv:
            // The CSV mode matters only here; JSON and GEXF escape text their own way.
            return exportCsv(table, cells);
        case ExportFormat::Json:
            return exportJson(table);
        case ExportFormat::Gexf:
            return exportGexf(table);
    }
    // Reached only for a value outside the enum's three formats, giving empty bytes.
    return {};
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    // fail stores the system message for number when error is given and always returns false.
    const auto fail = [error](int number) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(number));
        return false;
    };
    // A link is followed, so that the file it leads to is the one replaced.
    const QFileInfo info(path);
    // An existing path is resolved through its links. For a dangling link, the file the link names
    // is created, so the link itself is kept.
    QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (!info.exists() && info.isSymLink())
        target = info.symLinkTarget();
    const QByteArray destination = QFile::encodeName(target);
    struct stat existing {};
    const bool exists = ::stat(destination.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    // Checked up front because rename needs only directory permission and would otherwise replace
    // a read-only file.
    if (exists && ::access(destination.constData(), W_OK) != 0)
        return fail(errno);

    const QFileInfo targetInfo(target);
    QByteArray temporary;
    int fd = -1;
    // Up to 100 random base-36 names are tried beside the target, so the rename stays within one
    // directory. O_EXCL never opens a name that already exists; any error other than EEXIST stops
    // at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = QFile::encodeName(targetInfo.absolutePath() + QLatin1String("/.") +
                                      targetInfo.fileName() + QLatin1Char('.') +
                                      QString::number(QRandomGenerator::global()->generate(), 36));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    int failure = 0;
    // The replacement keeps the permissions of the file it replaces.
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0)
        failure = errno;
    // The loop handles short writes: EINTR retries, and a write of zero bytes counts as an I/O
    // error so the loop cannot spin.
    for (qsizetype done = 0; !failure && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            failure = EIO;
        else if (errno != EINTR)
            failure = errno;
    }
    // fsync runs before the rename, so the name never points at data that has not yet reached the
    // disk.
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    // EINTR from close is not treated as a failure, and an earlier failure keeps its own errno.
    if (::close(fd) != 0 && !failure && errno != EINTR)
        failure = errno;
    // rename replaces the destination in one step; until then the old file stays as it was.
    if (!failure && ::rename(temporary.constData(), destination.constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temporary.constData());
        return fail(failure);
    }
    return true;
}
