/*
 * Feeds text to a line reader in pieces and checks the lines it hands to a callback. A line within
 * the limit arrives as text; one over it arrives once as an empty optional, and reading goes on
 * with the next line. The callback's return value says whether to continue, and finish gives out a
 * last line that had no line feed.
 */
#include "platform/BoundedLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillstone;

namespace {

// Lines as read, "<too long>" for an over-long one; the input is fed in
// pieces of `step` bytes.
std::vector<std::string> readLines(const std::string& input, std::size_t maxLine, std::size_t step,
                                   std::size_t* peakHeld = nullptr)
{
    BoundedLineReader reader(maxLine);
    std::vector<std::string> lines;
    const auto handle = [&](std::optional<std::string_view> line) {
        lines.push_back(line ? std::string(*line) : "<too long>");
        return true;
    };
    for (std::size_t at = 0; at < input.size(); at += step) {
        // substr cuts the last piece short by itself: 7 bytes in steps of 3 go in as 3, 3 and 1.
        reader.feed(std::string_view(input).substr(at, step), handle);
        if (peakHeld) *peakHeld = std::max(*peakHeld, reader.heldBytes());
    }
    reader.finish(handle);
    return lines;
}

} // namespace

TEST(BoundedLineReader, SplitsAtLineFeedsAndReportsOverlongLinesOnce)
{
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain", "ab\ncd\n", {"ab", "cd"}},
        {"last line without a feed", "ab\ncd", {"ab", "cd"}},
        {"empty lines kept", "\n\nx\n", {"", "", "x"}},
        {"exactly the limit", "12345678\n", {"12345678"}},
        {"one over the limit", "123456789\nok\n", {"<too long>", "ok"}},
        {"over the limit, no feed at the end", "ok\n" + std::string(100, 'x'), {"ok", "<too long>"}},
        {"two long lines in a row", std::string(20, 'a') + "\n" + std::string(20, 'b') + "\nz\n",
         {"<too long>", "<too long>", "z"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        // Steps of 1 and 3 put piece borders inside lines; 1000 is longer than any input here, so
        // the whole text comes at once.
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            EXPECT_EQ(readLines(c.input, 8, step), c.lines) << c.name << ", pieces of " << step;
        }
    }
}

TEST(BoundedLineReader, NeverHoldsMoreThanOneLineOfTheLimit)
{
    std::size_t peak = 0;
    // The long line takes 1048576 / 65536 = 16 full pieces without a line feed. A reader that kept
    // them would go far past the limit of 4096.
    const std::string input = std::string(1 << 20, 'x') + "\nfin\n";
    EXPECT_EQ(readLines(input, 4096, 65536, &peak), (std::vector<std::string>{"<too long>", "fin"}));
    EXPECT_LE(peak, 4096u);
}

TEST(BoundedLineReader, AStopFromTheHandlerEndsTheReading)
{
    BoundedLineReader reader(64);
    int seen = 0;
    // The handler accepts "a" and stops at "b", so "c" must not reach it and seen stays at 2.
    EXPECT_FALSE(reader.feed("a\nb\nc\n", [&](std::optional<std::string_view>) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
}
