// Font fixtures for the pdf tests: the URW Type 1 fonts of fonts-urw-base35,
// read in place, and small synthetic definitions whose widths are easy to add.
#ifndef KESTIN_TESTS_PDF_FONTFIXTURES_H
#define KESTIN_TESTS_PDF_FONTFIXTURES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pdf.h"
#include "TestSupport.h"

namespace pdftest {

const std::string kUrwDir = "/usr/share/fonts/type1/urw-base35/";

inline std::string UrwAfm(const std::string& font) { return kUrwDir + font + ".afm"; }
inline std::string UrwT1(const std::string& font) { return kUrwDir + font + ".t1"; }

inline bool HaveUrwFonts() { return testsupport::FileExists(UrwAfm("NimbusSans-Regular")); }

// Skips the test when fonts-urw-base35 is missing; under CI=true it fails.
#define REQUIRE_URW_FONTS()                                                        \
    do {                                                                           \
        if (!::pdftest::HaveUrwFonts()) {                                          \
            if (::testsupport::InCi()) {                                           \
                GTEST_FAIL() << "fonts-urw-base35 is missing under CI";            \
            } else {                                                               \
                GTEST_SKIP() << "fonts-urw-base35 not installed";                  \
            }                                                                      \
        }                                                                          \
    } while (0)

// A definition whose bytes 32 to 126 all measure width, space included
// (glyphs named after their codes: "g32" ... "g126"), encoding scheme
// FontSpecific so that a font takes its widths by code. The caller owns it.
inline PdfType1FontDef* UniformFontDef(int width, int ascender = 0)
{
    std::string afm = "StartFontMetrics 4.1\nFontName Uniform\nEncodingScheme FontSpecific\nAscender " +
                      std::to_string(ascender) + "\nDescender -200\nStartCharMetrics 95\n";
    for (int code = 32; code <= 126; code++)
        afm += "C " + std::to_string(code) + " ; WX " + std::to_string(width) + " ; N " +
               (code == 32 ? std::string("space") : "g" + std::to_string(code)) + " ;\n";
    afm += "EndCharMetrics\nEndFontMetrics\n";
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("uniform.afm"), afm);
    PdfType1FontDef* def = new PdfType1FontDef();
    def->Load(dir.File("uniform.afm").c_str(), nullptr);
    return def;
}

}  // namespace pdftest

#endif
