// PdfDoc: one PDF document built in memory and written as a PDF 1.2 file.
// The document owns its cross-reference table (which owns every indirect
// object), header, trailer, font and XObject registers and the register of
// auxiliary objects; deleting the document frees all of them.
#ifndef PDF_DOC_H
#define PDF_DOC_H

#include <cstdint>

class PdfAutoPtrMgr;
class PdfAutoPtrObject;
class PdfCatalog;
class PdfCIDFontDef;
class PdfCMap;
class PdfDictionary;
class PdfEncodingDef;
class PdfEncrypt;
class PdfFontMgr;
class PdfInfo;
class PdfOutputStream;
class PdfPage;
class PdfPages;
class PdfType1FontDef;
class PdfXObject;
class PdfXObjectMgr;
class PdfXref;

// The file header: "%PDF-1.2", LF, a binary comment line.
class PdfHeader {
public:
    PdfOutputStream& WriteToStream(PdfOutputStream& out);
};

// The trailer dictionary and the cross-reference pointer after it.
class PdfTrailer {
public:
    explicit PdfTrailer(PdfXref* xref);
    ~PdfTrailer();
    PdfTrailer(const PdfTrailer&) = delete;
    PdfTrailer& operator=(const PdfTrailer&) = delete;

    void SetXrefOffset(uint32_t offset) { xrefOffset_ = offset; }
    void SetSize(int count);
    void SetRoot(PdfDictionary* catalog);
    void SetInfo(PdfDictionary* info);
    // Sets "Encrypt", then "ID" from the dictionary's file identifier, and
    // records the dictionary (owned by the table).
    void SetEncrypt(PdfEncrypt* encrypt);
    PdfEncrypt* GetEncrypt() const { return encrypt_; }
    void SetID(const unsigned char id[16]);
    PdfDictionary* GetDictionary() const { return dictionary_; }
    // "trailer", the dictionary (never enciphered), "startxref", "%%EOF".
    void WriteToStream(PdfOutputStream& out);

private:
    PdfDictionary* dictionary_;
    PdfEncrypt* encrypt_;
    uint32_t xrefOffset_;
    PdfXref* xref_;
    unsigned char id1_[16];
    unsigned char id2_[16];
};

class PdfDoc {
public:
    PdfDoc();
    ~PdfDoc();
    PdfDoc(const PdfDoc&) = delete;
    PdfDoc& operator=(const PdfDoc&) = delete;

    // Starts a new, empty, open document: catalog 1, root page tree 2,
    // information dictionary 3 with the producer. An open document is freed
    // first; the auxiliary register is kept.
    void CreateDocument();
    // Frees the document's objects; the auxiliary register too when all is set.
    void FreeDocument(bool all);
    bool IsOpen() const { return open_; }

    // Writes the whole file; -5 when no document is open. An encrypted
    // document gets a new file identifier and key at every save.
    void WriteToStream(PdfOutputStream& out);
    // Writes the whole file to the 8-bit path. The path is opened as a "wb"
    // open opens it (a link followed where the system allows it) but not
    // emptied: where that open is refused, -3 with its errno and nothing
    // changes. No byte of a plain file changes before the whole document is
    // written: a new file beside it ("<name>.XXXXXX", owner-only until then)
    // takes the owner, group, access list, extended attributes and, last, the
    // mode bits the file has then and is renamed over it ("trusted.*"
    // attributes, which a saver other than root cannot list, are lost when
    // such a saver replaces the file); where that cannot be done (several
    // names, a link, a folder or owner that forbids it, a mount point, an
    // attribute or flag the new file lacks) the document goes to a temporary file first
    // and is copied over the file once its space is reserved. No space or
    // inode for the new file is a failed save (-3, ENOSPC or EDQUOT). On any
    // error the path keeps what it held (its old bytes, or no file), but for
    // one case: an I/O error during that copy over the file (or a full disk,
    // on a copy-on-write file system, or over holes in a file where space
    // cannot be reserved) leaves part of the document in it; a failed first
    // save removes the file it made from the folder it made it in, never
    // another. A save killed half way leaves the new file beside it,
    // owner-only (killed after it took the file's mode bits, just before the
    // rename: with the file's owner, mode bits and attributes), and, where
    // the path named no file, an empty file there; one killed while it copies
    // the document over a file in place leaves part of it there (killed while
    // it reserves the space by writing zeros, the old bytes with zeros after
    // them). A device or FIFO is written directly.
    void WriteToFile(const char* path);

