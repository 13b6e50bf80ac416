#pragma once

// Small helpers over simdjson's DOM for the readers of sites' JSON. Private to those readers:
// simdjson.h is large, so other code should not include this.

#include <QByteArray>
#include <QString>

#include <simdjson.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace json_reading {

using Element = simdjson::dom::element;
using Result = simdjson::simdjson_result<simdjson::dom::element>;

// A parser kept per thread saves allocating its buffers for every page; documents larger than
// this get a parser of their own, so that one huge reply does not pin its memory for good.
inline constexpr std::size_t kKeptParserBytes = 4 * 1024 * 1024;

// Parses [data, data + size) and hands the root to use(); the element dies with the call. With
// padded, the caller promises SIMDJSON_PADDING readable bytes after the end (nothing is copied).
// simdjson refuses nesting deeper than simdjson::DEFAULT_MAX_DEPTH (1024) as an error.
template <typename Use>
simdjson::error_code withParsed(const char* data, std::size_t size, bool padded, Use&& use) {
    auto run = [&](simdjson::dom::parser& parser) {
        Element root;
        if (const auto error = parser.parse(data, size, !padded).get(root))
            return error;
        use(root);
        return simdjson::SUCCESS;
    };
    if (size <= kKeptParserBytes) {
        thread_local simdjson::dom::parser kept;
        return run(kept);
    }
    simdjson::dom::parser own;
    return run(own);
}

inline QString text(Element e) {
    std::string_view s;
    if (e.get(s))
        return {};
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString text(Result r) {
    std::string_view s;
    if (r.get(s))
        return {};
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline bool hasText(Result r) {
    std::string_view s;
    return !r.get(s);
}

// An integer given as a JSON number (or as a string of digits, as some servers write them).
inline std::optional<qint64> integer(Result r) {
    Element e;
    if (r.get(e))
        return std::nullopt;
    int64_t i = 0;
    if (!e.get_int64().get(i))
        return i;
    double d = 0;
    if (!e.get_double().get(d)) {
        if (std::isfinite(d) && d >= -9.0e18 && d <= 9.0e18)
            return static_cast<qint64>(std::llround(d));
        return std::nullopt;
    }
    std::string_view s;
    if (!e.get(s) && !s.empty() && s.size() <= 18) {
        qint64 value = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    return std::nullopt;
}

inline bool isObject(Element e) {
    return e.is_object();
}
inline bool isObject(Result r) {
    simdjson::dom::object o;
    return !r.get(o);
}

// Whether the bytes look like a web page rather than JSON: the first non-blank character is '<'.
inline bool looksLikeHtml(const QByteArray& bytes) {
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

}  // namespace json_reading
