// Small Type 1 font files of our own making, for the font readers' seeds and targets: AFM
// metrics with the header keys, metrics lines and kerning the reader meets, and font programs
// with a clear-text part, an "eexec" section and a trailer of zeros before "cleartomark", in
// the text (hex), binary and segmented forms. The programs are not real outlines: only the
// sections matter to the reader.
#ifndef KESTIN_FUZZ_FONTSAMPLES_H
#define KESTIN_FUZZ_FONTSAMPLES_H

#include <cstdint>
#include <string>

namespace fontsamples {

// Header keys the reader knows (and a few it passes over), six metrics lines (an unencoded
// glyph among them) and kerning after the metrics.
inline std::string Afm(const std::string& lineEnd = "\n")
{
    const char* const lines[] = {
        "StartFontMetrics 4.1",
        "Comment Made for the fuzz corpus",
        "FontName KestinFuzzSans-Bold",
        "FullName Kestin Fuzz Sans Bold",
        "Weight Bold",
        "ItalicAngle -12.5",
        "IsFixedPitch false",
        "CharacterSet ExtendedRoman",
        "FontBBox -50 -210 1000 900",
        "EncodingScheme AdobeStandardEncoding",
        "CapHeight 700",
        "XHeight 500",
        "Ascender 720",
        "Descender -210",
        "STDHW 52",
        "StdVW 80",
        "StartCharMetrics 6",
        "C 32 ; WX 250 ; N space ; B 0 0 0 0 ;",
        "C 65 ; WX 667 ; N A ; B 10 0 657 700 ;",
        "C 66 ; WX 600 ; N B ; B 40 0 560 700 ;",
        "C 97 ; WX 500 ; N a ; B 30 -10 470 510 ;",
        "C -1 ; WX 556 ; N Euro ; B 0 0 500 700 ;",
        "C 255 ; WX 500 ; N ydieresis ; B 0 -210 480 700 ;",
        "EndCharMetrics",
        "StartKernData",
        "StartKernPairs 2",
        "KPX A a -30",
        "KPX B A -15",
        "EndKernPairs",
        "EndKernData",
        "EndFontMetrics",
    };
    std::string afm;
    for (const char* line : lines)
        afm += std::string(line) + lineEnd;
    return afm;
}

// The forms a font program comes in.
enum class Form { Hex, Binary, Segmented };

// A font program: the clear text up to "eexec", then secret bytes of the given length (as hex
// lines in the text form), then 512 zeros and "cleartomark".
inline std::string Program(Form form, int secretBytes = 300)
{
    const std::string clear =
        "%!PS-AdobeFont-1.0: KestinFuzzSans-Bold 001.000\n"
        "11 dict begin\n"
        "/FontName /KestinFuzzSans-Bold def\n"
        "/FontType 1 def\n"
        "/PaintType 0 def\n"
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
        "/FontBBox {-50 -210 1000 900} readonly def\n"
        "/Encoding StandardEncoding def\n"
        "currentdict end\n"
        "currentfile eexec\n";
    std::string secret;
    uint32_t state = 4330;
    for (int i = 0; i < secretBytes; i++) {
        state = state * 1103515245u + 12345u;
        secret += char(state >> 24);
    }
    if (form == Form::Hex) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < secret.size(); i++) {
            hex += digits[(unsigned char)secret[i] >> 4];
            hex += digits[(unsigned char)secret[i] & 15];
            if (i % 32 == 31)
                hex += '\n';
        }
        secret = hex + "\n";
    }
    std::string trailer;
    for (int line = 0; line < 8; line++)
        trailer += std::string(64, '0') + "\n";
    trailer += "cleartomark\n";
    if (form != Form::Segmented)
        return clear + secret + trailer;

    // Each part behind a segment header: 128, the kind (1 text, 2 binary), its length (4 bytes,
    // least significant first); 128 3 ends the file.
    auto segment = [](int kind, const std::string& bytes) {
        std::string header = {char(128), char(kind)};
        for (int i = 0; i < 4; i++)
            header += char((bytes.size() >> (8 * i)) & 0xFF);
        return header + bytes;
    };
    return segment(1, clear) + segment(2, secret) + segment(1, trailer) + std::string{char(128), char(3)};
}

}  // namespace fontsamples

#endif  // KESTIN_FUZZ_FONTSAMPLES_H
