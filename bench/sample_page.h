// One page of the document benchmarks, built with this library: an A4 page with twenty path and
// state operators around one image loaded from the sample PNG. With deflate the image's samples
// are compressed at write (the peers' setting); without, they are written as they are.
#ifndef KESTIN_BENCH_SAMPLE_PAGE_H
#define KESTIN_BENCH_SAMPLE_PAGE_H

#include "Pdf.h"

namespace benchdoc {

inline void BuildSamplePage(PdfDoc& doc, const char* png, int n, bool deflate)
{
    // A "Kids" array holds at most 8191 items: a new node every 1000 pages.
    if (n % 1000 == 0)
        doc.GetRootPages()->AddPages(-1);
    PdfPage* page = doc.AddPage();
    page->SetSize(595, 842);
    PdfContents* c = page->GetContents();
    auto* image = new PdfPngImage(&doc);
    image->LoadFromFile(png);
    if (deflate)
        image->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    doc.AddXObject(image, nullptr);
    c->GSave();
    c->SetLineWidth(1.5);
    c->SetRGBStroke(0.2, 0.3, 0.4);
    c->SetRGBFill(0.9, 0.8, 0.7);
    c->MoveTo(10, 10);
    c->LineTo(585, 10);
    c->LineTo(585, 832);
    c->LineTo(10, 832);
    c->ClosePath();
    c->Stroke();
    c->Rectangle(50, 50 + n % 100, 200, 100);
    c->Fill();
    c->SetGrayFill(0.5);
    c->Rectangle(300, 300, 100, 100);
    c->FillStroke();
    c->Concat(256, 0, 0, 256, 100, 400);
    c->ExecuteXObject(image);
    c->GRestore();
    c->GSave();
    c->GRestore();
}

// A sink that only counts what the writer gives it.
class CountingSink : public PdfOutputStream {
public:
    int Write(const void*, int length) override
    {
        CheckWrite(length);
        AddWritten(length);
        return length;
    }
};

}  // namespace benchdoc

#endif
