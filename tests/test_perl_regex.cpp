/*
 * Tests TPerlRegEx, a wrapper over the PCRE2 library, together with the strict UTF-8 check. A
 * matcher gets a pattern and a subject, may be studied, then runs Match once and MatchAgain until
 * it returns false, with GetGroups read after each success. The tests pin the fixed options, the
 * bounds of the groups, when a pattern is compiled again, the error texts of compiling and
 * studying, and that falling back from the JIT to the interpreter changes no match.
 */
#include "base/errors.h"
#include "discovery/perl_regex.h"
#include "discovery/related_videos.h"
#include "support/qt_printers.h"
#include "support/sanitizers.h"
#include "support/watch_page.h"

#include <gtest/gtest.h>

#include <pcre2.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Collects group 0 of each match. Match searches from the subject's first byte, and each
// MatchAgain continues after the previous match.
std::vector<QByteArray> allMatches(TPerlRegEx& re) {
    std::vector<QByteArray> found;
    for (bool more = re.Match(); more; more = re.MatchAgain())
        found.push_back(re.GetGroups(0));
    return found;
}

// One search case: the pattern, the subject bytes, and every group-0 match expected in order.
struct SearchCase {
    const char* name;
    const char* pattern;
    QByteArray subject;
    std::vector<QByteArray> expected;
};

class MatcherSearch : public ::testing::TestWithParam<SearchCase> {};

// Leftmost, non-overlapping matches searched front to back, with the fixed options: UTF-8,
// any newline, case-sensitive, never empty.
TEST_P(MatcherSearch, FindsEveryMatchInOrder) {
    const SearchCase& c = GetParam();
    TPerlRegEx re;
    re.SetRegEx(c.pattern);
    re.SetSubject(c.subject);
    re.Study();
    EXPECT_EQ(allMatches(re), c.expected) << c.pattern;
    EXPECT_FALSE(re.MatchAgain()) << "a finished search stays finished";
}

// The lambda turns each case's name into the test's suffix, so names must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatcherSearch,
    ::testing::Values(
        SearchCase{"Digits", "\\d+", "12 345 6", {"12", "345", "6"}},
        SearchCase{"Lazy", "<.+?>", "<a><b>", {"<a>", "<b>"}},
        SearchCase{"Greedy", "<.+>", "<a><b>", {"<a><b>"}},
        // Never empty: a pattern that can match nothing reports only its non-empty matches.
        SearchCase{"NeverEmptyStar", "a*", "baab", {"aa"}},
        SearchCase{"NeverEmptyNoMatch", "x*", "abc", {}},
        SearchCase{"AnchorOnce", "^a", "aaa", {"a"}},
        SearchCase{"CaseSensitive", "Abc", "abc ABC Abc", {"Abc"}},
        SearchCase{"BlankIsLiteral", "a b", "ab a  b a b", {"a b"}},
        // Any newline sequence is a newline: "." stops at a lone CR, "$" sees CR LF.
        SearchCase{"DotStopsAtLoneCr", "a.b", "a\rb a\nb axb", {"axb"}},
        SearchCase{"DollarBeforeCrLf", "b$", "ab\r\n", {"b"}},
        // One character, not one byte.
        SearchCase{
            "CharacterNotByte", "\xC3\xA9.", "\xC3\xA9\xC3\xA9x\xC3\xBC", {"\xC3\xA9\xC3\xA9"}},
        SearchCase{"OutsideBmp",
                   "\\x{1F3B5}+",
                   "a\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5",
                   {"\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5"}},
        // A subject that is not strict UTF-8 is searched as the empty subject.
        SearchCase{"InvalidUtf8IsEmpty", "a", "a\xFF", {}},
        SearchCase{"EmptySubject", "a", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// \C may end a match inside a character; the search must not resume there. (The JIT does not
// take \C in UTF mode, so this runs on the interpreter, without Study.)
TEST(Matcher, NeverResumesInsideACharacter) {
    TPerlRegEx re;
    re.SetRegEx("\\C");
    re.SetSubject(
        "\xC3\xA9"
        "a");
    // Only the first byte comes back: neither the continuation byte nor the "a" after it is
    // reported.
    EXPECT_EQ(allMatches(re), std::vector<QByteArray>{"\xC3"});
}

// A repeated group crossing a long stretch exhausts the JIT's stack; the match must still be
// found rather than quietly lost.
TEST(Matcher, LongRepeatedGroupStillMatches) {
    // Here 256 KiB of "x" sits inside the first item, so group 1 must cover all 262144 bytes, and
    // the short second item must still be found after it.
    const QByteArray subject = "<li>" + QByteArray(256 * 1024, 'x') + "</li><li>y</li>";
    TPerlRegEx re;
    re.SetRegEx("<li>((?:.|\\n)+?)</li>");
    re.SetSubject(subject);
    re.Study();
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.GetGroups(1).size(), 256 * 1024);
    ASSERT_TRUE(re.MatchAgain());
    EXPECT_EQ(re.GetGroups(1), "y");
}

TEST(Matcher, GroupsOutsideTheMatchAreEmpty) {
    TPerlRegEx re;
    // In "ab", (x)? takes no part, and (c) belongs to the other alternative, which lies past the
    // highest group set.
    re.SetRegEx("(x)?(b)|(c)");
    re.SetSubject("ab");
    re.Study();
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.GetGroups(0), "b");
    EXPECT_EQ(re.GetGroups(1), "") << "did not take part";
    EXPECT_EQ(re.GetGroups(2), "b");
    EXPECT_EQ(re.GetGroups(3), "") << "beyond the highest group set";
    EXPECT_EQ(re.GetGroups(99), "");
    EXPECT_EQ(re.GetGroups(-1), "");

    // No second match follows the "b", and the failed search clears every group.
    EXPECT_FALSE(re.MatchAgain());
    EXPECT_EQ(re.GetGroups(2), "") << "no result after a failed search";

    re.SetSubject("cb");
    ASSERT_TRUE(re.Match()) << "a new subject is searched from its first byte";
    EXPECT_EQ(re.GetGroups(3), "c");
}

