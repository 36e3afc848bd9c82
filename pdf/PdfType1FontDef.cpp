// PdfType1FontDef: the definition's fields, its width lookups, and the two
// readers of outside files (AFM metrics and Type 1 font programs).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "PdfEncodings.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfStreams.h"
#include "PdfType1Font.h"

namespace {

// Longest word or glyph name token, and longest number token, in bytes.
const int kWordLimit = 127;
const int kNumberLimit = 11;
// fgets reads at most 1023 bytes a line into this buffer.
const int kLineSize = 1024;

// The font-file reader's window: 11 bytes carried over (the longest marker)
// and up to 1013 new ones.
const int kWindowSize = 1024;
const int kCarried = 11;
const int kStep = kWindowSize - kCarried;
// The trailer section holds the 512 zeros (and their line ends) that come
// before "cleartomark".
const int kTrailerBeforeMark = 520;

bool IsDelimiter(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char* CopyText(const char* text)
{
    char* copy = nullptr;
    SetOwnedText(copy, text);
    return copy;
}

// atoi's reading (sign and digits, a fraction cut off, 0 for no number),
// without its overflow: values beyond an int are held at its ends.
int ToInt(const char* text)
{
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool StartsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// A file that reads but is not what the reader expects: no call failed, so
// errno says nothing, and a code of 0 would read as "no error".
const int kFormatError = EIO;

// The code of a reader error after a read gave nothing: the C library's
// errno when the read failed, the format error when the file just ended.
int ReadErrorCode(std::FILE* file)
{
    return std::ferror(file) ? ErrnoOrEIO() : kFormatError;
}

}  // namespace

PdfType1FontDef::PdfType1FontDef() : metrics_(nullptr), metricCount_(0), metricCapacity_(0), fontFile_(nullptr)
{
    Reset();
}

PdfType1FontDef::PdfType1FontDef(const char* fontName)
    : metrics_(nullptr), metricCount_(0), metricCapacity_(0), fontFile_(nullptr)
{
    Reset();
    SetName(baseFont_, fontName);
    SetName(fontName_, fontName);
}

PdfType1FontDef::~PdfType1FontDef()
{
    Clear();
}

void PdfType1FontDef::Reset()
{
    std::memset(baseFont_, 0, sizeof baseFont_);
    std::memset(fontName_, 0, sizeof fontName_);
    metrics_ = nullptr;
    metricCount_ = 0;
    metricCapacity_ = 0;
    ResetAfmValues();
    stemV_ = 0;
    xHeight_ = 0;
    length1_ = 0;
    length2_ = 0;
    length3_ = 0;
    standardFont_ = false;
    fontFile_ = nullptr;
}

void PdfType1FontDef::ResetAfmValues()
{
    firstChar_ = 0;
    lastChar_ = 0;
    ascender_ = 0;
    descender_ = 0;
    flags_ = PDF_FONT_NONSYMBOLIC;
    fontBBox_ = PdfBox();
    italicAngle_ = 0;
    missingWidth_ = 0;
    stemH_ = 0;
    capHeight_ = 0;
    std::memset(charSet_, 0, sizeof charSet_);
    encodingScheme_ = 0;
    fontDescriptor_ = nullptr;
}

void PdfType1FontDef::FreeMetrics()
{
    for (int i = 0; i < metricCount_; i++)
        delete[] metrics_[i].name;
    delete[] metrics_;
    metrics_ = nullptr;
    metricCount_ = 0;
    metricCapacity_ = 0;
}

void PdfType1FontDef::Clear()
{
    FreeMetrics();
    delete fontFile_;
    fontFile_ = nullptr;
    Reset();
}

void PdfType1FontDef::SetName(char* buffer, const char* text)
{
    std::memset(buffer, 0, PDF_FONTDEF_NAME_SIZE);
    if (text != nullptr)
        std::memcpy(buffer, text, CutLength(text, PDF_FONTDEF_NAME_SIZE - 1));
}

const PdfCharMetric* PdfType1FontDef::GetCharMetric(int index) const
{
    if (index < 0 || index >= metricCount_)
        return nullptr;
    return &metrics_[index];
}

void PdfType1FontDef::AddMetric(int code, char* name, int width)
{
    std::unique_ptr<char[]> owned(name);
    if (metricCount_ == metricCapacity_) {
        // Grows with the lines read, so a count in the file decides nothing.
        int capacity = metricCapacity_ == 0 ? 64 : metricCapacity_ * 2;
        PdfCharMetric* grown = new PdfCharMetric[capacity];
        if (metricCount_ > 0)
            std::memcpy(grown, metrics_, sizeof(PdfCharMetric) * static_cast<size_t>(metricCount_));
        delete[] metrics_;
        metrics_ = grown;
        metricCapacity_ = capacity;
    }
    metrics_[metricCount_].code = code;
    metrics_[metricCount_].name = owned.release();
    metrics_[metricCount_].width = width;
    metricCount_++;
}

void PdfType1FontDef::SetCharMetrics(const PdfCharMetric* metrics)
{
    FreeMetrics();
    if (metrics == nullptr)
        return;
    // Metrics without a "space" have no missing width.
    missingWidth_ = 0;
    try {
        for (const PdfCharMetric* m = metrics; m->name != nullptr; m++) {
            AddMetric(m->code, CopyText(m->name), m->width);
            if (std::strcmp(m->name, "space") == 0)
                missingWidth_ = m->width;
        }
    } catch (...) {
        // A failed copy leaves the definition without metrics.
        FreeMetrics();
    }
}

PdfType1FontDef* PdfType1FontDef::Duplicate() const
{
    std::unique_ptr<PdfType1FontDef> copy;
    try {
        copy.reset(new PdfType1FontDef());
        std::memcpy(copy->baseFont_, baseFont_, sizeof baseFont_);
        for (int i = 0; i < metricCount_; i++)
            copy->AddMetric(metrics_[i].code, CopyText(metrics_[i].name), metrics_[i].width);
        copy->firstChar_ = firstChar_;
        copy->lastChar_ = lastChar_;
        copy->ascender_ = ascender_;
        copy->descender_ = descender_;
        copy->flags_ = flags_;
        std::memcpy(copy->fontName_, fontName_, sizeof fontName_);
        copy->fontBBox_ = fontBBox_;
        copy->italicAngle_ = italicAngle_;
        copy->stemV_ = stemV_;
        copy->missingWidth_ = missingWidth_;
        copy->stemH_ = stemH_;
        copy->xHeight_ = xHeight_;
        copy->capHeight_ = capHeight_;
        std::memcpy(copy->charSet_, charSet_, sizeof charSet_);
        copy->length1_ = length1_;
        copy->length2_ = length2_;
        copy->length3_ = length3_;
        copy->standardFont_ = standardFont_;
        copy->encodingScheme_ = encodingScheme_;
        if (fontFile_ != nullptr)
            copy->fontFile_ = fontFile_->Duplicate();
    } catch (...) {
        throw PdfException(ErrnoOrEIO(), "ERROR: cannot duplicate font.");
    }
    return copy.release();
}

int PdfType1FontDef::GetGlyphWidth(const char* name) const
{
    if (metricCount_ == 0)
        return 0;
    if (name == nullptr || std::strcmp(name, ".notdef") == 0)
        return missingWidth_;
    for (int i = 0; i < metricCount_; i++) {
        if (std::strcmp(metrics_[i].name, name) == 0)
            return metrics_[i].width;
    }
    return missingWidth_;
}

int PdfType1FontDef::GetCodeWidth(int code) const
{
    int byte = code & 0xFF;
    for (int i = 0; i < metricCount_; i++) {
        if (metrics_[i].code == byte)
            return metrics_[i].width;
    }
    return missingWidth_;
}

// ---- AFM reader ----

const char* PdfType1FontDef::GetToken(const char* source, char* dest, int limit)
{
    if (dest == nullptr)
        return nullptr;
    dest[0] = '\0';
    if (source == nullptr || limit <= 0)
        return nullptr;
    const char* p = source;
    while (*p != '\0' && IsDelimiter(static_cast<unsigned char>(*p)))
        p++;
    int n = 0;
    while (*p != '\0' && !IsDelimiter(static_cast<unsigned char>(*p))) {
        // Bytes past the limit are passed over, so the next token is the
        // next field of the line and not the rest of this one.
        if (n < limit)
            dest[n++] = *p;
        p++;
    }
    dest[n] = '\0';
    return *p == '\0' ? nullptr : p;
}

const char* PdfType1FontDef::GetIntToken(const char* source, int* out)
{
    char token[kNumberLimit + 1];
    const char* next = GetToken(source, token, kNumberLimit);
    if (out != nullptr)
        *out = ToInt(token);
    return next;
}

void PdfType1FontDef::LoadAfm(const char* path)
{
    // A reload starts the metrics and header values afresh.
    FreeMetrics();
    ResetAfmValues();
    firstChar_ = 255;
    lastChar_ = 0;
    errno = 0;
    FileHandle file(std::fopen(path, "rb"));
    if (!file)
        throw PdfException(ErrnoOrEIO(), "ERROR: file [%s] open failed", path);

    char line[kLineSize];
    if (std::fgets(line, sizeof line, file.get()) == nullptr)
        throw PdfException(ReadErrorCode(file.get()), "ERROR: file [%s] read failed", path);
    if (!StartsWith(line, "StartFontMetrics"))
        throw PdfException(kFormatError, "ERROR: file [%s] is not afm file.", path);

    char key[kWordLimit + 1];
    char word[kWordLimit + 1];
    for (;;) {
        if (std::fgets(line, sizeof line, file.get()) == nullptr)
            throw PdfException(ReadErrorCode(file.get()), "ERROR: file [%s] cannot parse AFM file.", path);
        const char* rest = GetToken(line, key, kWordLimit);
        if (std::strcmp(key, "FontName") == 0) {
            GetToken(rest, word, kWordLimit);
            SetName(fontName_, word);
            SetName(baseFont_, word);
        } else if (std::strcmp(key, "Weight") == 0) {
            GetToken(rest, word, kWordLimit);
            if (std::strcmp(word, "Bold") == 0)
                flags_ |= PDF_FONT_FORCE_BOLD;
        } else if (std::strcmp(key, "IsFixedPitch") == 0) {
            GetToken(rest, word, kWordLimit);
            if (std::strcmp(word, "true") == 0)
                flags_ |= PDF_FONT_FIXED_PITCH;
        } else if (std::strcmp(key, "ItalicAngle") == 0) {
            GetIntToken(rest, &italicAngle_);
            if (italicAngle_ != 0)
                flags_ |= PDF_FONT_ITALIC;
        } else if (std::strcmp(key, "CharacterSet") == 0) {
            GetToken(rest, word, kWordLimit);
            SetName(charSet_, word);
        } else if (std::strcmp(key, "FontBBox") == 0) {
            rest = GetIntToken(rest, &fontBBox_.left);
            rest = GetIntToken(rest, &fontBBox_.bottom);
            rest = GetIntToken(rest, &fontBBox_.right);
            GetIntToken(rest, &fontBBox_.top);
        } else if (std::strcmp(key, "EncodingScheme") == 0) {
            GetToken(rest, word, kWordLimit);
            encodingScheme_ = PdfEncodingNameToId(word);
        } else if (std::strcmp(key, "CapHeight") == 0) {
            GetIntToken(rest, &capHeight_);
        } else if (std::strcmp(key, "Ascender") == 0) {
            GetIntToken(rest, &ascender_);
        } else if (std::strcmp(key, "Descender") == 0) {
            GetIntToken(rest, &descender_);
        } else if (std::strcmp(key, "STDHW") == 0 || std::strcmp(key, "STDHV") == 0) {
            GetIntToken(rest, &stemH_);
        } else if (std::strcmp(key, "StartCharMetrics") == 0) {
            TakeAscentFromBBox();
            int count = 0;
            GetIntToken(rest, &count);
            ReadCharMetrics(file.get(), path, count);
            return;
        }
    }
}

void PdfType1FontDef::TakeAscentFromBBox()
{
    // Some metrics (the URW fonts among them) say 0 for both; the layout would
    // then put the first baseline on a box's top edge and the glyphs above it.
    if (ascender_ == 0 && descender_ == 0) {
        ascender_ = fontBBox_.top;
        descender_ = fontBBox_.bottom;
    }
}

void PdfType1FontDef::ReadCharMetrics(std::FILE* file, const char* path, int count)
{
    char line[kLineSize];
    char word[kWordLimit + 1];
    char probe[kWordLimit + 1];
    while (metricCount_ < count) {
        bool read = std::fgets(line, sizeof line, file) != nullptr;
        if (read)
            GetToken(line, probe, kWordLimit);
        if (!read || probe[0] == '\0')
            throw PdfException(read ? kFormatError : ReadErrorCode(file),
                               "ERROR: reading CharMetrics from AFM file[%s].", path);
        if (StartsWith(line, "EndCharMetrics"))
            return;
        if (line[0] != 'C')
            throw PdfException(kFormatError, "ERROR: invalid AFM file format[%s].", path);

        // C code ; WX width ; N name ...
        int code = 0;
        int width = 0;
        const char* p = GetToken(line, word, kWordLimit);
        p = GetIntToken(p, &code);
        p = GetToken(p, word, kWordLimit);
        p = GetToken(p, word, kWordLimit);
        p = GetIntToken(p, &width);
        p = GetToken(p, word, kWordLimit);
        p = GetToken(p, word, kWordLimit);
        GetToken(p, word, kWordLimit);

        // A code that is no byte cannot be shown: the glyph counts as unencoded.
        if (code < -1 || code > 255)
            code = -1;
        AddMetric(code, CopyText(word), width);
        if (code > 0 && code < firstChar_)
            firstChar_ = code;
        if (code > lastChar_)
            lastChar_ = code;
        if (std::strcmp(word, "space") == 0)
            missingWidth_ = width;
    }
}

// ---- font-file reader ----

int PdfType1FontDef::FindBytes(const char* pattern, const unsigned char* bytes, int length)
{
    size_t n = std::strlen(pattern);
    for (int i = 0; i < length; i++) {
        if (std::memcmp(bytes + i, pattern, n) == 0)
            return i;
    }
    return -1;
}

void PdfType1FontDef::LoadFontFile(const char* path)
{
    errno = 0;
    FileHandle file(std::fopen(path, "rb"));
    if (!file)
        throw PdfException(ErrnoOrEIO(), "ERROR: file open failed[%s]", path);

    // A reload replaces the program: its bytes, its lengths and the
    // descriptor that embedded it.
    delete fontFile_;
    fontFile_ = nullptr;
    length1_ = 0;
    length2_ = 0;
    length3_ = 0;
    fontDescriptor_ = nullptr;
    fontFile_ = new PdfMemStream(1024);
    unsigned char window[kWindowSize];
    // The first read fills only the carried part; every later one adds up to
    // kStep bytes behind the bytes carried over from the pass before.
    int carried = static_cast<int>(std::fread(window, 1, kCarried, file.get()));
    bool foundEexec = false;
    bool foundMark = false;
    for (;;) {
        int n = 0;
        if (carried == kCarried)
            n = static_cast<int>(std::fread(window + carried, 1, kStep, file.get()));
        if (std::ferror(file.get()))
            throw PdfException(ErrnoOrEIO(), "ERROR: file read failed[%s]", path);
        int have = carried + n;
        int stored = fontFile_->GetSize();
        bool last = n < kStep;

        // Offsets searched in this pass: those with the longest marker's
        // bytes behind them, and at the end every offset a marker still fits.
        auto searchable = [&](const char* marker, int from) {
            int end = last ? have - static_cast<int>(std::strlen(marker)) + 1 : n;
            return from < end ? FindBytes(marker, window + from, end - from) : -1;
        };
        if (!foundEexec) {
            int p = searchable("eexec", 0);
            if (p >= 0) {
                foundEexec = true;
                length1_ = stored + p + 6;
            }
        }
        if (foundEexec && !foundMark) {
            // Only past the clear-text section.
            int from = length1_ - stored > 0 ? length1_ - stored : 0;
            int p = searchable("cleartomark", from);
            if (p >= 0) {
                foundMark = true;
                int length2 = stored + from + p - length1_ - kTrailerBeforeMark;
                length2_ = length2 > 0 ? length2 : 0;
            }
        }

        if (last) {
            fontFile_->Write(window, have);
            int size = fontFile_->GetSize();
            if (length1_ > size)
                length1_ = size;
            length3_ = size - length2_ - length1_;
            return;
        }
        fontFile_->Write(window, n);
        std::memmove(window, window + n, kCarried);
        carried = kCarried;
    }
}

void PdfType1FontDef::Load(const char* afmPath, const char* fontFilePath)
{
    Clear();
    LoadAfm(afmPath);
    if (fontFilePath != nullptr)
        LoadFontFile(fontFilePath);
}
