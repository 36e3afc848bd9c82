/*
 * Builds and reads explicit destination arrays laid out as [page /FitName reals...]. Every setter
 * passes through SetContent, which checks the page and the values, joins a flagged destination to
 * the page's table, then clears the array and refills it in that order. IsValid fills an empty
 * destination with /Fit before use. The readers take the fit name from item 1 and the parameters
 * from item 2 on, and one name table maps codes to names by position.
 */
#include "PdfDestination.h"

#include <cmath>
#include <cstring>

#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfPages.h"
#include "PdfXref.h"

namespace {

// A name's index is its PdfDestinationType code, so this order must match the enum values 0..7 for
// GetFitTypeName and GetFitTypeCode to agree.
const char* const kFitTypeNames[8] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};

// What GetParam gives for an item that is not there.
const double kNoParam = std::ldexp(1.0, -126);

// The range of reals the output stream can write.
const double kRealLimit = 32767.0;

// A NULL page gives a NULL table to both the array and the page check.
PdfXref* XrefOf(const PdfPage* page)
{
    return page != nullptr ? page->GetXref() : nullptr;
}

}  // namespace

PdfDestination::PdfDestination(PdfPage* page, bool makeIndirect)
    : PdfArray(XrefOf(page)), page_(page), makeIndirect_(makeIndirect)
{
}

PdfDestination::~PdfDestination() = default;

PdfPage* PdfDestination::GetPage() const
{
    // The page goes in as a reference; a page that is not an indirect object
    // of its table would be adopted by the array instead.
    return IsIndirectOf(page_, XrefOf(page_)) ? page_ : nullptr;
}

void PdfDestination::CheckPage(const char* operation) const
{
    if (GetPage() == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: PdfDestination::%s --destination has no page.", operation);
}

bool PdfDestination::IsValid()
{
    if (GetPage() == nullptr)
        return false;
    if (GetCount() == 0)
        SetFit();
    MakeIndirect();
    return true;
}

void PdfDestination::MakeIndirect()
{
    CheckPage("MakeIndirect");
    // Only a direct object joins the table, so repeated calls add it once.
    if (makeIndirect_ && GetObjectClass() == PDF_OBJECT_CLASS_DIRECT)
        GetXref()->AddObject(this);
}

int PdfDestination::GetFitType() const
{
    PdfObject* item = GetItem(1);
    if (item == nullptr || item->GetType() != PDF_OBJECT_TYPE_NAME)
        return PDF_DEST_UNKNOWN;
    return GetFitTypeCode(static_cast<PdfName*>(item)->GetValue());
}

double PdfDestination::GetParam(int index) const
{
    if (index < 0)
        return kNoParam;
    // Items 0 and 1 hold the page and the fit name, so parameter 0 is item 2; after SetXYZ(10, 20,
    // 1), GetParam(2) gives 1.
    PdfObject* item = GetItem(index + 2);
    if (item == nullptr || item->GetType() != PDF_OBJECT_TYPE_REAL)
        return kNoParam;
    return static_cast<PdfReal*>(item)->GetValue();
}

void PdfDestination::SetContent(const char* operation, int type, const double* params, int count)
{
    CheckPage(operation);
    // The negated test also refuses NaN, since fabs(NaN) <= limit is false. Every check runs
    // before Clear, so a refused call leaves the old content in place.
    for (int i = 0; i < count; i++) {
        // Refused here, not at the write, so no document is left unwritable.
        if (!(std::fabs(params[i]) <= kRealLimit))
            throw PdfException(PDF_ERR_UNWRITABLE, "ERROR: PdfDestination::%s --value out of range [%f].", operation, params[i]);
    }
    MakeIndirect();
    Clear();
    Add(page_);
    Add(new PdfName(kFitTypeNames[type]));
    for (int i = 0; i < count; i++)
        Add(new PdfReal(params[i]));
}

void PdfDestination::SetXYZ(double left, double top, double zoom)
{
    // A zoom of 12 becomes 1; NaN fails both comparisons, is kept, and is then refused by
    // SetContent.
    if (zoom < 0 || zoom > 10)
        zoom = 1;
    const double params[3] = {left, top, zoom};
    SetContent("SetXYZ", PDF_DEST_XYZ, params, 3);
}

void PdfDestination::SetFit()
{
    SetContent("SetFit", PDF_DEST_FIT, nullptr, 0);
}

void PdfDestination::SetFitH(double top)
{
    SetContent("SetFitH", PDF_DEST_FIT_H, &top, 1);
}

void PdfDestination::SetFitV(double left)
{
    SetContent("SetFitV", PDF_DEST_FIT_V, &left, 1);
}

void PdfDestination::SetFitR(double left, double bottom, double right, double top)
{
    const double params[4] = {left, bottom, right, top};
    SetContent("SetFitR", PDF_DEST_FIT_R, params, 4);
}

void PdfDestination::SetFitB()
{
    SetContent("SetFitB", PDF_DEST_FIT_B, nullptr, 0);
}

void PdfDestination::SetFitBH(double top)
{
    SetContent("SetFitBH", PDF_DEST_FIT_BH, &top, 1);
}

void PdfDestination::SetFitBV(double left)
{
    SetContent("SetFitBV", PDF_DEST_FIT_BV, &left, 1);
}

const char* PdfDestination::GetFitTypeName(int code)
{
    return (code >= 0 && code < 8) ? kFitTypeNames[code] : nullptr;
}

int PdfDestination::GetFitTypeCode(const char* name)
{
    if (name != nullptr) {
        for (int code = 0; code < 8; code++) {
            if (std::strcmp(kFitTypeNames[code], name) == 0)
                return code;
        }
    }
    return PDF_DEST_UNKNOWN;
}
