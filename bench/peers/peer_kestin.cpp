// This library's run of the peer benchmark: the document of pdf_writer_bench, built in
// memory and written once to a counting sink.
#include "peer_common.h"

#include "Pdf.h"

namespace {

class CountingSink : public PdfOutputStream {
public:
    int Write(const void*, int length) override
    {
        CheckWrite(length);
        AddWritten(length);
        return length;
    }
};

void BuildPage(PdfDoc& doc, const char* png, int n)
{
    if (n % 1000 == 0)
        doc.GetRootPages()->AddPages(-1);
    PdfPage* page = doc.AddPage();
    page->SetSize(595, 842);
    PdfContents* c = page->GetContents();
    auto* image = new PdfPngImage(&doc);
    image->LoadFromFile(png);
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

}  // namespace

int main()
{
    std::string png = peer::MakePng();
    peer::Clock clock;
    PdfDoc doc;
    doc.CreateDocument();
    for (int i = 0; i < peer::kPages; i++)
        BuildPage(doc, png.c_str(), i);
    CountingSink out;
    doc.WriteToStream(out);
    return peer::Report(clock.Seconds(), out.GetWrittenSize(), png);
}
