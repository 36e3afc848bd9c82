// Document writer throughput: pages with graphics and one image each, built
// and written to memory; small pages of three path operators up to 200 000 of them,
// built, written to memory and written to a counting sink apart, whose cost per page
// must not grow with the page count; and the real-number formatter on its own.
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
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

// A page of three path operators, 1000 to a page-tree node (a node holds at most 8191 kids).
void BuildSmallPages(PdfDoc& doc, int pages)
{
    for (int i = 0; i < pages; i++) {
        if (i % 1000 == 0)
            doc.GetRootPages()->AddPages(-1);
        PdfContents* c = doc.AddPage()->GetContents();
        c->MoveTo(10, 10);
        c->LineTo(100, 100);
        c->Stroke();
    }
}

// Times one step for each iteration and reports it per page, in microseconds of the wall
// clock (the benchmark's own time) and of the process's processor time. Making and freeing
// what the step works on stays outside.
class PerPageTimer {
public:
    explicit PerPageTimer(benchmark::State& state) : state_(state) {}
    template <class Step>
    void Time(Step step)
    {
        auto wall = std::chrono::steady_clock::now();
        std::clock_t cpu = std::clock();
        step();
        cpuSeconds_ += static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - wall;
        wallSeconds_ += took.count();
        state_.SetIterationTime(took.count());
    }
    void Report(int pages)
    {
        double n = static_cast<double>(pages) * static_cast<double>(state_.iterations());
        state_.counters["us/page"] = 1e6 * wallSeconds_ / n;
        state_.counters["cpu us/page"] = 1e6 * cpuSeconds_ / n;
    }

private:
    benchmark::State& state_;
    double wallSeconds_ = 0;
    double cpuSeconds_ = 0;
};

void BM_SmallPagesBuild(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    PerPageTimer timer(state);
    for (auto _ : state) {
        std::unique_ptr<PdfDoc> doc(new PdfDoc);
        doc->CreateDocument();
        timer.Time([&] { BuildSmallPages(*doc, pages); });
    }
    timer.Report(pages);
}
BENCHMARK(BM_SmallPagesBuild)->Arg(10000)->Arg(100000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Writes a built document of small pages to a new Sink in each iteration.
template <class Sink>
void WriteSmallPages(benchmark::State& state, Sink* (*make)())
{
    const int pages = static_cast<int>(state.range(0));
    PdfDoc doc;
    doc.CreateDocument();
    BuildSmallPages(doc, pages);
    PerPageTimer timer(state);
    for (auto _ : state) {
        std::unique_ptr<Sink> out(make());
        timer.Time([&] { doc.WriteToStream(*out); });
        benchmark::DoNotOptimize(out->GetWrittenSize());
    }
    timer.Report(pages);
}

void BM_SmallPagesWriteToMemory(benchmark::State& state)
{
    WriteSmallPages<PdfMemStream>(state, [] { return new PdfMemStream(1 << 16); });
}
// One write a size: each takes its output memory fresh, as a first write does.
BENCHMARK(BM_SmallPagesWriteToMemory)->Arg(10000)->Arg(100000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SmallPagesWriteToCountingSink(benchmark::State& state)
{
    WriteSmallPages<CountingSink>(state, [] { return new CountingSink; });
}
BENCHMARK(BM_SmallPagesWriteToCountingSink)->Arg(10000)->Arg(100000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
