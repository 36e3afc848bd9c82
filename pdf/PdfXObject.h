// XObjects: PdfXObject, a stream a page draws by name, and PdfImage, the
// image XObject with its dictionary values. PdfXObjectMgr is a document's
// register of XObjects by name: it lists them, the document's cross-reference
// table owns them from the moment RegisterXObject is called.
#ifndef PDF_XOBJECT_H
#define PDF_XOBJECT_H

#include <memory>
#include <vector>

#include "PdfContainers.h"

class PdfDoc;
class PdfXref;
struct PdfRegisterRenamings;
template <class Item>
class PdfNameIndex;

// The colour space of an image; codes 0 to 10 have a name (PdfColorSpaceToName).
enum PdfColorSpace {
    PDF_COLOR_SPACE_DEVICE_GRAY = 0,
    PDF_COLOR_SPACE_DEVICE_RGB = 1,
    PDF_COLOR_SPACE_DEVICE_CMYK = 2,
    PDF_COLOR_SPACE_CAL_GRAY = 3,
    PDF_COLOR_SPACE_CAL_RGB = 4,
    PDF_COLOR_SPACE_LAB = 5,
    PDF_COLOR_SPACE_ICC_BASED = 6,
    PDF_COLOR_SPACE_SEPARATION = 7,
    PDF_COLOR_SPACE_DEVICE_N = 8,
    // The loading class sets a whole "ColorSpace" array; no name is written.
    PDF_COLOR_SPACE_INDEXED = 9,
    PDF_COLOR_SPACE_PATTERN = 10,
    PDF_COLOR_SPACE_NOT_SET = 11,
};

// "DeviceGray" ... "Pattern" for the codes 0 to 10; NULL for any other code.
const char* PdfColorSpaceToName(int code);

class PdfXObject : public PdfStream {
public:
    // A stream on the document's table with "Type" /XObject and no name.
    explicit PdfXObject(PdfDoc* doc);
    ~PdfXObject() override;

    // Keeps at most the first 127 bytes (NULL empties the name).
    void SetName(const char* name);
    // The name it was registered under; "" until registered.
    const char* GetName() const { return name_; }
    // Whether the XObject may be registered (an image: whether it is loaded).
    virtual bool IsValid() const = 0;

private:
    friend class PdfXObjectMgr;
    // Stores the name without telling the registers: the registering one indexes it itself.
    void StoreName(const char* name);

    char name_[PDF_NAME_MAX + 1];
    // The renaming counts of the registers that list this XObject (none until registered),
    // shared with them, so that a register or its XObjects may be freed first.
    std::vector<std::shared_ptr<PdfRegisterRenamings>> registers_;
};

class PdfImage : public PdfXObject {
public:
    // "Subtype" /Image, size 0, colour space not set.
    explicit PdfImage(PdfDoc* doc);
    ~PdfImage() override;

    // Sets Width, Height, BitsPerComponent and (for a named colour space)
    // ColorSpace from the current values, then writes the stream.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    PdfColorSpace GetColorSpace() const { return colorSpace_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBitsPerComponent() const { return bitsPerComponent_; }

protected:
    // Empties the data buffer and the sample sizes, as before any load.
    void ClearImage();

    int width_;
    int height_;
    int bitsPerComponent_;
    PdfColorSpace colorSpace_;
};

class PdfXObjectMgr {
public:
    explicit PdfXObjectMgr(PdfXref* xref);
    // Frees the list only; the table owns the XObjects.
    ~PdfXObjectMgr();
    PdfXObjectMgr(const PdfXObjectMgr&) = delete;
    PdfXObjectMgr& operator=(const PdfXObjectMgr&) = delete;

    // Numbers the XObject in the table, which owns it from this call on, also
    // when the call fails. Then refuses (-5) an XObject registered before, one
    // that is not valid, an empty name and a name in use (compared as stored,
    // cut to 127 bytes); otherwise gives it an indirect Length, lists it and
    // names it.
    void RegisterXObject(PdfXObject* xobject, const char* name);
    // The first XObject registered under exactly this name; NULL when none.
    PdfXObject* FindXObject(const char* name) const;
    // The XObject at the index in order of registration; NULL out of range.
    PdfXObject* GetItem(int index) const;
    int GetCount() const;

private:
    PdfTypedList<PdfXObject> list_;
    PdfXref* xref_;
    // Name to the first XObject listed under it, so that a lookup does not compare every
    // name, with the count of renamings of the XObjects listed here; made on first use.
    mutable std::unique_ptr<PdfNameIndex<PdfXObject>> names_;
};

#endif
