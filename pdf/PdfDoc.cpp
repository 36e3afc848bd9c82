#include "PdfDoc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PdfAutoPtr.h"
#include "PdfCMap.h"
#include "PdfCatalog.h"
#include "PdfEncodings.h"
#include "PdfEncrypt.h"
#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfFont.h"
#include "PdfInfo.h"
#include "PdfPages.h"
#include "PdfSaveTarget.h"
#include "PdfStreams.h"
#include "PdfType0Font.h"
#include "PdfType1Font.h"
#include "PdfXObject.h"
#include "PdfXref.h"

namespace {

const char kProducer[] = "Orvane 1.2.0";

void CheckOpenToSave(bool open)
{
    if (!open)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::WriteToStream no document to save.");
}

}  // namespace

// ---- PdfHeader ----

PdfOutputStream& PdfHeader::WriteToStream(PdfOutputStream& out)
{
    static const unsigned char header[16] = {'%', 'P', 'D', 'F', '-', '1', '.', '2', '\n',
                                             '%', 0xB7, 0xBE, 0xAD, 0xAA, '\r', '\n'};
    out.Write(header, sizeof header);
    return out;
}

// ---- PdfTrailer ----

PdfTrailer::PdfTrailer(PdfXref* xref)
    : dictionary_(new PdfDictionary(xref)), encrypt_(nullptr), xrefOffset_(0), xref_(xref)
{
    std::memset(id1_, 0, sizeof id1_);
    std::memset(id2_, 0, sizeof id2_);
}

PdfTrailer::~PdfTrailer()
{
    delete dictionary_;
}

void PdfTrailer::SetSize(int count)
{
    dictionary_->AddElement("Size", new PdfNumber(count));
}

void PdfTrailer::SetRoot(PdfDictionary* catalog)
{
    dictionary_->AddElement("Root", catalog);
}

void PdfTrailer::SetInfo(PdfDictionary* info)
{
    dictionary_->AddElement("Info", info);
}

void PdfTrailer::SetEncrypt(PdfEncrypt* encrypt)
{
    dictionary_->AddElement("Encrypt", encrypt);
    SetID(encrypt->GetFileId());
    encrypt_ = encrypt;
}

void PdfTrailer::SetID(const unsigned char id[16])
{
    std::memcpy(id1_, id, sizeof id1_);
    std::memcpy(id2_, id, sizeof id2_);
    PdfArray* ids = new PdfArray(xref_);
    dictionary_->AddElement("ID", ids);
    PdfBinary* first = new PdfBinary();
    first->SetValue(id1_, sizeof id1_, true);
    ids->Add(first);
    PdfBinary* second = new PdfBinary();
    second->SetValue(id2_, sizeof id2_, true);
    ids->Add(second);
}

void PdfTrailer::WriteToStream(PdfOutputStream& out)
{
    out << "trailer\r\n";
    dictionary_->WriteToStream(&out, nullptr);
    out << "\r\nstartxref\r\n" << static_cast<unsigned int>(xrefOffset_) << "\r\n%%EOF\r\n";
}

// ---- PdfDoc ----

PdfDoc::PdfDoc()
    : xref_(nullptr), header_(nullptr), trailer_(nullptr), catalog_(nullptr), info_(nullptr), fontMgr_(nullptr),
      xobjectMgr_(nullptr), autoPtrMgr_(nullptr), rootPages_(nullptr), currentPages_(nullptr),
      currentPage_(nullptr), open_(false)
{
}

PdfDoc::~PdfDoc()
{
    FreeDocument(true);
}

void PdfDoc::FreeDocument(bool all)
{
    open_ = false;
    // The table goes first: the fonts it frees refer to definitions that the
    // auxiliary register frees after them.
    delete xref_;
    delete header_;
    delete trailer_;
    delete xobjectMgr_;
    delete fontMgr_;
    xref_ = nullptr;
    header_ = nullptr;
    trailer_ = nullptr;
    xobjectMgr_ = nullptr;
    fontMgr_ = nullptr;
    catalog_ = nullptr;
    info_ = nullptr;
    rootPages_ = nullptr;
    currentPages_ = nullptr;
    currentPage_ = nullptr;
    if (all) {
        delete autoPtrMgr_;
        autoPtrMgr_ = nullptr;
    } else if (autoPtrMgr_ != nullptr) {
        // The kept definitions must not hand the next document a descriptor
        // that went with this one.
        for (int i = 0; i < autoPtrMgr_->GetCount(); i++) {
            PdfType1FontDef* def = dynamic_cast<PdfType1FontDef*>(autoPtrMgr_->GetObject(i));
            if (def != nullptr)
                def->SetFontDescriptor(nullptr);
        }
    }
}

