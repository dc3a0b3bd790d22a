/*
 * Checks that the tests run with an application object and fixes what makes two ForensicJumpTarget
 * values equal. Texts that differ only in Unicode normal form are equal, while a different jump
 * token or vault root makes the targets differ.
 */
#include "theme/QuillstoneTypography.h"
#include "viewer/ForensicJumpTarget.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace quillstone;

TEST(AppScaffolding, RunsWithAnApplicationObject)
{
    ASSERT_NE(QApplication::instance(), nullptr);
}

TEST(ForensicJumpTarget, TextsCompareByCanonicalEquivalence)
{
    ForensicJumpTarget a;
    a.filePath = QStringLiteral("/tmp/Acta.pdf");
    a.citationText = QString::fromUtf8("Cl\xC3\xA1usula");
    a.jumpToken = QUuid::createUuid();
    ForensicJumpTarget b = a;
    // Here the accented letter is "a" followed by the combining accent U+0301; above it is the
    // single character U+00E1. The bytes differ, the text is canonically the same.
    b.citationText = QString::fromUtf8("Cla\xCC\x81usula");
    EXPECT_EQ(a, b);
    b.jumpToken = QUuid::createUuid();
    EXPECT_NE(a, b);
}

TEST(ForensicJumpTarget, TheVaultRootTakesPartInEquality)
{
    ForensicJumpTarget a;
    a.filePath = QStringLiteral("/srv/Actas/Acta.pdf");
    a.jumpToken = QUuid::createUuid();
    const struct {
        const char* name;
        std::optional<QString> left;
        std::optional<QString> right;
        bool equal;
    } cases[] = {
        {"both unknown", std::nullopt, std::nullopt, true},
        {"known on one side", QStringLiteral("/srv/Actas"), std::nullopt, false},
        {"different folders", QStringLiteral("/srv/Actas"), QStringLiteral("/srv"), false},
        {"same folder", QStringLiteral("/srv/Actas"), QStringLiteral("/srv/Actas"), true},
        {"same folder, other normal form", QString::fromUtf8("/srv/Cl\xC3\xA1usulas"),
         QString::fromUtf8("/srv/Cla\xCC\x81usulas"), true},
    };
    for (const auto& c : cases) {
        // Both sides copy the same target, token included, so only the vault root can decide the
        // result.
        ForensicJumpTarget left = a;
        ForensicJumpTarget right = a;
        left.vaultRoot = c.left;
        right.vaultRoot = c.right;
        EXPECT_EQ(left == right, c.equal) << c.name;
        // Checked in both directions because the table lists the one-sided case only with the left
        // root known.
        EXPECT_EQ(right == left, c.equal) << c.name;
    }
}
