/*
 * Builds the document catalog and its page labels. PdfCatalog keeps the page layout, page mode,
 * non-full-screen mode, open action and viewer-preference bits as fields and turns them into
 * entries in WriteToStream, removing the entries that would hold defaults. Init must run before
 * use, because it puts the catalog into the cross-reference table and names its type. The outline
 * root and the "PageLabels" number tree are created the first time they are needed. Labels go into
 * "Nums" as sorted key and label pairs. PdfPageLabel stores its style, prefix and start the same
 * way and writes them at each write.
 */
#include "PdfCatalog.h"

#include <memory>

#include "PdfDestination.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfOutlines.h"
#include "PdfPages.h"
#include "PdfXref.h"

namespace {

// Both tables are indexed by the layout and mode codes, so their order must follow those values.
const char* const kPageLayoutNames[4] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};
const char* const kPageModeNames[4] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"};

struct PreferenceKey {
    int bit;
    const char* key;
};

// Each viewer-preference bit is paired with the key it controls in "ViewerPreferences".
const PreferenceKey kPreferenceKeys[] = {
    {PDF_HIDE_TOOLBAR, "HideToolbar"}, {PDF_HIDE_MENUBAR, "HideMenubar"}, {PDF_HIDE_WINDOW_UI, "HideWindowUI"},
    {PDF_FIT_WINDOW, "FitWindow"},     {PDF_CENTER_WINDOW, "CenterWindow"},
};

// Indexed by the label style 0..4.
const char* const kLabelStyleNames[5] = {"D", "R", "r", "A", "a"};

// A value of a table with names for 0 to last.
void CheckTableValue(const char* what, int value, int last)
{
    // The value must fall within 0..last, the names its table provides.
    if (value < 0 || value > last)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::Set%s --invalid value[%d].", what, value);
}

}  // namespace

// ---- PdfPageLabel ----

PdfPageLabel::PdfPageLabel(PdfXref* xref) : PdfDictionary(xref), style_(0), prefix_(nullptr), start_(1) {}

PdfPageLabel::~PdfPageLabel()
{
    delete[] prefix_;
}

void PdfPageLabel::SetPrefix(const char* prefix)
{
    SetOwnedText(prefix_, prefix);
}

void PdfPageLabel::SetStart(int start)
{
    // Labels count from 1 at least: a reader refuses a /St below it.
    if (start < 1)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfPageLabel::SetStart --invalid start[%d].", start);
    start_ = start;
}

// A style outside 0..4 leaves "S" as it is.
void PdfPageLabel::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    if (style_ >= 0 && style_ <= 4)
        AddElement("S", new PdfName(kLabelStyleNames[style_]));
    if (prefix_ != nullptr)
        AddElement("P", new PdfText(prefix_));
    else
        RemoveElement("P");
    // A start of 1 is the default, so "St" is removed.
    if (start_ == 1)
        RemoveElement("St");
    else
        AddElement("St", new PdfNumber(start_));
    PdfDictionary::WriteToStream(out, encryptor);
}

// ---- PdfCatalog ----

PdfCatalog::PdfCatalog(PdfXref* xref)
    : PdfDictionary(xref), pageLayout_(0), pageMode_(0), nonFullScreenPageMode_(0), openAction_(nullptr),
      viewerPreferences_(0)
{
}

PdfCatalog::PdfCatalog(int objectId, PdfXref* xref)
    : PdfDictionary(objectId, xref), pageLayout_(0), pageMode_(0), nonFullScreenPageMode_(0), openAction_(nullptr),
      viewerPreferences_(0)
{
}

PdfCatalog::~PdfCatalog() = default;

// The catalog is added to the table first, then named "Catalog".
void PdfCatalog::Init()
{
    GetXref()->AddObject(this);
    SetTypeName("Catalog");
}

