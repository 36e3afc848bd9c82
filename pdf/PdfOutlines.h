// The document outline: PdfOutlineRoot under the catalog's "Outlines" and
// the PdfOutlineItem entries below it, chained by "First", "Last", "Next",
// "Prev" and "Parent". Every node is an indirect object owned by the
// document's PdfXref from its construction on; nodes hold only references to
// one another, and "Count" is worked out at every write.
#ifndef PDF_OUTLINES_H
#define PDF_OUTLINES_H

#include "PdfContainers.h"

class PdfCMap;
class PdfDestination;
class PdfEncodingDef;
class PdfOutlineItem;

class PdfOutlineBase : public PdfDictionary {
public:
    // "Type" /Outline, closed, added to the table at once; a NULL table
    // raises -5.
    explicit PdfOutlineBase(PdfXref* xref);
    ~PdfOutlineBase() override;
    // Refreshes "Count" (none without children; negative when closed), then
    // writes the dictionary.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;
    // Descendants shown while this node is open.
    virtual int GetVisibleCount() const;

    // Links a new last child. Refused (-5), changing nothing: NULL, the node
    // itself, an entry that has a parent, one that is not an indirect object
    // of this table, a node with no room left for the links.
    void AddChild(PdfOutlineItem* child);
    PdfOutlineItem* GetFirst() const;
    PdfOutlineItem* GetLast() const;
    PdfOutlineItem* GetNext() const;
    bool IsOpen() const { return open_; }

protected:
    void SetOpenFlag(bool open) { open_ = open; }

private:
    friend class PdfOutlineItem;
    // The refusals of AddChild that concern this node, for a child still to
    // be built.
    void CheckRoomForChild() const;
    PdfOutlineItem* Linked(const char* key) const;

    bool open_;
};

// The outline's root: always open, so its "Count" is every entry it shows.
class PdfOutlineRoot : public PdfOutlineBase {
public:
    explicit PdfOutlineRoot(PdfXref* xref);
    ~PdfOutlineRoot() override;
};

class PdfOutlineItem : public PdfOutlineBase {
public:
    // A closed entry, the new last child of the parent (the root or an
    // entry). A NULL parent, or one that is not an indirect object of its
    // table, raises -5 before anything is made.
    explicit PdfOutlineItem(PdfOutlineBase* parent);
    ~PdfOutlineItem() override;

    // "Title": without an encoding a plain string (NULL gives the empty one;
    // cut at 65535 bytes); with one, a Unicode string converted through it
    // (NULL counts as empty). An encoding without owner is handed to the
    // document first (-5 when the entry belongs to none). A failed conversion
    // leaves "Title" as it was.
    void SetTitle(const char* text, PdfEncodingDef* encoding = nullptr);
    // "Title" converted through the CMap, handed to the document first when
    // it has no owner; NULL counts as empty. A NULL CMap raises -9, a failed
    // conversion its error; "Title" then stays as it was.
    void SetTitleMb(const char* text, PdfCMap* cmap);
    // The bytes of "Title": a plain title's text (NULL when empty), or the
    // UTF-16BE bytes with their byte-order mark; NULL without a title. The
    // byte count goes to length when it is given: UTF-16BE bytes hold zeros,
    // so a Unicode title is read by its count, not up to a zero.
    const char* GetTitle(int* length = nullptr) const;
    // "Dest"; NULL removes it. A destination without a page, or one of
    // another document, raises -5; so does a direct one another container
    // holds.
    void SetDestination(PdfDestination* destination);
    void SetOpen(bool open) { SetOpenFlag(open); }

private:
    static PdfXref* ParentXref(PdfOutlineBase* parent);
};

#endif
