// PdfJob: one conversion job, the pages of one print job collected into one PdfDoc and, at
// its end, written as a PDF at the output path the printing side named. The job owns its
// document and the prepared page images it recorded (deleted when the job ends or is
// dropped). Jobs live in the global heap; pdf_job_finish and pdf_job_drop free them.
//
// kestin keeps UTF-16 paths (PdfJobW), kestin9x 8-bit paths of the ANSI code page (PdfJobA);
// PdfJob follows the build's UNICODE setting. Errors of the PDF library (PdfException) pass
// out of these functions after the clean-up each one names.
#ifndef KESTIN_CONVERTER_PDFJOB_H
#define KESTIN_CONVERTER_PDFJOB_H

#include "PageImage.h"

#include <cstdint>

class PdfDoc;
struct PdfJobPacking;

// Slot 0 holds the output path, slots 1 to kMaxJobPages the prepared page images.
constexpr int32_t kMaxJobPages = 4096;

// Pages larger than this many points on a side are refused (the PDF library writes numbers
// only within -32767..32767).
constexpr int32_t kMaxPagePoints = 32767;

template <typename Char>
struct BasicPdfJob {
    PdfDoc* document;                           // owned; open from begin to finish
    PdfJobPacking* packing;                     // owned; page images being compressed
    int32_t count;                              // used slots of paths, slot 0 included
    Char paths[kMaxJobPages + 1][MAX_PATH];     // output path, then the page images in order
};

typedef BasicPdfJob<WCHAR> PdfJobW;
typedef BasicPdfJob<char> PdfJobA;
#ifdef UNICODE
typedef PdfJobW PdfJob;
#else
typedef PdfJobA PdfJob;
#endif

// Page size in points of width x height pixels at resolution dots per inch: the width is
// rounded through a 32-bit float before 0.5 is added, the height is not. False, with nothing
// stored, when the resolution is 0 or less or the product is not finite or beyond an int.
bool page_size_points(int32_t width, int32_t height, int32_t resolution, int32_t* widthPoints,
                      int32_t* heightPoints);

// Opens a job with a new, open document. NULL when the output path does not fit its slot or
// memory is short; when the document cannot be made, everything is freed and the
// PdfException passed on.
template <typename Char>
BasicPdfJob<Char>* pdf_job_begin(const Char* outputPath);

// Adds the prepared image as a page of its own, sized from the record's width, height and
// resolution and drawn over the whole page. Returns 1 when the page was added and the image
// recorded. Returns 0, adding nothing, when the page is refused: the job is full, the page
// size is below 1 or above kMaxPagePoints, or the image name does not convert; the prepared
// image is then deleted. A PdfException from the library (an image that cannot be loaded,
// say) passes on; the prepared image is deleted, and the document gets no page for it unless
// the failure came after the page was added. An 8-bit page's samples are compressed on a
// helper thread while the caller goes on, and the document keeps only the compressed bytes,
// so a job's memory does not grow with its pages; finish and drop wait for that work.
template <typename Char>
int pdf_job_add_page(BasicPdfJob<Char>* job, const BasicPageImage<Char>* image);

// Why pdf_job_add_page refuses the page (a static text), or NULL when it would add it.
template <typename Char>
const char* pdf_job_page_refusal(const BasicPdfJob<Char>* job, const BasicPageImage<Char>* image);

// Writes the document to a new temporary PDF in the drive's root folder, moves it to the
// output path (an existing file there is never replaced; the temporary PDF then stays), deletes
// the page images and frees the job. The job is freed in every case: when writing fails, the
// partial temporary PDF is removed too and the PdfException passed on. Returns 1 when the
// PDF is at the output path, 0 when it stayed in the root folder, with GetLastError saying why
// the move failed (move_failure_text words it); keptPath, when not NULL (MAX_PATH units), then
// gets the temporary PDF's name ("\qvtemp<n>.pdf"), else is emptied. A kept PDF stays in the
// job record until the caller has named it on standard error and calls temp_file_forget with
// keptPath, so that a run that dies before it is named leaves it for the next start to name;
// without keptPath it leaves the record at once.
template <typename Char>
int pdf_job_finish(BasicPdfJob<Char>* job, Char* keptPath = nullptr);

// Drops a job without writing it: frees its document, deletes its page images, frees it.
template <typename Char>
void pdf_job_drop(BasicPdfJob<Char>* job);

#endif  // KESTIN_CONVERTER_PDFJOB_H
