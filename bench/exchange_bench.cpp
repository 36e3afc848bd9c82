// kestin through its exchange file: the latency from "EXEC" to "DONE" of a command that does
// nothing, and pages per second of a 20-page A4 job at 300 dpi (2480 x 3508, 24 bits) in colour
// mode 2 (JPEG) and mode 0 (8-bit PNG), beside the same pages through the job functions called
// directly in this process. The real kestin runs on a drive folder of its own.
#include <benchmark/benchmark.h>

#include "PageImage.h"
#include "PdfJob.h"
#include "exchange.h"
#include "page_bitmap.h"

#include <FreeImage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that kestin inherits this process's environment, including the
// KESTIN_DRIVE_C that main sets before any benchmark runs.
extern char** environ;

namespace {

using benchpage::kHeight;
using benchpage::kWidth;
// Each job is this many pages, so items processed is iterations times 20 and the report shows
// pages per second.
constexpr int kJobPages = 20;

// The temporary directory made in main and exported as KESTIN_DRIVE_C; a file the commands name as
// C:\page.bmp is written here as Host("page.bmp").
std::string g_drive;
std::string g_kestin;

std::string Host(const std::string& name) { return g_drive + "/" + name; }

const std::string& PageBmpBytes()
{
    // The page is drawn and saved once, on the first call while the cache is empty; later calls
    // only return the cached bytes, and the BMP file used to get them is removed.
    static std::string bytes;
    if (bytes.empty()) {
        FIBITMAP* page = benchpage::DrawnPage(true);
        bytes = benchpage::BmpBytes(page, Host("source.bmp"));
        FreeImage_Unload(page);
        std::remove(Host("source.bmp").c_str());
    }
    return bytes;
}

void WritePageBmp(const std::string& name)
{
    benchpage::WriteBytes(Host(name), PageBmpBytes());
}

// The running kestin and the producer's handle on its exchange file.
class Kestin {
public:
    bool Start()
    {
        // Removes an exchange file left in the drive by an earlier run, so the wait below opens
        // only the file this kestin creates.
        std::remove(Host("WINDOWS/OrvaneSharedMem").c_str());
        char* argv[] = {const_cast<char*>(g_kestin.c_str()), nullptr};
        if (posix_spawn(&pid_, g_kestin.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;
        // Polls every 1 ms for up to 10 s until kestin has created the exchange file; on a timeout
        // pid_ is already set, so the destructor still reaps the child.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((file_ = exchange_open_existing(EXCHANGE_FILE_NAME)) == INVALID_HANDLE_VALUE) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Sends QUIT only if the exchange file was opened, then waits up to 10 s for the child to exit
    // and kills it with SIGKILL after that.
    ~Kestin()
    {
        if (file_ != INVALID_HANDLE_VALUE) {
            Command(EXCHANGE_CMD_QUIT, {});
            CloseHandle(file_);
        }
        if (pid_ > 0) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // One command, answered; polls the answer every 0.1 ms so that the figure is kestin's.
    bool Command(LPCWSTR command,
                 const std::vector<std::pair<std::u16string, std::u16string>>& params)
    {
        // Zeroing first leaves every unused field and parameter slot empty; the status, command
        // and parameters then go out in a single block write, and a short write fails the command.
        ExchangeBlock block;
        memset(&block, 0, sizeof block);
        exchange_set_field(block.status, EXCHANGE_WORD_UNITS, EXCHANGE_STATUS_EXEC);
        exchange_set_field(block.command, EXCHANGE_WORD_UNITS, command);
        for (const auto& p : params)
            exchange_add_param(&block, p.first.c_str(), p.second.c_str());
        if (exchange_write_block(file_, &block) != EXCHANGE_BLOCK_BYTES)
            return false;
        // The long deadline leaves room for a full CREATEPAGE of a 300 dpi page, not just a NOOP.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!exchange_check_status(file_, EXCHANGE_STATUS_DONE)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    pid_t pid_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Widens the ASCII digits one by one, e.g. 2480 becomes u"2480"; this works because to_string
// yields only ASCII characters.
std::u16string Num(int v)
{
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

void BM_ExchangeNoOpLatency(benchmark::State& state)
{
    Kestin kestin;
    if (!kestin.Start()) {
        state.SkipWithError("kestin did not start");
        return;
    }
    for (auto _ : state) {
        if (!kestin.Command(u"NOOP", {})) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
// Real time is used because the work happens in the kestin process, not on this thread.
BENCHMARK(BM_ExchangeNoOpLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_KestinJob(benchmark::State& state)
{
    const int mode = int(state.range(0));
    // Builds the cached page before any timing, so drawing and the first BMP save do not fall into
    // the first iteration.
    PageBmpBytes();
    Kestin kestin;
    if (!kestin.Start()) {
        state.SkipWithError("kestin did not start");
        return;
    }
    for (auto _ : state) {
        std::remove(Host("job.pdf").c_str());
        if (!kestin.Command(EXCHANGE_CMD_STARTDOC, {{u"PDF_PATH", u"C:\\job.pdf"}})) {
            state.SkipWithError("STARTDOC");
            break;
        }
        for (int page = 0; page < kJobPages; ++page) {
            // Only kestin's handling of the page is timed; writing the complete bitmap is the
            // producer's part.
            state.PauseTiming();
            WritePageBmp("page.bmp");  // the producer's part: a complete bitmap
            state.ResumeTiming();
            if (!kestin.Command(EXCHANGE_CMD_CREATEPAGE,
                                {{u"BMP_PATH", u"C:\\page.bmp"}, {u"BMP_WIDTH", Num(kWidth)},
                                 {u"BMP_HEIGHT", Num(kHeight)}, {u"BMP_BPP", u"24"},
                                 {u"BMP_RESOL", u"300"}, {u"BMP_APPRESOL", u"0"},
                                 {u"BMP_ISCOLOR", Num(mode)}})) {
                state.SkipWithError("CREATEPAGE");
                break;
            }
        }
        if (!kestin.Command(EXCHANGE_CMD_ENDDOC, {})) {
            state.SkipWithError("ENDDOC");
            break;
        }
    }
    // With Iterations(1) this is one 20-page job per mode.
    state.SetItemsProcessed(state.iterations() * kJobPages);
    std::remove(Host("job.pdf").c_str());
}
BENCHMARK(BM_KestinJob)->ArgName("mode")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

void BM_DirectJob(benchmark::State& state)
{
    const int mode = int(state.range(0));
    PageBmpBytes();
    // FreeImage is initialised in this process for the direct runs and de-initialised once they
    // end.
    FreeImage_Initialise(FALSE);
    for (auto _ : state) {
        std::remove(Host("direct.pdf").c_str());
        PdfJobW* job = pdf_job_begin<WCHAR>(u"C:\\direct.pdf");
        for (int page = 0; page < kJobPages; ++page) {
            state.PauseTiming();
            WritePageBmp("page.bmp");
            // Value-initialising the record leaves its path zero-terminated after the char16_t
            // copy below.
            PageImageW record{};
            std::u16string path = u"C:\\page.bmp";
            std::copy(path.begin(), path.end(), record.path);
            record.width = kWidth;
            record.height = kHeight;
            record.bpp = 24;
            record.resolution = 300;
            record.color_mode = mode;
            state.ResumeTiming();
            if (prepare_page_image(&record) != 1 || pdf_job_add_page(job, &record) != 1)
                state.SkipWithError("page refused");
        }
        pdf_job_finish(job);
    }
    state.SetItemsProcessed(state.iterations() * kJobPages);
    FreeImage_DeInitialise();
    std::remove(Host("direct.pdf").c_str());
}
BENCHMARK(BM_DirectJob)->ArgName("mode")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // kestin sits in the converter folder of the same build.
    char self[4096];
    // readlink does not terminate the buffer, so its returned length is used; argv[0] is the
    // fallback.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    // Strips the file name, so kestin is looked up at ../converter/kestin next to this binary's
    // directory.
    dir = dir.substr(0, dir.rfind('/'));
    g_kestin = dir + "/../converter/kestin";
    // mkdtemp fills in the X's; the variable is set before the benchmarks run, so each spawned
    // kestin sees this drive.
    char drive[] = "/tmp/kestin-bench-XXXXXX";
    if (!mkdtemp(drive))
        return 1;
    g_drive = drive;
    setenv("KESTIN_DRIVE_C", drive, 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the drive with whatever the runs left in it; the exit status reflects only this
    // cleanup.
    std::string clean = "rm -rf '" + g_drive + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