void PdfDoc::CreateDocument()
{
    FreeDocument(false);
    xref_ = new PdfXref(this);
    header_ = new PdfHeader();
    trailer_ = new PdfTrailer(xref_);
    xobjectMgr_ = new PdfXObjectMgr(xref_);
    fontMgr_ = new PdfFontMgr(xref_);

    // From Init on the table owns the node, also when Init fails.
    PdfCatalog* catalog = new PdfCatalog(xref_);
    catalog->Init();
    catalog_ = catalog;

    PdfPages* root = new PdfPages(xref_, fontMgr_, xobjectMgr_);
    root->Init();
    rootPages_ = root;

    catalog_->AddElement("Pages", rootPages_);
    trailer_->SetRoot(catalog_);
    currentPages_ = rootPages_;
    currentPage_ = nullptr;

    MakeInfo()->SetProducer(kProducer);
    open_ = true;
}

void PdfDoc::WriteToStream(PdfOutputStream& out)
{
    CheckOpenToSave(open_);
    // The identifier of this save enters the key, so the trailer's "ID" is
    // set again from it; the engine lives for this save only.
    std::unique_ptr<PdfEncryptor> encryptor;
    PdfEncrypt* encrypt = GetEncrypt();
    if (encrypt != nullptr) {
        encrypt->Prepare();
        trailer_->SetEncrypt(encrypt);
        encryptor.reset(new PdfEncryptor(encrypt->GetKey()));
    }
    header_->WriteToStream(out);
    xref_->WriteToStream(out, encryptor.get());
    trailer_->SetXrefOffset(static_cast<uint32_t>(xref_->GetOffset()));
    trailer_->SetSize(xref_->GetCount());
    trailer_->WriteToStream(out);
}

void PdfDoc::WriteToFile(const char* path)
{
    // Refused before any file is made.
    CheckOpenToSave(open_);
    // Opened as "wb" would open it, and changed only once the whole document
    // is written: a failed save leaves the path as it was.
    PdfSaveTarget target(path);
    WriteToStream(target.Stream());
    target.Commit();
}

PdfPage* PdfDoc::AddPage()
{
    if (!open_ || currentPages_ == nullptr)
        return nullptr;
    return currentPages_->AddPage(-1);
}

void PdfDoc::AddXObject(PdfXObject* xobject, const char* name)
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::AddXObject no document is open.");
    if (xobject == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::AddXObject --xobject is NULL.");
    if (xobject->GetXref() != xref_)
        throw PdfException(PDF_ERR_INVALID,
                           "PdfDoc::AddXObject:: cannot add xobject. this object is owned by other PdfDoc object.");
    char made[25];
    if (name == nullptr) {
        std::snprintf(made, sizeof made, "%s%" PRIXPTR, "XOBJ", reinterpret_cast<uintptr_t>(xobject));
        name = made;
    }
    xobjectMgr_->RegisterXObject(xobject, name);
}

int PdfDoc::AddType1Font(PdfType1FontDef* def, const char* name, PdfEncodingDef* encoding)
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::AddType1Font no document is open.");
    if (def == nullptr)
        throw PdfException(PDF_ERR_INVALID, "PdfDoc::AddType1Font fontdef is null.");
    if (name == nullptr)
        name = def->GetFontName();
    // The register's refusal comes before anything is built, so no font
    // object is left behind unlisted.
    if (fontMgr_->FindFont(name) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[%s]", name);

    RegisterAutoPtrObject(def);
    if (encoding != nullptr) {
        RegisterAutoPtrObject(encoding);
    } else {
        std::unique_ptr<PdfEncodingDef> made;
        switch (def->GetEncodingScheme()) {
        case PDF_ENCODING_STANDARD:
            made.reset(new PdfStandardEncoding());
            break;
        case PDF_ENCODING_MAC_ROMAN:
            made.reset(new PdfMacRomanEncoding());
            break;
        case PDF_ENCODING_WIN_ANSI:
        case PDF_ENCODING_NONE:
            made.reset(new PdfWinAnsiEncoding());
            break;
        default:  // font-specific: the font keeps its own codes
            break;
        }
        if (made) {
            encoding = made.release();
            RegisterAutoPtrObject(encoding);  // deletes it when it cannot list it
        }
    }

    PdfType1Font* font = new PdfType1Font(xref_);
    xref_->AddObject(font);  // the table owns the font from here on
    font->SetAttributes(name, def, encoding);
    font->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    return fontMgr_->RegisterFont(font);
}