// Group 99 is the last one the matcher allows. With 100 or 150 groups, Match reports no match and
// group 99 reads as empty.
TEST(Matcher, MoreThan99GroupsIsNoMatch) {
    for (int groups : {99, 100, 150}) {
        QByteArray pattern;
        for (int i = 0; i < groups; ++i)
            pattern += "(a)";
        TPerlRegEx re;
        re.SetRegEx(pattern);
        re.SetSubject(QByteArray(groups, 'a'));
        re.Study();
        EXPECT_EQ(re.Match(), groups <= 99) << groups << " groups";
        EXPECT_EQ(re.GetGroups(99), groups <= 99 ? QByteArray("a") : QByteArray());
    }
}

// Whether to compile again is decided by comparing the pattern's bytes, not its buffer, and
// compileCount counts successful compiles. A different pattern drops the compiled code and the
// last result at once, before any Study.
TEST(Matcher, UnchangedPatternIsNotCompiledAgain) {
    TPerlRegEx re;
    re.SetRegEx("(\\w+)");
    re.SetSubject("one");
    re.Study();
    ASSERT_TRUE(re.Match());
    re.SetRegEx(QByteArray("(\\w+)"));  // equal bytes, another buffer
    re.SetSubject("two");
    re.Study();
    EXPECT_EQ(re.compileCount(), 1);
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.GetGroups(1), "two");

    re.SetRegEx("(\\d+)");
    EXPECT_FALSE(re.compiled());
    EXPECT_EQ(re.GetGroups(1), "") << "a new pattern forgets the last result";
    re.SetSubject("a 42");
    re.Study();
    EXPECT_EQ(re.compileCount(), 2);
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.GetGroups(1), "42");
}

