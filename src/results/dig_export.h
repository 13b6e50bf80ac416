#pragma once

#include "discovery/dig_engine.h"
#include "discovery/page_text.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// Where a node sits in the laid-out graph and what the analysis made of it.
struct DigNodeFigures {
    int community = -1;
    double pagerank = 0;
    double x = 0, y = 0;
    quint32 colour = 0;  // 0xRRGGBB
};

// How a row of one dig stands against an earlier dig: "new" (not in the earlier one), "kept"
// (in both) or "gone" (in the earlier one only, its row as it was there).
struct DigRowChange {
    QString change;
    std::optional<qint64> positionBefore;  // its first row's position in the earlier dig
    std::optional<qint64> timesListedBefore;
};

// A finished (or interrupted) dig as data: the rows in the order they are written, and every
// listing the dig saw.
struct DigTable {
    QString start;  // identifier of the start video
    int depth = 0;  // the depth asked for
    bool interrupted = false;
    bool maxRowsReached = false;  // the dig stopped adding rows at its limit
    std::vector<DigRow> rows;     // written in this order; position = index + 1
    std::vector<DigEdge> edges;   // writers keep the edges whose target is a node
    int deepestLevel = 0;         // the deepest level the dig went into; 0: not known
    // Titles as the build's site gives them, with character references the exports decode.
    bool titlesHoldCharacterReferences = true;
    // The source's short name ("default", "youtube", ...), written on every row.
    QString source = QStringLiteral("default");
    // Per node identifier, once the graph has been analysed: the files then carry community and
    // PageRank columns, and GEXF positions and colours. Empty: none of these.
    QHash<QString, DigNodeFigures> graph;
    // One per row when the table compares two digs: the files then carry change,
    // position_before and times_listed_before columns. Empty: none of these.
    std::vector<DigRowChange> changes;
};

enum class ExportFormat { Csv, Json, Gexf };

// "csv", "json", "gexf" (any case); nothing for other names.
std::optional<ExportFormat> exportFormatNamed(const QString& name);
// From the file name's extension; CSV when it names none of the three.
ExportFormat exportFormatForPath(const QString& path);

class DigSession;

// The rows of a dig in the order found, or in order (indices into the session's rows: the order
// a list shows them in).
DigTable digTable(const DigSession& session, const std::vector<qsizetype>* order = nullptr);

// How CSV text cells are written. Guarded: a cell that a spreadsheet would take for a formula
// (it begins with =, +, -, @, a tab or a carriage return) gets a ' in front, and so does one that
// begins with ' itself, so that taking one leading ' off any cell that has one gives the text
// back exactly. Raw: every cell as it is.
enum class CsvCells { Guarded, Raw };

QByteArray exportDig(const DigTable& table, ExportFormat format,
                     CsvCells cells = CsvCells::Guarded);

// Writes to a temporary name beside path and renames it over path, so an existing file is never
// left half-written. False with the reason in error.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error);
