// This library's run of the peer benchmark: the document of pdf_writer_bench, built in
// memory and written once to a counting sink.
#include "peer_common.h"

#include "../sample_page.h"

int main()
{
    std::string png = peer::MakePng();
    peer::Clock clock;
    PdfDoc doc;
    doc.CreateDocument();
    for (int i = 0; i < peer::kPages; i++)
        benchdoc::BuildSamplePage(doc, png.c_str(), i, true);
    benchdoc::CountingSink out;
    doc.WriteToStream(out);
    return peer::Report(clock.Seconds(), out.GetWrittenSize(), png);
}
