/*
 * Pins the exact bytes a manifest is serialised to and checks that decoding them gives an equal
 * manifest. The tests start from the same sample and change one field or key, so a failure points
 * at that change.
 */
#include "sharing/UpdateManifest.h"

#include <gtest/gtest.h>

using namespace quillstone;
using nlohmann::json;

namespace {

UpdateManifest sampleManifest()
{
    UpdateManifest m;
    m.bundleId = "com.glimmerfen.quillstone";
    m.version = "1.5.0";
    m.buildNumber = 50;
    m.dmgUrl = "https://downloads.glimmerfen.com/Quillstone-1.5.0.dmg";
    m.notesUrl = "https://updates.glimmerfen.com/notes/1.5.0";
    m.sha256 = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    m.publishedAt = "2026-12-01T09:00:00Z";
    return m;
}

} // namespace

TEST(UpdateManifest, CanonicalFormIsCompactSortedWithPlainSlashes)
{
    // Compared byte for byte, since another key order, spacing or slash escaping would give
    // different data for the same manifest.
    const auto data = sampleManifest().canonicalJSONData();
    EXPECT_EQ(std::string(data.begin(), data.end()),
              R"({"buildNumber":50,"bundleId":"com.glimmerfen.quillstone",)"
              R"("dmgUrl":"https://downloads.glimmerfen.com/Quillstone-1.5.0.dmg",)"
              R"("notesUrl":"https://updates.glimmerfen.com/notes/1.5.0","publishedAt":"2026-12-01T09:00:00Z",)"
              R"("sha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08","version":"1.5.0"})");

    UpdateManifest invalid = sampleManifest();
    // The byte 0xFF cannot occur in UTF-8, so the serialiser throws instead of replacing it.
    invalid.notesUrl = "https://updates.glimmerfen.com/\xff";
    EXPECT_THROW(invalid.canonicalJSONData(), json::exception);
}

TEST(UpdateManifest, DecodesItsOwnFormAndComparesEveryField)
{
    const UpdateManifest original = sampleManifest();
    const auto data = original.canonicalJSONData();
    EXPECT_EQ(json::parse(data.begin(), data.end()).get<UpdateManifest>(), original);

    UpdateManifest changed = original;
    changed.publishedAt = "2026-12-02T09:00:00Z";
    EXPECT_NE(changed, original);

    // A failed decode leaves the target as it was.
    UpdateManifest target = original;
    // from_json is called directly because get would build a new object and leave no earlier
    // target to compare.
    json missing = json(original);
    missing.erase("publishedAt");
    EXPECT_THROW(from_json(missing, target), json::exception);
    EXPECT_EQ(target, original);
}
