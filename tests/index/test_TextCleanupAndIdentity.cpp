/*
 * Checks text cleaning against tables of literal strings, and machine identity against small files
 * written to a scratch directory. The identity readers take a list of paths or the raw text and
 * use the first usable value, falling back to "unknown". The last test asks the live machine
 * instead, so it checks bounds and shape rather than exact values. No test depends on another
 * having run.
 */
#include "platform/HardwareIdentity.h"
#include "index/OCRTextSanitizer.h"
#include "support/PdfFixtures.h"
#include "support/StoreFixtures.h"

#include <gtest/gtest.h>

#include <time.h>

using namespace quillstone;

// Lines are joined only when a hyphen stands between lower-case letters; hyphen, break and
// indentation then vanish together. Elsewhere, runs of blanks shrink to one space, runs of line
// breaks to one break, and the ends are trimmed. A carriage return without a line feed stays, as
// the "cr" case shows.
TEST(OCRTextSanitizer, CleanNormalisesPageText)
{
    // Some literals are split after a hex escape because \x takes all hex digits that follow:
    // "\x07alfa" would swallow the a.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"uno\r\ndos", "uno\ndos"},
        {"\x07" "alfa\x01", "alfa"},
        {"contra-\n  tación", "contratación"},
        {"Ley-\nFederal", "Ley-\nFederal"},     // upper-case letter after the break
        {"art. 3-\nb", "art. 3-\nb"},            // digit before the hyphen
        {"pági-\t\n ña", "págiña"},             // accented lower-case letters qualify
        {"a\n\n\nb", "a\nb"},
        {"a \t  b", "a b"},
        {"  \n x \n ", "x"},
        {"\x01\x02 \t\n\x0B\x0C", ""},
        {"keep\ttab\rcr", "keep tab\rcr"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OCRTextSanitizer::clean(c.in), c.out) << c.in;
}

TEST(OCRTextSanitizer, StripRawSnippetMarkers)
{
    EXPECT_EQ(OCRTextSanitizer::stripRawSnippetMarkers("\x01" "cláusula\x02 [[x]]\n\n y"), "cláusula x y");
    // Double brackets go in pairs from the left: of three on each side one pair is removed and a
    // single bracket stays.
    EXPECT_EQ(OCRTextSanitizer::stripRawSnippetMarkers("[[[a]]]"), "[a]");
    EXPECT_EQ(OCRTextSanitizer::stripRawSnippetMarkers(" \n\t "), "");
}

TEST(HardwareIdentity, PlatformUUIDFromMachineIdFiles)
{
    test::ScratchDir dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        test::writeBytes(dir / name, text);
        return dir / name;
    };
    const auto id = write("id", "0123456789abcdef0123456789ABCDEF\n");
    const auto blank = write("blank", "  \n\t");
    // The 32 hex digits are upper-cased and grouped 8-4-4-4-12, with the trailing newline ignored.
    EXPECT_EQ(HardwareIdentity::platformUUIDFromFiles({id}), "01234567-89AB-CDEF-0123-456789ABCDEF");
    // Paths are tried in order, and a blank or missing file passes the search on to the next one.
    EXPECT_EQ(HardwareIdentity::platformUUIDFromFiles({blank, dir / "missing", id}),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(HardwareIdentity::platformUUIDFromFiles({blank}), "unknown");
    EXPECT_EQ(HardwareIdentity::platformUUIDFromFiles({}), "unknown");
    EXPECT_EQ(HardwareIdentity::platformUUID(), HardwareIdentity::platformUUID()); // stable between calls
}

// What the kernel says, or a plain "unknown": never another platform's names.
TEST(HardwareIdentity, MachineNamesFromTheKernelOrUnknown)
{
    // The first model name with a value wins: in the second case the blank entry is passed over
    // and the next one is taken.
    struct CpuCase {
        const char* cpuinfo;
        const char* chip;
    } cpuCases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n"
         "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n",
         "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"},
        {"processor\t: 0\nmodel name\t:   \nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n",
         "AMD Ryzen 7 5800X 8-Core Processor"},
        // arm64 kernels name no model: the implementer and part numbers are no name.
        {"processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n", "unknown"},
        {"model name without colon\n", "unknown"},
        {"", "unknown"},
    };
    for (const auto& c : cpuCases) EXPECT_EQ(HardwareIdentity::chipModelFromCpuInfo(c.cpuinfo), c.chip) << c.cpuinfo;

    test::ScratchDir dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        test::writeBytes(dir / name, text);
        return dir / name;
    };
    const auto dmi = write("product_name", "ThinkPad X1 Carbon Gen 9\n");
    const auto emptyDmi = write("empty_product_name", "\n");
    // The length of 31 counts the 30 visible characters plus the closing zero byte, which the
    // constructor would otherwise drop. The reader must strip that byte.
    const auto deviceTree = write("model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(HardwareIdentity::modelIdentifierFromFiles({dmi, deviceTree}), "ThinkPad X1 Carbon Gen 9");
    EXPECT_EQ(HardwareIdentity::modelIdentifierFromFiles({dir / "none", emptyDmi, deviceTree}),
              "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(HardwareIdentity::modelIdentifierFromFiles({dir / "none", emptyDmi}), "unknown");
}

TEST(HardwareIdentity, MachineAndProcessFigures)
{
    EXPECT_EQ(HardwareIdentity::gigabytesFromBytes(17179869184ULL), 16);
    // One byte short of 16 * 2^30 gives 15, so the division rounds down.
    EXPECT_EQ(HardwareIdentity::gigabytesFromBytes(17179869183ULL), 15);
    EXPECT_GT(HardwareIdentity::physicalMemoryGigabytes(), 0);
    EXPECT_FALSE(HardwareIdentity::chipModel().empty());
    EXPECT_FALSE(HardwareIdentity::modelIdentifier().empty());
    const auto version = HardwareIdentity::macOSVersionString();
    // Two dots mean three components, whatever the numbers are on the host.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_GT(HardwareIdentity::residentMemoryMB(), 1.0);

    // Our own busy CPU time shows in the live-thread total (spin by CPU time,
    // not wall time, so a loaded machine does not matter).
    const double before = HardwareIdentity::totalProcessThreadCPUTime();
    // CPU time of the calling thread alone, so the spin lasts until this thread has really used
    // 0.1 s.
    const auto threadSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    const double start = threadSeconds();
    // volatile keeps the compiler from removing the additions.
    volatile unsigned long spin = 0;
    while (threadSeconds() - start < 0.1) spin = spin + 1;
    // Asks for half of the 0.1 s spent, which leaves room for coarse accounting.
    EXPECT_GT(HardwareIdentity::totalProcessThreadCPUTime(), before + 0.05);
}
