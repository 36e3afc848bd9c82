// The page tree: PdfPages nodes (the root and intermediate nodes, with their
// "Kids") and PdfPage leaves, both PdfPageBase dictionaries that carry the
// inherited attributes, the resources and the procedure sets. Every node is
// an indirect object owned by the document's PdfXref from its Init on; the
// pointers a node hands out (parent, managers, contents) are never owned.
#ifndef PDF_PAGES_H
#define PDF_PAGES_H

#include "PdfContainers.h"
#include "PdfTypes.h"

class PdfAnnotation;
class PdfContents;
class PdfDestination;
class PdfFont;
class PdfLinkAnnot;
class PdfTextAnnot;
class PdfFontMgr;
class PdfPage;
class PdfPages;
class PdfXObject;
class PdfXObjectMgr;

enum AnnotationHighlightMode : int;

// Procedure-set bits; appended to a ProcSet array in this order.
enum PdfProcSet : unsigned int {
    PDF_PROCSET_PDF = 0x02,
    PDF_PROCSET_TEXT = 0x04,
    PDF_PROCSET_IMAGEB = 0x08,
    PDF_PROCSET_IMAGEC = 0x10,
    PDF_PROCSET_IMAGEI = 0x20,
};

// What the kids of a PdfPages node are; a node never mixes the two.
enum PdfPagesKidsKind {
    PDF_KIDS_NONE = 0,
    PDF_KIDS_PAGES_NODES = 1,
    PDF_KIDS_PAGES = 2,
};

class PdfPageBase : public PdfDictionary {
public:
    explicit PdfPageBase(PdfXref* xref);
    ~PdfPageBase() override;

    // Adds the node to its PdfXref, which numbers and owns it from then on.
    virtual void Init();
    // Pages under the node.
    virtual int GetPageCount() const = 0;

    PdfPages* GetParent() const { return parent_; }

    // The key's value in this node or the nearest ancestor; NULL when none.
    PdfObject* GetInheritedElement(const char* key) const;
    // The inherited array read as a box; four zeros for anything else.
    PdfBox GetBox(const char* key) const;
    // Sets the key on this node to [left bottom right top], four integers.
    void SetBox(const char* key, const PdfBox& box);
    PdfBox GetMediaBox() const { return GetBox("MediaBox"); }
    void SetMediaBox(const PdfBox& box) { SetBox("MediaBox", box); }
    PdfBox GetCropBox() const { return GetBox("CropBox"); }
    void SetCropBox(const PdfBox& box) { SetBox("CropBox", box); }

    // The inherited Resources; a new empty one is set on this node when no
    // node up to the root has one. An inherited value that is not a
    // dictionary raises -5.
    PdfDictionary* GetResources();
    // Sets "Resources" on this node; NULL removes it. Anything but a
    // dictionary is refused (-5); a refused direct object that no container
    // holds is deleted, as the containers do.
    void SetResources(PdfDictionary* resources);
    // One of the seven resource sub-dictionaries ("Font", "ColorSpace",
    // "XObject", "ExtGState", "Pattern", "Properties", "Shading"), made when
    // absent. A present entry of another kind than a dictionary, or an absent
    // entry of another name, raises -5.
    PdfDictionary* GetResourceElement(const char* name);

    // The inherited integer "Rotate", else 0.
    int GetRotate() const;
    // 0, 90, 180, 270 or 360; anything else raises -5.
    void SetRotate(int degrees);

    int GetFontCount();
    // Enters an indirect font of this document under a name not in use in
    // "Font" (-5 otherwise); true.
    bool AddFontToResources(PdfFont* font, const char* name);
    // The first name under which the font is entered; NULL when none.
    const char* GetFontResourceName(const PdfFont* font);
    // Enters an indirect XObject of this document under a name not in use in
    // "XObject" (-5 otherwise), adding an image's procedure set first; true.
    bool AddXObjectToResources(PdfXObject* xobject, const char* name);
    const char* GetXObjectResourceName(const PdfXObject* xobject);

    // Position among the parent's kids; -1 without parent.
    int GetIndex() const;

