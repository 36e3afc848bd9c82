// Document writer throughput: pages with graphics and one image each, built
// and written to memory; and the real-number formatter on its own.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pdf.h"

namespace {

// A 256x256 RGB PNG written once per run with libpng's write side.
std::string SamplePng()
{
    static std::string path;
    if (!path.empty())
        return path;
    char name[] = "/tmp/pdfbench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    path = name;
    FILE* file = std::fopen(name, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(256 * 3);
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            row[x * 3] = static_cast<unsigned char>(x);
            row[x * 3 + 1] = static_cast<unsigned char>(y);
            row[x * 3 + 2] = static_cast<unsigned char>((x * y) >> 8);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

void BuildPage(PdfDoc& doc, const std::string& png, int n)
{
    // A "Kids" array holds at most 8191 items: a new node every 1000 pages.
    if (n % 1000 == 0)
        doc.GetRootPages()->AddPages(-1);
    PdfPage* page = doc.AddPage();
    page->SetSize(595, 842);
    PdfContents* c = page->GetContents();
    auto* image = new PdfPngImage(&doc);
    image->LoadFromFile(png.c_str());
    doc.AddXObject(image, nullptr);
    // Twenty graphics operators around the image.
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

void BM_WriteDocument(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    const std::string png = SamplePng();
    int64_t bytes = 0;
    for (auto _ : state) {
        PdfDoc doc;
        doc.CreateDocument();
        for (int i = 0; i < pages; i++)
            BuildPage(doc, png, i);
        PdfMemStream out(1 << 16);
        doc.WriteToStream(out);
        bytes += out.GetSize();
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteDocument)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The writer alone, on a document already built: the part that must grow
// linearly with the page count.
void BM_WriteOnly(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    PdfDoc doc;
    doc.CreateDocument();
    const std::string png = SamplePng();
    for (int i = 0; i < pages; i++)
        BuildPage(doc, png, i);
    int64_t bytes = 0;
    for (auto _ : state) {
        PdfMemStream out(1 << 16);
        doc.WriteToStream(out);
        bytes += out.GetSize();
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A sink that only counts: the writer's own cost without memory traffic.
class CountingSink : public PdfOutputStream {
public:
    int Write(const void*, int length) override
    {
        CheckWrite(length);
        AddWritten(length);
        return length;
    }
};

void BM_WriteToCountingSink(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    PdfDoc doc;
    doc.CreateDocument();
    const std::string png = SamplePng();
    for (int i = 0; i < pages; i++)
        BuildPage(doc, png, i);
    for (auto _ : state) {
        CountingSink out;
        doc.WriteToStream(out);
        benchmark::DoNotOptimize(out.GetWrittenSize());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteToCountingSink)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RealFormatter(benchmark::State& state)
{
    PdfMemStream out(1 << 16);
    double value = -32000.0;
    for (auto _ : state) {
        out << value;
        value += 0.123457;
        if (value > 32000.0) {
            value = -32000.0;
            out.Clear();
        }
    }
    state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RealFormatter);

}  // namespace

BENCHMARK_MAIN();