    // A new page appended to the current page-tree node; NULL when none.
    PdfPage* AddPage();
    // Registers an XObject of this document under a name ("XOBJ" and the
    // object's address when NULL). Once called, the document owns the
    // XObject, also when the call fails; an XObject of another document is
    // refused before any table takes it.
    void AddXObject(PdfXObject* xobject, const char* name);
    // Creates a Type 1 font from a definition under a name (the definition's
    // FontName when NULL) with an encoding (NULL: the built-in encoding the
    // definition's encoding scheme names) and registers it; returns its
    // index in the font register. The definition and the encoding are handed
    // to the document. No open document, a NULL definition or a name already
    // registered raise -5 before anything is handed over or built.
    int AddType1Font(PdfType1FontDef* def, const char* name, PdfEncodingDef* encoding);
    // Creates a Type 0 font under a name, with its CID descendant built from
    // the definition and the CMap as its encoding, and registers it; returns
    // its index in the font register. The definition and the CMap are handed
    // to the document (a CMap it holds already stays as it is). No open
    // document, a NULL definition or CMap, a CMap without a name or without
    // Registry and Ordering, and a NULL or registered name raise -5 before
    // anything is handed over or built.
    int AddType0Font(PdfCIDFontDef* def, const char* name, PdfCMap* cmap);
    // The information dictionary, made on first use.
    PdfInfo* GetInfo();

    // Passwords and permissions of the standard security handler. The first
    // call makes the document encrypted for good; a call that fails changes
    // nothing. -5 when no document is open, -13 for refused passwords.
    void SetPassword(const char* ownerPassword, const char* userPassword);
    void SetPermission(int flags);
    // The encryption dictionary, or NULL for an unencrypted document.
    PdfEncrypt* GetEncrypt() const;
    bool IsEncrypted() const { return GetEncrypt() != nullptr; }

    PdfXref* GetXref() const { return xref_; }
    PdfCatalog* GetCatalog() const { return catalog_; }
    PdfFontMgr* GetFontMgr() const { return fontMgr_; }
    PdfXObjectMgr* GetXObjectMgr() const { return xobjectMgr_; }
    PdfPages* GetRootPages() const { return rootPages_; }
    PdfPages* GetCurrentPages() const { return currentPages_; }
    PdfPage* GetCurrentPage() const { return currentPage_; }
    PdfTrailer* GetTrailer() const { return trailer_; }
    void SetCurrentPages(PdfPages* pages) { currentPages_ = pages; }
    void SetCurrentPage(PdfPage* page) { currentPage_ = page; }
    // Hands an encoding, CMap or font definition to the document.
    void RegisterAutoPtrObject(PdfAutoPtrObject* object);
    PdfAutoPtrMgr* GetAutoPtrMgr() const { return autoPtrMgr_; }

private:
    PdfInfo* MakeInfo();
    // Numbers a new encryption dictionary and sets it in the trailer.
    PdfEncrypt* AttachEncrypt(PdfEncrypt* encrypt);

    PdfXref* xref_;
    PdfHeader* header_;
    PdfTrailer* trailer_;
    PdfCatalog* catalog_;
    PdfInfo* info_;
    PdfFontMgr* fontMgr_;
    PdfXObjectMgr* xobjectMgr_;
    PdfAutoPtrMgr* autoPtrMgr_;
    PdfPages* rootPages_;
    PdfPages* currentPages_;
    PdfPage* currentPage_;
    bool open_;
};

#endif
