// Per-page cost of the converters' page road for an A4 page at 300 dpi (2480 x 3508, 24 bits):
// prepare_page_image + pdf_job_add_page in colour mode 2 (JPEG) and mode 0 (8-bit PNG), against
// the floor of FreeImage's BMP load plus the save of the same kind of file, and the single steps
// of that road. The end of the job (the PDF written) is measured per page on its own. After the
// benchmarks the program reruns itself once per mode for a 20-page and a 200-page job and
// reports each run's peak memory (the child's own VmHWM) beside the PDF it wrote.
#include <benchmark/benchmark.h>

#include "PageImage.h"
#include "PdfJob.h"
#include "page_bitmap.h"

#include "PdfDoc.h"
#include "PdfImages.h"
#include "PdfStreams.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using benchpage::kHeight;
using benchpage::kWidth;

struct Unload {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
typedef std::unique_ptr<FIBITMAP, Unload> Bitmap;

std::string g_drive;

std::string Host(const std::string& name) { return g_drive + "/" + name; }

// The page: a real document page rendered by pdftoppm when one is installed, else a drawn one
// with text-like strokes and a photo-like gradient, so the encoders see page content.
Bitmap MakePage()
{
    const char* pdfs[] = {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                          "/usr/share/doc/libtasn1-doc/libtasn1.pdf"};
    for (const char* pdf : pdfs) {
        if (access(pdf, R_OK) != 0)
            continue;
        std::string out = Host("render");
        std::string command = "pdftoppm -r 300 -f 1 -l 1 -scale-to-x " + std::to_string(kWidth) +
                              " -scale-to-y " + std::to_string(kHeight) + " -png -singlefile '" + pdf +
                              "' '" + out + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            Bitmap png(FreeImage_Load(FIF_PNG, (out + ".png").c_str(), 0));
            std::remove((out + ".png").c_str());
            if (png)
                return Bitmap(FreeImage_ConvertTo24Bits(png.get()));
        }
    }
    return Bitmap(benchpage::DrawnPage(false));
}

// The page as a BMP file's bytes; its file "source.bmp" stays in the drive for the floor's
// steps and the child runs.
const std::string& PageBmpBytes()
{
    static std::string bytes;
    if (bytes.empty()) {
        Bitmap page = MakePage();
        bytes = benchpage::BmpBytes(page.get(), Host("source.bmp"));
    }
    return bytes;
}

void WritePageBmp(const std::string& name)
{
    benchpage::WriteBytes(Host(name), PageBmpBytes());
}

PageImageA PageRecord(int mode)
{
    PageImageA record{};
    std::strcpy(record.path, "C:\\page.bmp");
    record.width = kWidth;
    record.height = kHeight;
    record.bpp = 24;
    record.resolution = 300;
    record.color_mode = mode;
    return record;
}