int PdfDoc::AddType0Font(PdfCIDFontDef* def, const char* name, PdfCMap* cmap)
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::AddType0Font no document is open.");
    if (def == nullptr)
        throw PdfException(PDF_ERR_INVALID, "PdfDoc::AddType0Font fontdef is null.");
    if (cmap == nullptr)
        throw PdfException(PDF_ERR_INVALID, "PdfDoc::AddType0Font cmap is null.");
    // Readers need the CMap's name as the encoding and the CIDSystemInfo of
    // the descendant to pick the glyphs; without them the text is lost.
    const char* cmapName = cmap->GetCMapName();
    if (cmapName == nullptr || cmapName[0] == '\0')
        throw PdfException(PDF_ERR_INVALID, "PdfDoc::AddType0Font cmap has no name.");
    if (cmap->GetRegistry() == nullptr || cmap->GetOrdering() == nullptr)
        throw PdfException(PDF_ERR_INVALID, "PdfDoc::AddType0Font cmap[%s] has no Registry or Ordering.", cmapName);
    // The register's refusals come before anything is built, so no font
    // object is left behind unlisted.
    if (name == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: invalid font --name is null.");
    if (fontMgr_->FindFont(name) != nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfFontMgr::RegisterFont: duplicate font registration[%s]", name);

    RegisterAutoPtrObject(def);
    RegisterAutoPtrObject(cmap);  // nothing when the document holds it already

    PdfType0Font* font = new PdfType0Font(xref_);
    xref_->AddObject(font);  // the table owns each object from here on
    PdfCIDType2Font* descendant = new PdfCIDType2Font(xref_);
    xref_->AddObject(descendant);
    descendant->SetAttributes(def);
    font->SetAttributes(name, descendant, cmap);
    cmap->AddCIDSystemInfo(descendant);
    return fontMgr_->RegisterFont(font);
}

PdfInfo* PdfDoc::GetInfo()
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::GetInfo no document is open.");
    return MakeInfo();
}

PdfInfo* PdfDoc::MakeInfo()
{
    if (info_ == nullptr) {
        PdfInfo* info = new PdfInfo(xref_);
        info->Init();
        info_ = info;
        trailer_->SetInfo(info_);
    }
    return info_;
}

void PdfDoc::SetPassword(const char* ownerPassword, const char* userPassword)
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::SetPassword no document is open.");
    PdfEncrypt* encrypt = GetEncrypt();
    if (encrypt != nullptr) {
        encrypt->SetPassword(ownerPassword, userPassword);
        return;
    }
    // Checked before the document takes it: refused passwords leave the
    // document unencrypted.
    std::unique_ptr<PdfEncrypt> made(new PdfEncrypt(xref_, info_));
    made->SetPassword(ownerPassword, userPassword);
    AttachEncrypt(made.release());
}

void PdfDoc::SetPermission(int flags)
{
    if (!open_)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfDoc::SetPermission no document is open.");
    PdfEncrypt* encrypt = GetEncrypt();
    if (encrypt == nullptr)
        encrypt = AttachEncrypt(new PdfEncrypt(xref_, info_));
    encrypt->SetPermission(flags);
}

PdfEncrypt* PdfDoc::GetEncrypt() const
{
    return trailer_ != nullptr ? trailer_->GetEncrypt() : nullptr;
}

PdfEncrypt* PdfDoc::AttachEncrypt(PdfEncrypt* encrypt)
{
    encrypt->Init();  // the table owns it from here, also when Init fails
    trailer_->SetEncrypt(encrypt);
    return encrypt;
}

void PdfDoc::RegisterAutoPtrObject(PdfAutoPtrObject* object)
{
    if (autoPtrMgr_ == nullptr)
        autoPtrMgr_ = new PdfAutoPtrMgr();
    autoPtrMgr_->RegisterObject(object);
}
