/*
 * Pins the JSON form of the diagnostics record and the strictness of reading it back. The tests
 * start from one sample record, turn it into json and then compare the printed text, decode it
 * again, or damage one key of a copy and expect the decode to throw. Values JSON cannot express
 * must already fail on the way out.
 */
#include "sharing/SystemDiagnostics.h"

#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillstone;
using nlohmann::json;

namespace {

// 412.5 has an exact binary form, so the expected text can hold it literally; the parameter lets a
// test vary the memory figure alone.
SystemDiagnostics sampleRecord(double residentMemoryMB = 412.5)
{
    return SystemDiagnostics("1.0.4", 4, "com.glimmerfen.quillstone", "AMD Ryzen 7 7840U",
                             "ThinkPad T14s Gen 4", "6.1.0", 31, residentMemoryMB, 3, 1, "1.31.1",
                             "2026-12-17T20:15:07Z");
}

} // namespace

TEST(SystemDiagnostics, PrettyFileListsTheTwelveKeysAlphabetically)
{
    const std::string text = JsonText::pretty(json(sampleRecord()));
    EXPECT_EQ(text,
              "{\n"
              "  \"appVersion\" : \"1.0.4\",\n"
              "  \"buildNumber\" : 4,\n"
              "  \"bundleId\" : \"com.glimmerfen.quillstone\",\n"
              "  \"chipModel\" : \"AMD Ryzen 7 7840U\",\n"
              "  \"generatedAtISO\" : \"2026-12-17T20:15:07Z\",\n"
              "  \"macOSVersion\" : \"6.1.0\",\n"
              "  \"modelIdentifier\" : \"ThinkPad T14s Gen 4\",\n"
              "  \"onnxRuntimeVersion\" : \"1.31.1\",\n"
              "  \"physicalMemoryGB\" : 31,\n"
              "  \"residentMemoryMB\" : 412.5,\n"
              "  \"tccReadOnlyVaultCount\" : 3,\n"
              "  \"unreachableVaultCount\" : 1\n"
              "}");
}

TEST(SystemDiagnostics, RecordReadsBackFromItsOwnFileFieldByField)
{
    // 0.1 and 1e-3 have no exact binary form, so they come back equal only if the writer prints
    // enough digits; 0.0 and 2048.0 check that whole doubles survive too.
    for (double memory : {412.5, 0.0, 0.1, 2048.0, 1e-3}) {
        const SystemDiagnostics original = sampleRecord(memory);
        const SystemDiagnostics decoded = json::parse(JsonText::pretty(json(original))).get<SystemDiagnostics>();
        EXPECT_EQ(decoded, original) << memory;
        EXPECT_EQ(decoded.residentMemoryMB(), memory);
        EXPECT_EQ(decoded.generatedAtISO(), "2026-12-17T20:15:07Z");
    }
}

TEST(SystemDiagnostics, DecodingNeedsEveryKeyWithItsTypeAndIgnoresOthers)
{
    const json good = json(sampleRecord());

    // Any single key missing or null fails: there is no partial record.
    for (const auto& [key, value] : good.items()) {
        // Each round damages a fresh copy, so exactly one key is wrong and the loop can go on
        // iterating over good.
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(missing.get<SystemDiagnostics>(), json::exception) << "missing " << key;
        json null = good;
        null[key] = nullptr;
        EXPECT_THROW(null.get<SystemDiagnostics>(), json::exception) << "null " << key;
    }

    struct Case { const char* key; json value; };
    // Near misses: 4.5 has a fraction, true would convert to a number in C++, and
    // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer.
    const Case wrongTypes[] = {
        {"buildNumber", "4"},
        {"buildNumber", 4.5},
        {"buildNumber", true},
        {"physicalMemoryGB", json::array({31})},
        {"tccReadOnlyVaultCount", 18446744073709551615ull},
        {"residentMemoryMB", "412.5"},
        {"appVersion", 104},
        {"generatedAtISO", json::object()},
        {"onnxRuntimeVersion", false},
    };
    for (const Case& c : wrongTypes) {
        json bad = good;
        bad[c.key] = c.value;
        EXPECT_THROW(bad.get<SystemDiagnostics>(), json::exception) << c.key << " = " << c.value.dump();
    }

    EXPECT_THROW(json::array().get<SystemDiagnostics>(), json::exception);

    // Whole numbers are numbers whatever their spelling; extra keys are dropped.
    json lenient = good;
    lenient["buildNumber"] = 4.0;
    lenient["residentMemoryMB"] = 412;
    lenient["userName"] = "someone";
    const SystemDiagnostics decoded = lenient.get<SystemDiagnostics>();
    EXPECT_EQ(decoded.buildNumber(), 4);
    EXPECT_EQ(decoded.residentMemoryMB(), 412.0);
    // Encoding the decoded record again shows that the extra key was not kept.
    EXPECT_EQ(json(decoded).size(), 12u);
    EXPECT_FALSE(json(decoded).contains("userName"));
}

TEST(SystemDiagnostics, NonFiniteResidentMemoryIsRefusedRatherThanWrittenAsNull)
{
    // The JSON library prints NaN and infinity as null, so the throw has to come from the
    // conversion, before any text exists.
    for (double memory : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW((void)json(sampleRecord(memory)), std::domain_error);
    }
}