// prepare + add, per page; the job is dropped every few pages (outside the timing) so the
// document does not grow without bound.
void BM_PrepareAndAdd(benchmark::State& state)
{
    const int mode = int(state.range(0));
    PdfJobA* job = pdf_job_begin("C:\\bench.pdf");
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WritePageBmp("page.bmp");
        if (pages == 8) {
            pdf_job_drop(job);
            job = pdf_job_begin("C:\\bench.pdf");
            pages = 0;
        }
        PageImageA record = PageRecord(mode);
        state.ResumeTiming();
        if (prepare_page_image(&record) != 1 || pdf_job_add_page(job, &record) != 1)
            state.SkipWithError("page refused");
        ++pages;
    }
    pdf_job_drop(job);
}
BENCHMARK(BM_PrepareAndAdd)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// prepare alone, per page, so the job's share (library image load, page) is the difference.
void BM_PrepareOnly(benchmark::State& state)
{
    const int mode = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        WritePageBmp("page.bmp");
        PageImageA record = PageRecord(mode);
        state.ResumeTiming();
        if (prepare_page_image(&record) != 1)
            state.SkipWithError("page refused");
        state.PauseTiming();
        std::remove(platform_host_path(record.path).c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareOnly)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: FreeImage's BMP load and the save of the same kind of file, nothing else
// (mode 0 needs the 8-bit reduction to have an 8-bit PNG to save).
void BM_Floor(benchmark::State& state)
{
    const int mode = int(state.range(0));
    WritePageBmp("floor.bmp");
    std::string in = Host("floor.bmp"), out = Host(mode == 2 ? "floor.jpg" : "floor.png");
    for (auto _ : state) {
        Bitmap page(FreeImage_Load(FIF_BMP, in.c_str(), 0));
        if (mode == 2) {
            FreeImage_Save(FIF_JPEG, page.get(), out.c_str(), 0);
        } else {
            Bitmap grey(FreeImage_ConvertTo8Bits(page.get()));
            FreeImage_Save(FIF_PNG, grey.get(), out.c_str(), 0);
        }
    }
}
BENCHMARK(BM_Floor)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The single steps of the page road, to show where time beyond the floor goes. The road saves
// its temporary PNG at zlib's fastest level; the floor and "png save" use FreeImage's default.
// "grey samples deflate" is the job's helper-thread work, off the road's own thread.
enum Step {
    kLoad, kFlip, kReduce, kSavePng, kSavePngFast, kSaveJpeg, kLibraryPng, kLibraryJpeg, kDeflateSamples,
    kDeleteWrite
};
const char* const kStepNames[] = {"bmp load",         "flip vertical",     "reduce to 8 bits",
                                  "png save",         "png save, fastest", "jpeg save",
                                  "library png load", "library jpeg load", "grey samples deflate",
                                  "bmp write+delete"};

void BM_Step(benchmark::State& state)
{
    const Step step = Step(state.range(0));
    state.SetLabel(kStepNames[step]);
    WritePageBmp("step.bmp");
    Bitmap page(FreeImage_Load(FIF_BMP, Host("step.bmp").c_str(), 0));
    Bitmap grey(FreeImage_ConvertTo8Bits(page.get()));
    FreeImage_Save(FIF_PNG, grey.get(), Host("step.png").c_str(), PNG_Z_BEST_SPEED);
    FreeImage_Save(FIF_JPEG, page.get(), Host("step.jpg").c_str(), 0);
    PdfDoc doc;
    doc.CreateDocument();
    PdfPngImage samples(&doc);
    samples.LoadFromFile(Host("step.png").c_str());
    for (auto _ : state) {
        switch (step) {
        case kLoad: Bitmap(FreeImage_Load(FIF_BMP, Host("step.bmp").c_str(), 0)); break;
        case kFlip: FreeImage_FlipVertical(page.get()); break;
        case kReduce: Bitmap(FreeImage_ConvertTo8Bits(page.get())); break;
        case kSavePng: FreeImage_Save(FIF_PNG, grey.get(), Host("out.png").c_str(), 0); break;
        case kSavePngFast: FreeImage_Save(FIF_PNG, grey.get(), Host("out.png").c_str(), PNG_Z_BEST_SPEED); break;
        case kSaveJpeg: FreeImage_Save(FIF_JPEG, page.get(), Host("out.jpg").c_str(), 0); break;
        case kLibraryPng: {
            PdfPngImage image(&doc);
            image.LoadFromFile(Host("step.png").c_str());
            break;
        }
        case kLibraryJpeg: {
            PdfJpegImage image(&doc);
            image.LoadFromFile(Host("step.jpg").c_str());
            break;
        }
        case kDeflateSamples: {
            PdfMemStream packed(1024);
            samples.GetData()->DeflateToStream(&packed, nullptr);
            break;
        }
        case kDeleteWrite:
            WritePageBmp("gone.bmp");
            std::remove(Host("gone.bmp").c_str());
            break;
        }
    }
}
BENCHMARK(BM_Step)->DenseRange(kLoad, kDeleteWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The job's end, per page: the document of 4 pages written to memory (JPEG data and the
// grey pages' compressed samples copied out).
void BM_WritePerPage(benchmark::State& state)
{
    const int mode = int(state.range(0));
    PdfJobA* job = pdf_job_begin("C:\\bench.pdf");
    for (int i = 0; i < 4; ++i) {
        WritePageBmp("page.bmp");
        PageImageA record = PageRecord(mode);
        if (prepare_page_image(&record) != 1 || pdf_job_add_page(job, &record) != 1)
            state.SkipWithError("page refused");
    }
    for (auto _ : state) {
        PdfMemStream out(65536);
        job->document->WriteToStream(out);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * 4);
    pdf_job_drop(job);
}
BENCHMARK(BM_WritePerPage)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page file copied from the one the parent left, through a small buffer, so the child's
// peak is the converters' alone.
void CopySourceBmp(const std::string& name)
{
    FILE* in = std::fopen(Host("source.bmp").c_str(), "rb");
    FILE* out = std::fopen(Host(name).c_str(), "wb");
    if (!in || !out)
        std::abort();
    std::vector<char> buffer(1 << 16);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        if (std::fwrite(buffer.data(), 1, n, out) != n)
            std::abort();
    std::fclose(in);
    std::fclose(out);
}

// One whole job of the given pages in this process (the child run): prepare, add, finish.
int RunJob(int mode, int pages)
{
    std::remove(Host("peak.pdf").c_str());
    PdfJobA* job = pdf_job_begin("C:\\peak.pdf");
    for (int i = 0; i < pages; ++i) {
        CopySourceBmp("page.bmp");
        PageImageA record = PageRecord(mode);
        if (prepare_page_image(&record) != 1 || pdf_job_add_page(job, &record) != 1)
            return 1;
    }
    if (pdf_job_finish(job) != 1)
        return 1;
    // The child's own high-water mark: ru_maxrss would carry the parent's over the exec.
    FILE* status = std::fopen("/proc/self/status", "r");
    FILE* out = std::fopen(Host("peak.hwm").c_str(), "w");
    if (status == nullptr || out == nullptr)
        return 1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            std::fputs(line + 6, out);
    std::fclose(status);
    return std::fclose(out) == 0 ? 0 : 1;
}

// A job's memory must not grow with its pages: its peak is set against 64 MiB plus the size
// of the PDF it wrote, at 20 and at 200 pages.
void ReportPeakMemory(const char* self)
{
    PageBmpBytes();  // made once here, so the child finds it ready in the drive
    for (int pages : {20, 200}) {
        for (int mode : {2, 0}) {
            pid_t child = fork();
            if (child == 0) {
                std::string modeArg = std::to_string(mode), pagesArg = std::to_string(pages);
                execl(self, self, "--job-peak", modeArg.c_str(), pagesArg.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            struct stat written {};
            long peakKiB = 0;
            FILE* hwm = nullptr;
            bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0 && stat(Host("peak.pdf").c_str(), &written) == 0 &&
                       (hwm = std::fopen(Host("peak.hwm").c_str(), "r")) != nullptr &&
                       std::fscanf(hwm, "%ld", &peakKiB) == 1;
            if (hwm != nullptr)
                std::fclose(hwm);
            if (!ran) {
                std::printf("peak memory, %d-page job, mode %d: run failed\n", pages, mode);
                continue;
            }
            double peak = double(peakKiB) / 1024.0;
            double output = double(written.st_size) / 1048576.0;
            std::printf("peak memory, %3d-page job, mode %d: %6.1f MiB (VmHWM); PDF %6.1f MiB; "
                        "64 MiB + PDF = %6.1f MiB: %s\n",
                        pages, mode, peak, output, 64.0 + output, peak <= 64.0 + output ? "within" : "OVER");
        }
    }
    std::remove(Host("peak.pdf").c_str());
    std::remove(Host("peak.hwm").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    char drive[] = "/tmp/kestin-bench-XXXXXX";
    if (argc == 4 && std::strcmp(argv[1], "--job-peak") == 0) {
        // The child keeps the parent's drive (inherited environment).
        g_drive = std::getenv("KESTIN_DRIVE_C");
        return RunJob(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (mkdtemp(drive) == nullptr)
        return 1;
    g_drive = drive;
    setenv("KESTIN_DRIVE_C", drive, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportPeakMemory("/proc/self/exe");
    std::string cleanup = std::string("rm -rf '") + drive + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
