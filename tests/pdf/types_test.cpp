// The value records passed by value.
#include <gtest/gtest.h>

#include "PdfTestUtil.h"

namespace {

// ---- value records ----

TEST(CoreValueRecords, FieldOrder) {
    // PdfBox takes its four values as left, bottom, right, top, so a reordered constructor would
    // fail these checks.
    PdfBox box(1, -2, 595, 842);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.bottom, -2);
    EXPECT_EQ(box.right, 595);
    EXPECT_EQ(box.top, 842);
    // A default matrix is the identity: a and d are 1; b, c, x and y are 0.
    PdfTextMatrix identity;
    EXPECT_EQ(identity.a, 1);
    EXPECT_EQ(identity.b, 0);
    EXPECT_EQ(identity.c, 0);
    EXPECT_EQ(identity.d, 1);
    EXPECT_EQ(identity.x, 0);
    EXPECT_EQ(identity.y, 0);
    PdfTextMatrix m(2, 3, 4, 5, 6.5, 7.25);
    EXPECT_EQ(m.a, 2);
    EXPECT_EQ(m.d, 5);
    EXPECT_EQ(m.x, 6.5);
    EXPECT_EQ(m.y, 7.25);
}

}  // namespace