// Returns the message of the AppError that Study throws, or a marker when it throws none, so each
// case compares plain text.
QString studyError(TPerlRegEx& re) {
    try {
        re.Study();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// A failed compile is never kept: each Study tries again and throws the same text, Match throws as
// well, and compileCount stays 0. For "(" the offset 1 is the end of the pattern.
TEST(Matcher, CompileErrorsAreReportedEveryTime) {
    struct {
        QByteArray pattern;
        QString message;
    } const cases[] = {
        {"", "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first"},
        {"(", "TPerlRegEx.Compile() - Error in regex at offset 1: missing closing parenthesis"},
        // The offset counts bytes of the UTF-8 pattern: "é" is two.
        {"\xC3\xA9(",
         "TPerlRegEx.Compile() - Error in regex at offset 3: missing closing "
         "parenthesis"},
        {"a\xFF",
         "TPerlRegEx.Compile() - Error in regex at offset 1: UTF-8 error: illegal byte "
         "(0xfe or 0xff)"},
    };
    for (const auto& c : cases) {
        TPerlRegEx re;
        re.SetRegEx(c.pattern);
        re.SetSubject("((");
        EXPECT_EQ(studyError(re), c.message);
        EXPECT_FALSE(re.compiled());
        re.SetRegEx(c.pattern);
        EXPECT_EQ(studyError(re), c.message) << "the pattern stays uncompiled";
        EXPECT_THROW(re.Match(), AppError);
        EXPECT_EQ(re.compileCount(), 0);
    }
}

// The first field of /proc/self/statm is the total program size in pages; multiplied by the page
// size, it gives the address space now in use.
long virtualMemoryBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// The JIT of a large pattern under a tight address-space limit runs out of memory; the study
// then leaves matching to the interpreter without an error. Runs in a child process so that the
// limit stays there.
TEST(MatcherDeathTest, StudyWithoutMemoryForTheJitIsNoError) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    // The threadsafe style runs the statement in a freshly started copy of the test binary instead
    // of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A thousand alternatives give the JIT a large amount of code to generate.
    QByteArray pattern;
    for (int i = 0; i < 1000; ++i)
        pattern += "(?:a" + QByteArray::number(i) + "b|c[d-f]+?g)";
    // The pattern is compiled before the limit is set, so only the JIT step runs short of memory.
    // Exit code 3 means Study threw, 4 means the compiled pattern was lost, and 0 is the expected
    // outcome.
    EXPECT_EXIT(
        {
            TPerlRegEx re;
            re.SetRegEx(pattern);
            re.Compile();
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = virtualMemoryBytes() + 64 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            try {
                re.Study();
            } catch (const AppError& e) {
                std::fprintf(stderr, "%s\n", e.what());
                // _exit ends the child at once, without running destructors or exit handlers.
                _exit(3);
            }
            _exit(re.compiled() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// A page of 40 items, read by a matcher with a working JIT, gives the reference: five groups each,
// 200 values in all.
TEST(Matcher, JitThatCannotHaveMemoryLeavesTheSameMatchesToTheInterpreter) {
    QList<QByteArray> items;
    for (int i = 0; i < 40; ++i)
        items << relatedItemMarkup("id" + QByteArray::number(i), "//i.example/vi/x/default.jpg",
                                   "4:05", "T\xC3\xADtulo &amp; " + QByteArray::number(i),
                                   "1,234 views");
    const QByteArray page = watchPage(items, 3000);
    const QByteArray pattern = builtInRelatedPattern().toUtf8();
    // Reusing one matcher keeps the pattern compiled, so a second call scans the same page again
    // without compiling.
    auto groups = [&](TPerlRegEx& re) {
        re.SetRegEx(pattern);
        re.SetSubject(page);
        re.Study();
        std::vector<QByteArray> found;
        for (bool more = re.Match(); more; more = re.MatchAgain()) {
            for (int g = 1; g <= 5; ++g)
                found.push_back(re.GetGroups(g));
        }
        return found;
    };
    TPerlRegEx withJit;
    const std::vector<QByteArray> expected = groups(withJit);
    ASSERT_EQ(expected.size(), 200u);

    // Any other failure of the JIT stays the study error, with the engine's message.
    PCRE2_UCHAR internal[256];
    pcre2_get_error_message(PCRE2_ERROR_INTERNAL, internal, sizeof internal);
    const std::string studyError = "TPerlRegEx.Study() - Error studying the regex: " +
                                   std::string(reinterpret_cast<const char*>(internal));
    const struct {
        int jitResult;
        std::string error;  // empty: the interpreter takes over silently
    } cases[] = {
        {PCRE2_ERROR_NOMEMORY, ""},
        {PCRE2_ERROR_JIT_BADOPTION, ""},
        {PCRE2_ERROR_INTERNAL, studyError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jitResult);
        TPerlRegEx re;
        // Each Study on this matcher calls the stub in place of the JIT compile and gets the
        // chosen PCRE2 result back.
        re.setJitCompiler([&](pcre2_code*, uint32_t) { return c.jitResult; });
        if (c.error.empty()) {
            EXPECT_EQ(groups(re), expected);
            // The fallback must hold on reuse too, when the unchanged pattern is not compiled
            // again.
            EXPECT_EQ(groups(re), expected) << "a second page";
            continue;
        }
        try {
            groups(re);
            ADD_FAILURE() << "no study error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message().toStdString(), c.error);
        }
    }
}

// Strict means no lone or stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF, and no sequence cut short. NUL and a byte-order mark are still accepted.
TEST(StrictUtf8, AcceptsOnlyWellFormedBytes) {
    struct {
        QByteArray bytes;
        bool valid;
    } const cases[] = {
        {"", true},
        {"plain ascii markup <li>", true},
        {"\xEF\xBB\xBFwith a byte-order mark", true},
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
        {QByteArray("nul\0inside", 10), true},
        {"lone \xFF byte", false},
        {"stray \x80 continuation", false},
        {"overlong \xC0\xAF slash", false},
        {"overlong \xC1\xBF", false},
        {"overlong \xE0\x9F\xBF", false},
        {"overlong \xF0\x8F\xBF\xBF", false},
        {"surrogate \xED\xA0\x80", false},
        {"beyond \xF4\x90\x80\x80", false},
        {"beyond \xF5\x80\x80\x80", false},
        {"cut at the end \xE2\x82", false},
        {"cut before ascii \xE2\x82z", false},
        {"0123456789abcdef0123456789abcdef\xC3", false},
    };
    // The size is passed explicitly, so the embedded NUL does not end the check. The last case
    // puts a lead byte at the very end, after 32 ASCII bytes.
    for (const auto& c : cases)
        EXPECT_EQ(isStrictUtf8(c.bytes.constData(), c.bytes.size()), c.valid)
            << c.bytes.toHex().data();
}

}  // namespace
