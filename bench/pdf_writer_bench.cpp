// Document writer throughput: pages with graphics and one image each, built
// and written to memory; and the real-number formatter on its own.
#include <benchmark/benchmark.h>
#include <string>

#include "Pdf.h"
#include "sample_page.h"
#include "sample_png.h"

namespace {

// The sample PNG, made once per run.
std::string SamplePng()
{
    static const std::string path = benchdoc::MakeSamplePng();
    return path;
}

void BuildPage(PdfDoc& doc, const std::string& png, int n)
{
    benchdoc::BuildSamplePage(doc, png.c_str(), n, false);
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

using benchdoc::CountingSink;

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
