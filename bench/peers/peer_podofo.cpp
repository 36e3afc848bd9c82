// PoDoFo's run of the peer benchmark: the same pages through PdfPainter in a PdfMemDocument,
// written once to PdfOutputDevice's counting form. The image is loaded from the PNG file for
// every page, as in this library's run, and stored Flate-compressed (PoDoFo's default).
#include "peer_common.h"

#include <podofo/podofo.h>

using namespace PoDoFo;

int main()
{
    std::string png = peer::MakePng();
    PdfError::EnableLogging(false);
    peer::Clock clock;
    PdfMemDocument doc;
    for (int n = 0; n < peer::kPages; n++) {
        PdfPage* page = doc.CreatePage(PdfRect(0, 0, 595, 842));
        PdfImage image(&doc);
        image.LoadFromPng(png.c_str());
        PdfPainter p;
        p.SetPage(page);
        p.Save();
        p.SetStrokeWidth(1.5);
        p.SetStrokingColor(0.2, 0.3, 0.4);
        p.SetColor(0.9, 0.8, 0.7);
        p.MoveTo(10, 10);
        p.LineTo(585, 10);
        p.LineTo(585, 832);
        p.LineTo(10, 832);
        p.ClosePath();
        p.Stroke();
        p.Rectangle(50, 50 + n % 100, 200, 100);
        p.Fill();
        p.SetColor(PdfColor(0.5));
        p.Rectangle(300, 300, 100, 100);
        p.FillAndStroke();
        p.DrawImage(100, 400, &image, 256.0 / image.GetWidth(), 256.0 / image.GetHeight());
        p.Restore();
        p.Save();
        p.Restore();
        p.FinishPage();
    }
    PdfOutputDevice out;
    doc.Write(&out);
    return peer::Report(clock.Seconds(), static_cast<long long>(out.GetLength()), png);
}
