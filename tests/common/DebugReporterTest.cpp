/*
 * Points a reporter at a string stream, reads the text back and checks it line by line. A small
 * set of helpers splits the text, matches a line against a pattern and takes out its time stamp.
 * Making a reporter already writes one line, so a test finds its own events from index 1 on.
 * Stages write their end when they are destroyed, so a test has to let them go out of scope before
 * it reads the stream.
 */
#include "common/DebugReporter.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {
using Common::debug::DebugReporter;
using Common::debug::ScopedStage;

// getline drops the line ends and gives the same result with or without a final one, so a test
// that cares about the last newline has to look at the stream itself.
std::vector<std::string> lines(const std::ostringstream& out)
{
    std::vector<std::string> result;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// One trace line: the stamp in fixed notation with three decimals, then the rest.
::testing::AssertionResult isLine(const std::string& line, const std::string& context, const std::string& rest)
{
    static const std::string kStamp = R"(\[\+[0-9]+\.[0-9]{3} ms\] )";
    // Context and rest go into the pattern unescaped, so callers write a literal dot as "\\.".
    // regex_match has to cover the whole line, so a stray blank at the end fails too.
    const std::regex pattern("\\[debug\\]\\[" + context + "\\]" + kStamp + rest);
    if (std::regex_match(line, pattern))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << line << "' does not match " << rest;
}

double stampOf(const std::string& line)
{
    // Skips the two characters "[+"; stod then stops at the blank before "ms", so "[+0.123 ms]"
    // gives 0.123. The line must hold a stamp.
    return std::stod(line.substr(line.find("[+") + 2));
}

TEST(DebugReporter, WritesDebugStartOnceWhenMade)
{
    std::ostringstream out;
    DebugReporter reporter("ctx", out);
    const auto written = lines(out);
    ASSERT_EQ(written.size(), 1U);
    EXPECT_TRUE(isLine(written[0], "ctx", "debug_start"));
    EXPECT_EQ(out.str().back(), '\n');
}

TEST(DebugReporter, EventsCarryTheDetailAfterOneBlank)
{
    std::ostringstream out;
    DebugReporter reporter("rigid", out);
    // An empty detail must leave no blank behind the name, which the full match on "plain" below
    // would reject.
    reporter.event("plain", "");
    reporter.event("with", "a b");
    reporter.beginStage("load", "in.nii");
    const auto written = lines(out);
    ASSERT_EQ(written.size(), 4U);
    EXPECT_TRUE(isLine(written[1], "rigid", "plain"));
    EXPECT_TRUE(isLine(written[2], "rigid", "with a b"));
    EXPECT_TRUE(isLine(written[3], "rigid", "load\\.begin in\\.nii"));
    // Neighbouring stamps may be equal, as two events can fall within the same thousandth of a
    // millisecond.
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_LE(stampOf(written[i - 1]), stampOf(written[i]));
}

TEST(DebugReporter, FormatsMillisecondsWithThreeDecimals)
{
    // Values are rounded to the third decimal and padded with zeros: 845.0024 gives "845.002",
    // 0.0004 gives "0.000" and 1.5 gives "1.500".
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.500"}, {0.0004, "0.000"}, {12.5, "12.500"}, {845.0024, "845.002"}, {0.0, "0.000"}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DebugReporter::formatMilliseconds(value), expected) << value;
}

TEST(DebugReporter, ScopeWritesBeginAndEndWithDuration)
{
    std::ostringstream out;
    DebugReporter reporter("ctx", out);
    {
        auto stage = reporter.scope("s", "d");
        // sleep_for waits at least this long, so 2.0 is a firm lower bound for the duration; an
        // upper bound would depend on the scheduler.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto written = lines(out);
    ASSERT_EQ(written.size(), 3U);
    EXPECT_TRUE(isLine(written[1], "ctx", "s\\.begin d"));
    EXPECT_TRUE(isLine(written[2], "ctx", "s\\.end duration_ms=[0-9]+\\.[0-9]{3}"));
    EXPECT_GE(std::stod(written[2].substr(written[2].find('=') + 1)), 2.0);
}

TEST(DebugReporter, StageLifecycles)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the loop hands
        // each one a fresh reporter.
        void (*run)(DebugReporter&);
        std::vector<std::string> expected;  // line endings after debug_start, in order
    };
    const Case cases[] = {
        {"default stage writes nothing", [](DebugReporter&) { ScopedStage empty; }, {}},
        {"null reporter writes nothing", [](DebugReporter&) { ScopedStage none(nullptr, "x", "y"); }, {}},
        {"moved stage closes once, later",
         [](DebugReporter& r) {
             auto first = r.scope("a", "");
             // Locals are destroyed in reverse order: second writes "a.end", then the emptied
             // first must write nothing, or the line count would be off.
             ScopedStage second(std::move(first));
             r.event("between", "");
         },
         {"a.begin", "between", "a.end"}},
        {"assignment closes the active stage first",
         [](DebugReporter& r) {
             auto target = r.scope("a", "");
             auto source = r.scope("b", "");
             // Stage a ends here, before "between". Stage b now belongs to target and ends with
             // the lambda, while the emptied source adds no line.
             target = std::move(source);
             r.event("between", "");
         },
         {"a.begin", "b.begin", "a.end", "between", "b.end"}},
        {"an exception still closes the stage",
         [](DebugReporter& r) {
             try {
                 auto stage = r.scope("c", "");
                 // Unwinding destroys the stage before the handler's body runs, hence "c.end"
                 // ahead of "caught".
                 throw std::runtime_error("cut short");
             } catch (const std::runtime_error&) {
                 r.event("caught", "");
             }
         },
         {"c.begin", "c.end", "caught"}},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        DebugReporter reporter("ctx", out);
        c.run(reporter);
        const auto written = lines(out);
        ASSERT_EQ(written.size(), c.expected.size() + 1) << c.name << "\n" << out.str();
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const std::string& line = written[i + 1];
            // Skips the four characters "ms] "; the check below cuts at the first blank, so "a.end
            // duration_ms=0.012" is compared as "a.end".
            const std::string event = line.substr(line.find("ms] ") + 4);
            EXPECT_EQ(event.substr(0, event.find(' ')), c.expected[i]) << c.name;
        }
    }
}

TEST(DebugReporter, LinesFromSeveralThreadsNeverMix)
{
    std::ostringstream out;
    DebugReporter reporter("mt", out);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&reporter, t] {
            for (int i = 0; i < 200; ++i)
                reporter.event("tick", "thread=" + std::to_string(t));
        });
    for (auto& thread : threads)
        thread.join();
    const auto written = lines(out);
    // 4 threads with 200 events each, plus debug_start.
    ASSERT_EQ(written.size(), 801U);
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_TRUE(isLine(written[i], "mt", "tick thread=[0-3]"));
        // Stamps must rise in the order written, so a thread may not take its time, be overtaken
        // by another and write afterwards.
        EXPECT_LE(stampOf(written[i - 1]), stampOf(written[i]));
    }
}
}  // namespace
