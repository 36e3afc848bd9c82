// Pages with many XObjects and fonts, and registers beside one another.
//
// Drawing: a fresh document registers N XObjects (or Type 1 fonts), then one page draws each of
// them once, by name or by pointer; only the drawing is timed, best of a few rounds. The cost
// per item must not grow with N: "2000:250" is the cost per item at 2000 over that at 250.
// A font drawn by name is first looked up in the font register, through its index of names.
//
// Lookups: 4000 lookups by name in one document's register of 1000 XObjects, alone and while
// another thread renames an XObject of its own document over and over; "x alone" is the second
// time over the first. A rename in one document must cost the other nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Pdf.h"

namespace {

// An XObject with no data, valid from the start: what a register and a page see of any.
class PlainXObject : public PdfXObject {
public:
    explicit PlainXObject(PdfDoc* doc) : PdfXObject(doc) {}
    bool IsValid() const override { return true; }
};

const char* const kAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";

std::string ItemName(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

double Seconds(const std::function<void()>& step)
{
    auto start = std::chrono::steady_clock::now();
    step();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// A document with n XObjects named X0, X1 ... and a page whose contents draws them.
struct XObjectDocument {
    PdfDoc doc;
    std::vector<PdfXObject*> xobjects;
    PdfContents* contents = nullptr;

    explicit XObjectDocument(int n)
    {
        doc.CreateDocument();
        for (int i = 0; i < n; i++) {
            PdfXObject* xobject = new PlainXObject(&doc);
            doc.AddXObject(xobject, ItemName("X", i).c_str());
            xobjects.push_back(xobject);
        }
        contents = doc.AddPage()->GetContents();
    }
};

// The same with n Type 1 fonts of one definition, named F0, F1 ...; the drawing is within
// one text object.
struct FontDocument {
    PdfDoc doc;
    std::vector<PdfFont*> fonts;
    PdfContents* contents = nullptr;

    explicit FontDocument(int n)
    {
        doc.CreateDocument();
        PdfType1FontDef* def = new PdfType1FontDef();
        doc.RegisterAutoPtrObject(def);
        def->LoadAfm(kAfm);
        PdfEncodingDef* encoding = new PdfWinAnsiEncoding();
        doc.RegisterAutoPtrObject(encoding);
        for (int i = 0; i < n; i++) {
            doc.AddType1Font(def, ItemName("F", i).c_str(), encoding);
            fonts.push_back(doc.GetFontMgr()->GetFont(i));
        }
        contents = doc.AddPage()->GetContents();
        contents->BeginText();
    }
};

enum class Draw { kXObjectsByName, kXObjectsByPointer, kFontsByName, kFontsByPointer };

// Seconds to draw n items once each on a fresh page: the best of a few rounds, fewer when
// a round is long (the old cost of 2000 items was seconds).
double DrawSeconds(Draw kind, int n)
{
    double best = 0;
    double total = 0;
    for (int round = 0; round < 5 && total < 2.0; round++) {
        double took;
        if (kind == Draw::kXObjectsByName || kind == Draw::kXObjectsByPointer) {
            XObjectDocument d(n);
            std::vector<std::string> names;
            for (int i = 0; i < n; i++)
                names.push_back(ItemName("X", i));
            took = Seconds([&] {
                for (int i = 0; i < n; i++) {
                    if (kind == Draw::kXObjectsByName)
                        d.contents->ExecuteXObject(names[static_cast<size_t>(i)].c_str());
                    else
                        d.contents->ExecuteXObject(d.xobjects[static_cast<size_t>(i)]);
                }
            });
        } else {
            FontDocument d(n);
            std::vector<std::string> names;
            for (int i = 0; i < n; i++)
                names.push_back(ItemName("F", i));
            took = Seconds([&] {
                for (int i = 0; i < n; i++) {
                    if (kind == Draw::kFontsByName)
                        d.contents->SetFont(names[static_cast<size_t>(i)].c_str(), 12);
                    else
                        d.contents->SetFont(d.fonts[static_cast<size_t>(i)], 12);
                }
            });
        }
        total += took;
        best = round == 0 ? took : std::min(best, took);
    }
    return best;
}

void ReportDrawing(benchmark::State& state, Draw kind)
{
    const int sizes[] = {250, 1000, 2000};
    double perItem[3] = {0, 0, 0};
    for (auto _ : state) {
        double all = 0;
        for (int i = 0; i < 3; i++) {
            double seconds = DrawSeconds(kind, sizes[i]);
            perItem[i] = 1e6 * seconds / sizes[i];
            all += seconds;
        }
        state.SetIterationTime(all);
    }
    state.counters["us/item 250"] = perItem[0];
    state.counters["us/item 1000"] = perItem[1];
    state.counters["us/item 2000"] = perItem[2];
    state.counters["2000:250"] = perItem[2] / perItem[0];
}

void BM_DrawXObjectsByName(benchmark::State& state) { ReportDrawing(state, Draw::kXObjectsByName); }
void BM_DrawXObjectsByPointer(benchmark::State& state) { ReportDrawing(state, Draw::kXObjectsByPointer); }
void BM_DrawFontsByName(benchmark::State& state) { ReportDrawing(state, Draw::kFontsByName); }
void BM_DrawFontsByPointer(benchmark::State& state) { ReportDrawing(state, Draw::kFontsByPointer); }
BENCHMARK(BM_DrawXObjectsByName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrawXObjectsByPointer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrawFontsByName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrawFontsByPointer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Renames an XObject of a document of its own until told to stop.
class Renamer {
public:
    Renamer() : thread_([this] { Run(); }) {}
    ~Renamer()
    {
        stop_.store(true);
        thread_.join();
    }
    long Renamings() const { return renamings_.load(); }

private:
    void Run()
    {
        PdfDoc doc;
        doc.CreateDocument();
        PdfXObject* xobject = new PlainXObject(&doc);
        doc.AddXObject(xobject, "R0");
        for (long n = 1; !stop_.load(); n++) {
            xobject->SetName(n % 2 != 0 ? "R1" : "R0");
            renamings_.store(n);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> renamings_{0};
    std::thread thread_;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds for 4000 lookups of the names in turn.
double LookupSeconds(const PdfXObjectMgr* mgr, const std::vector<std::string>& names)
{
    size_t found = 0;
    double took = Seconds([&] {
        for (int i = 0; i < 4000; i++)
            found += mgr->FindXObject(names[static_cast<size_t>(i) % names.size()].c_str()) != nullptr;
    });
    benchmark::DoNotOptimize(found);
    return took;
}

void BM_LookupsBesideRenames(benchmark::State& state)
{
    const int n = 1000;
    XObjectDocument d(n);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back(ItemName("X", i));
    double alone = 0;
    double beside = 0;
    long renamings = 0;
    for (auto _ : state) {
        std::vector<double> rounds;
        for (int round = 0; round < 5; round++)
            rounds.push_back(LookupSeconds(d.doc.GetXObjectMgr(), names));
        alone = Median(rounds);
        // The median of five rounds through which the other thread renamed; a round that fell
        // into a pause of that thread does not count (ten seconds at most in all).
        rounds.clear();
        renamings = 0;
        Renamer renamer;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rounds.size() < 5 && std::chrono::steady_clock::now() < limit) {
            long before = renamer.Renamings();
            double took = LookupSeconds(d.doc.GetXObjectMgr(), names);
            long during = renamer.Renamings() - before;
            if (during > 0 && before > 0) {
                rounds.push_back(took);
                renamings += during;
            }
        }
        beside = rounds.empty() ? 0 : Median(rounds);
        state.SetIterationTime(alone + beside);
    }
    state.counters["ms alone"] = 1e3 * alone;
    state.counters["ms beside renames"] = 1e3 * beside;
    state.counters["x alone"] = beside / alone;
    state.counters["renamings"] = static_cast<double>(renamings);
}
BENCHMARK(BM_LookupsBesideRenames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
