// Fixtures for multi-byte text: a CMap filled at test time from one of
// poppler-data's CMap files (read in place, never copied; tools/cmap), and a
// CID font definition whose metrics a test sets directly.
#ifndef KESTIN_TESTS_PDF_CIDFONTFIXTURES_H
#define KESTIN_TESTS_PDF_CIDFONTFIXTURES_H

#include <gtest/gtest.h>

#include <string>

#include "FileCMap.h"
#include "Pdf.h"
#include "TestSupport.h"

namespace pdftest {

// The CMap file reader the demo uses too.
using ::FileCMap;

// Skips the test when poppler-data is missing; under CI=true it fails.
#define REQUIRE_CMAP(cmap, ordering, name)                                              \
    do {                                                                                \
        if (!(cmap).LoadPoppler(ordering, name)) {                                      \
            if (::testsupport::InCi()) {                                                \
                GTEST_FAIL() << "poppler-data is missing under CI: " << ordering << "/" << name; \
            } else {                                                                    \
                GTEST_SKIP() << "poppler-data is not installed: " << ordering << "/" << name;  \
            }                                                                           \
        }                                                                               \
    } while (0)

// A CID font definition whose metrics the test sets; counts its hand-overs.
class TestCIDFontDef : public PdfCIDFontDef {
public:
    explicit TestCIDFontDef(const char* fontName = nullptr) { ReplaceString(&fontName_, fontName); }
    void OnRegister() override { registered++; }

    void SetMetrics(int ascent, int descent, int capHeight, int flags, const PdfBox& box, int italicAngle,
                    int stemV, int missingWidth) {
        ascent_ = ascent;
        descent_ = descent;
        capHeight_ = capHeight;
        flags_ = flags;
        fontBBox_ = box;
        italicAngle_ = italicAngle;
        stemV_ = stemV;
        missingWidth_ = missingWidth;
    }
    void SetDW(int dw) { dw_ = dw; }
    void SetDW2(int y, int displacement) {
        dw2_[0] = y;
        dw2_[1] = displacement;
    }

    int registered = 0;
};

}  // namespace pdftest

#endif
