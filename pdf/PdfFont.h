// PdfFont: the abstract base of every font dictionary; it keeps the name the
// font is registered under and the width operations the text operators use.
// PdfFontMgr: a document's register of fonts by name; it lists the fonts, the
// cross-reference table owns them.
#ifndef PDF_FONT_H
#define PDF_FONT_H

#include <memory>
#include <vector>

#include "PdfContainers.h"
#include "PdfTypes.h"

struct PdfRegisterRenamings;
template <class Item>
class PdfNameIndex;

class PdfFont : public PdfStream {
public:
    explicit PdfFont(PdfXref* xref);
    ~PdfFont() override;

    virtual PdfTextWidth TextWidth(const char* text);
    virtual PdfTextWidth CharWidths(const char* text, int* widths);
    virtual int MeasureText(const char* text, double width, double fontSize, double charSpace, double wordSpace,
                            double* realWidth);
    virtual int GetWritingMode() const { return writingMode_; }
    virtual int GetAscent() = 0;
    virtual int GetDescent() = 0;

    const char* GetName() const { return name_; }
    void SetWritingMode(int mode) { writingMode_ = mode; }

protected:
    // Sets the registration name (copied); the registers that list the font find it under
    // the new name from then on.
    void SetName(const char* name);

private:
    friend class PdfFontMgr;

    char* name_;
    int writingMode_;
    // The renaming counts of the registers that list this font (none until registered),
    // shared with them, so that a register or its fonts may be freed first.
    std::vector<std::shared_ptr<PdfRegisterRenamings>> registers_;
};

class PdfFontMgr {
public:
    // The table is the document's: the register lists only fonts that are its objects.
    explicit PdfFontMgr(PdfXref* xref);
    ~PdfFontMgr();
    PdfFontMgr(const PdfFontMgr&) = delete;
    PdfFontMgr& operator=(const PdfFontMgr&) = delete;

    // Lists an indirect, named font of the register's table not yet listed; returns its index.
    // A font of another table is refused (-5) and nothing changes.
    int RegisterFont(PdfFont* font);
    // The first font in order of registration whose name is now exactly this one; NULL when none.
    PdfFont* FindFont(const char* name) const;
    PdfFont* GetFont(int index) const;
    int GetCount() const;

private:
    PdfXref* xref_;
    PdfTypedList<PdfFont> fonts_;
    // Name to the first font listed under it, so that a lookup does not compare every name,
    // with the count of renamings of the fonts listed here; made on first use.
    mutable std::unique_ptr<PdfNameIndex<PdfFont>> names_;
};

#endif
