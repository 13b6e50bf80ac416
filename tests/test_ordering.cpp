/*
 * Tests the keys and the comparator that order related-video rows, and the index merge sort that
 * applies them. lengthKey turns colon- and blank-separated parts into seconds, and it throws
 * AppError naming the first part that is not a 32-bit integer. viewCountKey reads the first word
 * with its commas dropped, and it gives nullopt when that word fails to parse. compareRows picks a
 * key by column and negates the answer for bsort. mergeSortIndices reorders a vector of indices
 * with whatever comparator it is given.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <numeric>

#include "base/errors.h"
#include "discovery/page_reader.h"
#include "results/ordering.h"
#include "support/qt_printers.h"

// The expected keys build seconds from left to right, with each part multiplying the total so far
// by 60. So "1:02:03" gives (1*60+2)*60+3 = 3723, and the five parts of "1:0:0:0:0" give 60^4 =
// 12960000. Empty or blank text gives 0.
TEST(Ordering, LengthKeys) {
    // A sign may lead each part: "+1:-30" gives 1*60 + (-30) = 30. "4: " gives 4 here, while "4:"
    // throws in the next test.
    const std::pair<QString, qint64> cases[] = {
        {"4:05", 245},
        {"1:02:03", 3723},
        {"59", 59},
        {"", 0},
        {" \t ", 0},
        {"10:00", 600},
        {"9:59", 599},
        // Blanks and control characters separate parts too and are skipped around ":".
        {" 4:05 ", 245},
        {"4 05", 245},
        {"4 : 05", 245},
        {"1\n2\t3", 3723},
        {"4: ", 4},
        {"+1:-30", 30},
        {"2147483647", 2147483647},
        {"1:0:0:0:0", 12960000},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(lengthKey(text), key) << text.toStdString();
}

// Parts are read as 32-bit integers. 2147483647 passes above, but 2147483648 fails here, and a
// non-ASCII character fails too. The message quotes the offending part, which is empty for a
// trailing, doubled or leading colon.
TEST(Ordering, LengthPartThatIsNoNumberThrows) {
    const std::pair<QString, QString> cases[] = {
        {"4:", ""},  // a ":" at the very end adds an empty part
        {"4::05", ""},
        {":05", ""},
        {"live", "live"},
        {"1:2x", "2x"},
        {"2147483648", "2147483648"},
        {"1:+-3", "+-3"},
        {"\u0663:00", "\u0663"},
    };
    for (const auto& [text, part] : cases) {
        // ADD_FAILURE rather than an assertion lets the loop go on to the other cases. Only
        // AppError is caught, so any other exception type fails the test.
        try {
            lengthKey(text);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "'" + part + "' is not a valid integer value");
        }
    }
}

// Outer whitespace such as tab, CR and LF is trimmed, and then only the first space-delimited word
// counts. Every comma in it is dropped and the rest is parsed as a signed 64-bit number, so ",7,"
// gives 7 and qint64's maximum passes while one more gives nullopt. A suffix, a decimal point or
// two signs also give nullopt.
TEST(Ordering, ViewCountKeys) {
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {"1,234,567 views", 1234567},
        {" 12 views ", 12},
        {"\t\n12\r", 12},
        {"2,500,000,000 views", 2500000000LL},
        {"9,223,372,036,854,775,807 views", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"+5 views", 5},
        {",7,", 7},
        {"No views", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {",,, views", std::nullopt},
        {"9,223,372,036,854,775,808 views", std::nullopt},
        {"5x views", std::nullopt},
        {"1.5K views", std::nullopt},
        {"+-5", std::nullopt},
        {"1\u00A0000 views", std::nullopt},  // only U+0020 ends the first word
        {"\u0665 views", std::nullopt},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(viewCountKey(text), key) << text.toStdString();
}

namespace {

// Sets only the field being compared: column 1 is the title, 2 the length, and any other number
// the views.
RelatedVideo rowWith(int column, const QString& text) {
    RelatedVideo row;
    (column == 1 ? row.title : column == 2 ? row.length : row.views) = text;
    return row;
}

}  // namespace

// Titles are folded to upper case and compared by code unit; a prefix comes first, and equal folds
// give 0. Length and views answer 1 only when a's key is greater and -1 otherwise, even for equal
// keys. A view count that does not parse counts as 0.
TEST(Ordering, CompareRows) {
    struct Case {
        int column;
        QString a, b;
        int ascending;  // the answer with bsort false; bsort true must negate it
    };
    const Case cases[] = {
        {1, "apple", "APPLE", 0},
        {1, "Zebra", "\u00E9clair", -1},  // é is not folded and sorts after Z
        {1, "\u00C9clair", "\u00E9clair", -1},
        {1, "App", "Apple", -1},
        {1, "Apple", "App", 1},
        {1, "_x", "ax", 1},  // folding is to upper case: "_" (0x5F) after "A" (0x41)
        {1, "", "", 0},
        {2, "10:00", "9:59", 1},
        {2, "9:59", "10:00", -1},
        {2, "4:05", "245", -1},  // ties answer -1 in either order
        {2, "245", "4:05", -1},
        {2, "", "", -1},
        {3, "5 views", "5 views", -1},
        {3, "No views", "5 views", -1},  // Item1 fails: 0 against 0
        {3, "5 views", "No views", 1},   // Item2 fails: 5 against 0
        {3, "-5 views", "No views", -1},
        {3, "2,500,000,000 views", "5 views", 1},
        {3, "999 views", "1,000 views", -1},
    };
    for (const Case& c : cases) {
        // Each pair is checked under both values of bsort. Negation covers ties too, so an equal
        // length gives -1 ascending and 1 descending.
        const RelatedVideo a = rowWith(c.column, c.a), b = rowWith(c.column, c.b);
        EXPECT_EQ(compareRows(a, b, c.column, false), c.ascending)
            << c.column << " " << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(compareRows(a, b, c.column, true), -c.ascending)
            << c.column << " " << c.a.toStdString() << " / " << c.b.toStdString();
    }

    // Column 0 orders nothing: two rows that differ in every field compare 0 in both directions.
    RelatedVideo full;
    full.title = "Zebra", full.length = "10:00", full.views = "5 views", full.id = "id1";
    RelatedVideo other;
    other.title = "apple", other.length = "9:59", other.views = "7 views", other.id = "id2";
    for (const bool bsort : {false, true})
        EXPECT_EQ(compareRows(full, other, 0, bsort), 0);
    // A length that fails to parse leaves the comparison as AppError, unlike a view count, which
    // counts as 0.
    EXPECT_THROW(compareRows(rowWith(2, "4:"), rowWith(2, "1:00"), 2, false), AppError);
}

TEST(Ordering, LengthErrorNamesItem1WhenBothFail) {
    const std::pair<const char*, const char*> cases[] = {
        {"live", "soon"}, {"1:00", "soon"}, {"live", "1:00"}};
    for (const auto& [first, second] : cases) {
        // Item1 is parsed first, so its part is quoted. The second text is quoted only when the
        // first is the valid "1:00".
        const QString expected =
            QStringLiteral("'%1' is not a valid integer value")
                .arg(QLatin1String(QByteArray(first) == "1:00" ? second : first));
        try {
            compareRows(rowWith(2, first), rowWith(2, second), 2, false);
            ADD_FAILURE() << first << " / " << second;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), expected) << first << " / " << second;
        }
    }
}

namespace {

// Sorts its own copy and checks that each slot holds its own index, which is true exactly when the
// values are 0..n-1 with nothing lost or repeated.
bool isPermutation(std::vector<int> order) {
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] != int(i))
            return false;
    }
    return true;
}

// Returns 0, 1, ..., n-1, the starting order each sort gets.
std::vector<int> iota(int n) {
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

}  // namespace

// With only ten distinct keys, the larger inputs have many ties. Under the -1 tie rule, the sort
// must keep the lower index first among equal keys.
TEST(MergeSortIndices, SortsAndKeepsTiesInOrder) {
    // A fixed seed makes every run sort the same keys.
    QRandomGenerator rng(42);
    // Sizes 0 and 1 cover the empty and single-element inputs, and the rest include odd sizes.
    for (const int n : {0, 1, 2, 3, 7, 64, 1000}) {
        std::vector<int> keys(static_cast<size_t>(n));
        for (int& k : keys)
            k = int(rng.bounded(10));
        std::vector<int> order = iota(n);
        // The list's own tie rule: -1 whenever not greater.
        mergeSortIndices(order,
                         [&](int a, int b) { return keys[size_t(a)] > keys[size_t(b)] ? 1 : -1; });
        ASSERT_EQ(order.size(), size_t(n));
        for (size_t i = 1; i < order.size(); ++i) {
            const int prev = order[i - 1], cur = order[i];
            // ASSERT_LE stops at the first out-of-order pair, since later pairs would only repeat
            // the failure.
            ASSERT_LE(keys[size_t(prev)], keys[size_t(cur)]) << n;
            if (keys[size_t(prev)] == keys[size_t(cur)]) {
                EXPECT_LT(prev, cur) << "tie reordered, n=" << n;
            }
        }
    }
}

// Comparators that contradict themselves, always answer 0, or answer at random must still let the
// sort finish with every index kept exactly once.
TEST(MergeSortIndices, EndsAndKeepsEveryElementWhateverTheAnswers) {
    QRandomGenerator rng(7);
    const std::pair<const char*, std::function<int(int, int)>> comparators[] = {
        {"always -1", [](int, int) { return -1; }},
        {"always +1", [](int, int) { return 1; }},
        {"always 0", [](int, int) { return 0; }},
        {"random", [&](int, int) { return int(rng.bounded(3)) - 1; }},
        {"cyclic", [](int a, int b) { return (a % 3 + 1) % 3 == b % 3 ? 1 : -1; }},
    };
    for (const auto& [name, compare] : comparators) {
        for (const int n : {2, 3, 5, 33, 500}) {
            std::vector<int> order = iota(n);
            mergeSortIndices(order, compare);
            EXPECT_TRUE(isPermutation(order)) << name << " n=" << n;
        }
    }
    // A constant -1 means no element is ever greater, so under the tie rule every element stays in
    // place.
    std::vector<int> order = iota(50);
    mergeSortIndices(order, [](int, int) { return -1; });
    EXPECT_EQ(order, iota(50));
}

// The comparator throws on its fourth call, after some comparisons have already been answered. The
// caller's vector must still hold its starting order afterwards.
TEST(MergeSortIndices, ThrowingComparisonLeavesOrderUntouched) {
    std::vector<int> order = {4, 2, 0, 3, 1};
    int calls = 0;
    EXPECT_THROW(mergeSortIndices(order,
                                  [&](int a, int b) {
                                      if (++calls == 4)
                                          throw AppError("bad");
                                      return a - b;
                                  }),
                 AppError);
    EXPECT_EQ(order, (std::vector<int>{4, 2, 0, 3, 1}));
}