// Throws both when "Pages" is missing and when it holds something other than a page tree.
PdfPages* PdfCatalog::GetPages() const
{
    PdfObject* pages = GetElement("Pages");
    PdfPages* root = dynamic_cast<PdfPages*>(pages);
    if (root == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: Pages element not found.");
    return root;
}

void PdfCatalog::SetPageLayout(int layout)
{
    // The upper bound is the last layout code, the limit of kPageLayoutNames.
    CheckTableValue("PageLayout", layout, PDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT);
    pageLayout_ = layout;
}

void PdfCatalog::SetPageMode(int mode)
{
    CheckTableValue("PageMode", mode, PDF_PAGE_MODE_FULL_SCREEN);
    pageMode_ = mode;
}

void PdfCatalog::SetNonFullScreenPageMode(int mode)
{
    // Full screen is not a mode to leave full screen for.
    CheckTableValue("NonFullScreenPageMode", mode, PDF_PAGE_MODE_USE_THUMBS);
    nonFullScreenPageMode_ = mode;
}

PdfOutlineRoot* PdfCatalog::GetOutlines()
{
    // An existing outline root is reused; an entry of another kind throws rather than being
    // replaced.
    PdfObject* found = GetElement("Outlines");
    if (found != nullptr) {
        PdfOutlineRoot* root = dynamic_cast<PdfOutlineRoot*>(found);
        if (root == nullptr)
            throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::GetOutlines --Outlines is not an outline root.");
        return root;
    }
    // The table owns the root from its construction on.
    PdfOutlineRoot* root = new PdfOutlineRoot(GetXref());
    AddElement("Outlines", root);
    return root;
}

void PdfCatalog::SetOpenAction(PdfDestination* destination)
{
    if (destination == nullptr) {
        RemoveElement("OpenAction");
        openAction_ = nullptr;
        return;
    }
    // A reference is only a number: one of another table would name an
    // object of this document.
    if (destination->GetXref() != nullptr && destination->GetXref() != GetXref())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::SetOpenAction --destination belongs to another document.");
    if (!destination->IsValid())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::SetOpenAction --Invalid destination.");
    // The entry takes it now, so a direct one has one owner from here on.
    AddElement("OpenAction", destination);
    // The pointer is kept so that WriteToStream can tell whether the entry still holds this
    // destination.
    openAction_ = destination;
}

bool PdfCatalog::HoldsOpenAction() const
{
    // Resolved, so an indirect destination is found through its reference.
    return openAction_ != nullptr && GetElement("OpenAction") == openAction_;
}

void PdfCatalog::AddPageLabel(int pageIndex, int style, int start, const char* prefix)
{
    // Checked before a label is built, so a bad index or start allocates nothing.
    CheckPageLabel(pageIndex, start);
    std::unique_ptr<PdfPageLabel> label(new PdfPageLabel(GetXref()));
    label->SetStyle(style);
    if (prefix != nullptr)
        label->SetPrefix(prefix);
    // A start of 1 is left at its default.
    if (start != 1)
        label->SetStart(start);
    AddPageLabel(pageIndex, label.release());
}

void PdfCatalog::AddPageLabel(int pageIndex, PdfPageLabel* label)
{
    if (label == nullptr)
        return;
    // held frees the label on failure only if its object id is 0.
    std::unique_ptr<PdfPageLabel> held(label->GetObjectId() == 0 ? label : nullptr);
    // Checked after the label is taken, so a refused label is freed by held.
    CheckPageLabel(pageIndex, label->GetStart());
    PdfArray* nums = PageLabelNums();
    // A number tree: keys ascend and each stands once, or readers drop labels.
    int at = 0;
    // Keys sit at even positions, so the walk steps by 2. With Nums [0 L0 5 L5] and page 3, it
    // stops at 2 and the result is [0 L0 3 L3 5 L5].
    while (at < nums->GetCount() && nums->GetItemAsInt(at) < pageIndex)
        at += 2;
    bool replaces = at < nums->GetCount() && nums->GetItemAsInt(at) == pageIndex;
    // With page 5 in the example, the new label goes in at position 3, which pushes the old label
    // to 4; removing position 4 drops it, so the key stays unique.
    if (replaces) {
        held.release();
        nums->Add(label, at + 1);
        nums->Remove(at + 2);
        return;
    }
    // The key goes in first; if adding the label throws, the key is removed again so that the
    // entries stay in pairs.
    nums->Add(new PdfNumber(pageIndex), at);
    try {
        held.release();
        nums->Add(label, at + 1);
    } catch (const PdfException&) {
        nums->Remove(at);
        throw;
    }
}

void PdfCatalog::CheckPageLabel(int pageIndex, int start)
{
    if (pageIndex < 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::AddPageLabel --invalid page index[%d].", pageIndex);
    if (start < 1)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfCatalog::AddPageLabel --invalid start[%d].", start);
}

PdfArray* PdfCatalog::PageLabelNums()
{
    PdfObject* labels = GetElement("PageLabels");
    // A missing or non-dictionary "PageLabels" is replaced with a new dictionary; "Nums" is
    // handled the same way.
    if (labels == nullptr || labels->GetType() != PDF_OBJECT_TYPE_DICTIONARY) {
        labels = new PdfDictionary(GetXref());
        AddElement("PageLabels", labels);
    }
    PdfDictionary* labelDict = static_cast<PdfDictionary*>(labels);
    PdfObject* nums = labelDict->GetElement("Nums");
    if (nums == nullptr || nums->GetType() != PDF_OBJECT_TYPE_ARRAY) {
        nums = new PdfArray(GetXref());
        labelDict->AddElement("Nums", nums);
    }
    return static_cast<PdfArray*>(nums);
}

void PdfCatalog::RemovePageLabels()
{
    RemoveElement("PageLabels");
}

void PdfCatalog::RefreshViewerPreferences()
{
    // The non-full-screen page mode is a viewer preference: readers look
    // for it inside the ViewerPreferences dictionary.
    if (viewerPreferences_ == 0 && nonFullScreenPageMode_ == 0) {
        RemoveElement("ViewerPreferences");
        return;
    }
    PdfObject* found = GetElement("ViewerPreferences");
    if (found == nullptr || found->GetType() != PDF_OBJECT_TYPE_DICTIONARY) {
        found = new PdfDictionary(GetXref());
        AddElement("ViewerPreferences", found);
    }
    PdfDictionary* prefs = static_cast<PdfDictionary*>(found);
    // Each bit that is set writes true, and each bit that is clear removes its key, so clearing a
    // bit drops the entry.
    for (const PreferenceKey& entry : kPreferenceKeys) {
        if (viewerPreferences_ & entry.bit)
            prefs->AddElement(entry.key, new PdfBoolean(true));
        else
            prefs->RemoveElement(entry.key);
    }
    // Mode 0 is the default and is not written.
    if (nonFullScreenPageMode_ != 0)
        prefs->AddElement("NonFullScreenPageMode", new PdfName(kPageModeNames[nonFullScreenPageMode_]));
    else
        prefs->RemoveElement("NonFullScreenPageMode");
}

void PdfCatalog::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor)
{
    // Layout 0 and page mode 0 are the defaults, so their entries are removed.
    if (pageLayout_ != 0)
        AddElement("PageLayout", new PdfName(kPageLayoutNames[pageLayout_]));
    else
        RemoveElement("PageLayout");
    if (pageMode_ != 0)
        AddElement("PageMode", new PdfName(kPageModeNames[pageMode_]));
    else
        RemoveElement("PageMode");
    // An entry replaced or removed by hand took a direct destination with it.
    if (!HoldsOpenAction())
        openAction_ = nullptr;
    // The remembered destination is written again at each write; when none is held, the entry is
    // removed.
    if (openAction_ != nullptr)
        AddElement("OpenAction", openAction_);
    else
        RemoveElement("OpenAction");
    // Runs before the dictionary is written, so the preferences reflect the current bits and mode.
    RefreshViewerPreferences();
    PdfDictionary::WriteToStream(out, encryptor);
}
