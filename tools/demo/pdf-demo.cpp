// Writes a small PDF with the library alone: the shape of the smallest
// document a reader accepts, assembled from the object model.
#include <cstdio>
#include <cstring>

#include "Pdf.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "demo.pdf";
    try {
        PdfXref xref(nullptr);
        auto* catalog = new PdfDictionary(&xref);
        xref.AddObject(catalog);
        auto* pages = new PdfDictionary(&xref);
        xref.AddObject(pages);
        auto* page = new PdfDictionary(&xref);
        xref.AddObject(page);
        auto* contents = new PdfStream(&xref);
        xref.AddObject(contents);

        catalog->SetTypeName("Catalog");
        catalog->AddElement("Pages", pages);
        pages->SetTypeName("Pages");
        auto* kids = new PdfArray(&xref);
        pages->AddElement("Kids", kids);
        kids->Add(page);
        pages->AddElement("Count", new PdfNumber(1));
        page->SetTypeName("Page");
        page->AddElement("Parent", pages);
        auto* box = new PdfArray(&xref);
        page->AddElement("MediaBox", box);
        box->AddBox(PdfBox(0, 0, 595, 842));
        page->AddElement("Contents", contents);
        contents->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        const char* ops = "0.2 0.4 0.8 rg\n100 500 395 242 re\nf\n";
        contents->GetData()->Write(ops, static_cast<int>(std::strlen(ops)));

        PdfFileStream out(path);
        out << "%PDF-1.2\n";
        xref.WriteToStream(out, nullptr);
        out << "trailer\r\n<<\r\n/Size " << xref.GetCount() << "\r\n/Root 1 0 R\r\n>>\r\nstartxref\r\n"
            << xref.GetOffset() << "\r\n%%EOF\r\n";
        out.Close();
    } catch (const PdfException& e) {
        std::fprintf(stderr, "pdf-demo: %s (%d)\n", e.what(), e.GetCode());
        return 1;
    }
    std::printf("%s\n", path);
    return 0;
}