    // AppendProcSet unless every bit is recorded already.
    void AddProcSet(unsigned int procSets);
    // Appends the names of the bits to the resources' ProcSet array (made
    // when absent; another kind of "ProcSet" raises -5) and records them.
    void AppendProcSet(unsigned int procSets);
    // The procedure-set bits appended so far.
    unsigned int GetProcSets() const { return procSets_; }

protected:
    // Records the parent after refusing a node that has one or a parent
    // that would close a loop (-5).
    void RecordParent(PdfPages* parent);
    // Refuses a second parent or a loop (-5); changes nothing.
    void CheckNewParent(const PdfPages* parent) const;

private:
    PdfPages* parent_;
    unsigned int procSets_;
};

class PdfPages : public PdfPageBase {
public:
    // The root receives the document's managers; a child takes its parent's.
    PdfPages(PdfXref* xref, PdfFontMgr* fontMgr, PdfXObjectMgr* xobjectMgr);
    ~PdfPages() override;

    // "Type" /Pages and an empty "Kids", then numbered by the PdfXref.
    void Init() override;
    int GetPageCount() const override;
    // Sets "Count", then writes the dictionary.
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // A new page at index (-1 appends; 0..kid count inserts). It becomes the
    // document's current page, and this node its current node. -5 when the
    // index is bad or the kids of this node are nodes.
    PdfPage* AddPage(int index = -1);
    // A new child node at index; it becomes the document's current node.
    // -5 when the index is bad or the kids of this node are pages.
    PdfPages* AddPages(int index = -1);

    // Records the parent, sets "Parent" and takes the parent's managers.
    void SetParent(PdfPages* parent);
    // Appends a node of this table to "Kids" and sets its "Parent"; true.
    bool AddKid(PdfPageBase* kid);
    // Inserts a node into "Kids" before index (0..count); true.
    bool InsertKid(PdfPageBase* kid, int index);

    PdfArray* GetKids() const;
    int GetKidCount() const;
    int GetKidIndex(const PdfPageBase* kid) const;
    PdfPagesKidsKind GetKidsKind() const { return kidsKind_; }

    PdfFontMgr* GetFontMgr() const { return fontMgr_; }
    PdfXObjectMgr* GetXObjectMgr() const { return xobjectMgr_; }

private:
    // Refuses a kid that cannot be placed under this node (-5). A kid numbered just now
    // (fresh) cannot be listed in "Kids" yet, so the kids are not searched for it.
    void CheckKid(const PdfPageBase* kid, bool fresh) const;
    // Places a kid that AddPage or AddPages made; index -1 appends.
    void PlaceKid(PdfPageBase* kid, int index);

    PdfFontMgr* fontMgr_;
    PdfXObjectMgr* xobjectMgr_;
    PdfPagesKidsKind kidsKind_;
};

class PdfPage : public PdfPageBase {
public:
    explicit PdfPage(PdfXref* xref);
    ~PdfPage() override;

    int GetPageCount() const override { return 1; }

    // "Type" /Page, "Parent", an own empty "Resources", and "MediaBox"
    // [0 0 596 842] when no node has one; then the parent is recorded.
    void SetParent(PdfPages* parent);
    // "MediaBox" [0 0 width height]; a width or height <= 0 raises -5.
    void SetSize(int width, int height);

    // The managers of the parent node; NULL without a parent.
    PdfFontMgr* GetFontMgr() const;
    PdfXObjectMgr* GetXObjectMgr() const;

    // The page's content stream, made on the first call (the page must be in
    // the tree); every call adds the PDF procedure set. The PdfXref owns it.
    PdfContents* GetContents();

    // Appends the annotation to "Annots" (made when absent), numbering it in
    // the page's table first. Refused (-5) before anything changes, the
    // annotation staying with the caller: NULL, one of another document, a
    // direct one a container holds, an "Annots" that is no array. From then
    // on the table owns it, also when the call fails.
    void AddAnnotation(PdfAnnotation* annotation);
    // A link on the page with its rectangle, destination (NULL for none) and
    // highlight mode (PDF_HIGHLIGHT_UNCHANGED leaves the default). A bad
    // rectangle or mode, or a destination SetDest would refuse, raises that
    // code before the page changes. The table owns the link.
    PdfLinkAnnot* AddLink(double left, double bottom, double right, double top, PdfDestination* destination,
                          AnnotationHighlightMode mode);
    // A closed note on the page; a bad rectangle raises -5 before the page
    // changes. The table owns it.
    PdfTextAnnot* AddTextAnnot(double left, double bottom, double right, double top);

private:
    // The page's "Annots", NULL when absent; another kind, or a page
    // without a table, raises -5.
    PdfArray* FindAnnots() const;

    PdfContents* contents_;
};

#endif
