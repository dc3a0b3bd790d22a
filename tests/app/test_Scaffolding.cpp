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
    b.citationText = QString::fromUtf8("Cla\xCC\x81usula");
    EXPECT_EQ(a, b);
    b.jumpToken = QUuid::createUuid();
    EXPECT_NE(a, b);
}
