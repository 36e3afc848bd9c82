// PdfCatalog: the document catalog, object 1 of every document: "Pages", the
// outline, page labels and the document-level settings, which are kept as
// plain values and turned into entries each time the catalog is written.
// PdfPageLabel: one page-label range, a direct dictionary under "PageLabels".
#ifndef PDF_CATALOG_H
#define PDF_CATALOG_H

#include "PdfContainers.h"

class PdfDestination;
class PdfOutlineRoot;
class PdfPages;

enum PdfPageLayout {
    PDF_PAGE_LAYOUT_SINGLE_PAGE = 0,
    PDF_PAGE_LAYOUT_ONE_COLUMN = 1,
    PDF_PAGE_LAYOUT_TWO_COLUMN_LEFT = 2,
    PDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT = 3,
};

enum PdfPageMode {
    PDF_PAGE_MODE_USE_NONE = 0,
    PDF_PAGE_MODE_USE_OUTLINES = 1,
    PDF_PAGE_MODE_USE_THUMBS = 2,
    PDF_PAGE_MODE_FULL_SCREEN = 3,
};

enum PdfViewerPreference {
    PDF_HIDE_TOOLBAR = 1,
    PDF_HIDE_MENUBAR = 2,
    PDF_HIDE_WINDOW_UI = 4,
    PDF_FIT_WINDOW = 8,
    PDF_CENTER_WINDOW = 16,
};

enum PdfPageLabelStyle {
    PDF_PAGE_LABEL_DECIMAL = 0,
    PDF_PAGE_LABEL_UPPER_ROMAN = 1,
    PDF_PAGE_LABEL_LOWER_ROMAN = 2,
    PDF_PAGE_LABEL_UPPER_LETTERS = 3,
    PDF_PAGE_LABEL_LOWER_LETTERS = 4,
};

class PdfPageLabel : public PdfDictionary {
public:
    explicit PdfPageLabel(PdfXref* xref);
    ~PdfPageLabel() override;
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    void SetStyle(int style) { style_ = style; }
    void SetPrefix(const char* prefix);
    // A start below 1 raises -5 and keeps the value held.
    void SetStart(int start);
    int GetStyle() const { return style_; }
    const char* GetPrefix() const { return prefix_; }
    int GetStart() const { return start_; }

private:
    int style_;
    char* prefix_;
    int start_;
};

class PdfCatalog : public PdfDictionary {
public:
    explicit PdfCatalog(PdfXref* xref);
    PdfCatalog(int objectId, PdfXref* xref);
    ~PdfCatalog() override;
    void WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) override;

    // Adds the catalog to its table and sets "Type" /Catalog.
    void Init();
    // The root page-tree node; -5 when "Pages" is absent.
    PdfPages* GetPages() const;

    // The outline root, made and set as "Outlines" on the first call; an
    // "Outlines" of another kind raises -5.
    PdfOutlineRoot* GetOutlines();

    // The destination shown on opening, set as "OpenAction" at once; NULL
    // removes it. A destination IsValid refuses, or one of another document,
    // raises -5, and so does a direct one another container holds; the
    // entry stays as it was. A direct destination belongs to the entry from
    // then on and goes with it.
    void SetOpenAction(PdfDestination* destination);

    // Page labels stand in "Nums" in page order, one a page: a label for a
    // page that has one replaces it. A page index below 0 or a start below
    // 1 raises -5 before anything changes (a refused label nobody holds is
    // deleted, as one the array refuses).
    void AddPageLabel(int pageIndex, int style, int start, const char* prefix);
    void AddPageLabel(int pageIndex, PdfPageLabel* label);
    void RemovePageLabels();

    // Values outside the tables are refused (-5).
    void SetPageLayout(int layout);
    void SetPageMode(int mode);
    void SetNonFullScreenPageMode(int mode);
    int GetPageLayout() const { return pageLayout_; }
    int GetPageMode() const { return pageMode_; }
    int GetNonFullScreenPageMode() const { return nonFullScreenPageMode_; }
    void SetViewerPreference(int flags) { viewerPreferences_ = flags; }
    int GetViewerPreferences() const { return viewerPreferences_; }
    // True when every bit of the flag is set.
    bool GetViewerPreference(int flag) const { return (viewerPreferences_ & flag) == flag; }

private:
    static void CheckPageLabel(int pageIndex, int start);
    PdfArray* PageLabelNums();
    void RefreshViewerPreferences();
    bool HoldsOpenAction() const;

    int pageLayout_;
    int pageMode_;
    int nonFullScreenPageMode_;
    PdfDestination* openAction_;  // what "OpenAction" was set to, NULL when none
    int viewerPreferences_;
};

#endif
