// End-to-end helpers for kestin9x: a fresh drive per test, the real executable started with a
// command line of our making (killed on every path that leaves it running), small page
// bitmaps made with FreeImage, and the oracles' views of a PDF.
#ifndef KESTIN_TESTS_E2E_KESTIN9X_SUPPORT_H
#define KESTIN_TESTS_E2E_KESTIN9X_SUPPORT_H

#include "TestSupport.h"

#include "win32.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e9x {

inline std::string Kestin9xExe() { return std::string(KESTIN_BUILD_DIR) + "/converter9x/kestin9x"; }
inline std::string ProducerExe() { return std::string(KESTIN_BUILD_DIR) + "/tools/page-producer/page-producer"; }

// A folder on a RAM disk, for an output path on another file system than the drive's;
// removed at the end.
class RamDiskFolder {
public:
    explicit RamDiskFolder(const std::string& drive)
    {
        char made[] = "/dev/shm/kestin-out-XXXXXX";
        struct stat of_drive, of_folder;
        if (mkdtemp(made) == nullptr)
            return;
        path_ = made;
        apart_ = stat(drive.c_str(), &of_drive) == 0 && stat(made, &of_folder) == 0 &&
                 of_drive.st_dev != of_folder.st_dev;
    }
    ~RamDiskFolder()
    {
        if (!path_.empty())
            testsupport::RemoveTree(path_);
    }
    RamDiskFolder(const RamDiskFolder&) = delete;
    RamDiskFolder& operator=(const RamDiskFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Made, and on another file system than the drive.
    bool Apart() const { return apart_; }

private:
    std::string path_;
    bool apart_ = false;
};

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
typedef std::unique_ptr<FIBITMAP, BitmapUnloader> Bitmap;

using testsupport::WaitFor;

// kestin9x with one argument (its whole command line), stderr into a file. fileSizeLimit > 0
// caps every file the process writes (for write failures). Killed when the object goes away.
class Kestin9xProcess : public testsupport::ChildProcess {
public:
    Kestin9xProcess(const std::string& commandLine, const std::string& stderrPath, long fileSizeLimit = 0)
        : ChildProcess({Kestin9xExe(), commandLine}, stderrPath, fileSizeLimit)
    {
    }
};

// A small 24-bit page whose colours change with x, y and the seed.
inline Bitmap MakePage(unsigned width, unsigned height, unsigned seed)
{
    Bitmap bitmap(FreeImage_Allocate(int(width), int(height), 24));
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), int(y));
        for (unsigned x = 0; x < width; ++x) {
            line[3 * x + FI_RGBA_RED] = BYTE((x * 8 + seed * 40) & 0xFF);
            line[3 * x + FI_RGBA_GREEN] = BYTE((y * 8 + seed * 70) & 0xFF);
            line[3 * x + FI_RGBA_BLUE] = BYTE((x * y + seed * 90) & 0xFF);
        }
    }
    return bitmap;
}

// Every test on a drive of its own: KESTIN_DRIVE_C, its Temp folder and an output folder.
class Kestin9xTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KESTIN_DRIVE_C", drive_.Path().c_str(), 1);
        ASSERT_EQ(0, mkdir(Host("WINDOWS").c_str(), 0700));
        ASSERT_EQ(0, mkdir(Host("WINDOWS/Temp").c_str(), 0700));
        ASSERT_TRUE(FileExists(Kestin9xExe())) << Kestin9xExe();
    }

    static bool FileExists(const std::string& path) { return testsupport::FileExists(path); }
    std::string Host(const std::string& name) const { return drive_.Path() + "/" + name; }
    std::string Temp(const std::string& name) const { return Host("WINDOWS/Temp/" + name); }
    std::string Output(const std::string& name) const { return out_.File(name); }
    std::string Errors() const { return out_.File("stderr.txt"); }

    // Names of the plain files in a folder of the drive ("" for the root).
    std::set<std::string> FilesIn(const std::string& folder) const
    {
        return testsupport::PlainFilesIn(folder.empty() ? drive_.Path() : Host(folder));
    }

    void SaveBmp(FIBITMAP* bitmap, const std::string& hostPath) const
    {
        ASSERT_TRUE(FreeImage_Save(FIF_BMP, bitmap, hostPath.c_str(), 0)) << hostPath;
    }
    // Page file n of the job, made complete before anyone looks for it.
    void PutPage(const std::string& job, int n, unsigned width = 24, unsigned height = 16)
    {
        Bitmap page = MakePage(width, height, unsigned(n));
        SaveBmp(page.get(), Temp(job + "." + std::to_string(n)));
    }
    void PutEnd(const std::string& job) const { testsupport::WriteFile(Temp(job + ".END"), ""); }

    testsupport::TempDir drive_;
    testsupport::TempDir out_;
};

// The environment word for a converter run under strace: LeakSanitizer cannot work under a
// tracer, so a sanitizer build's leak check is off there (the other options stay).
inline std::string UnderStraceAsanOptions()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr && *options != 0 ? std::string(options) + ":" : "") +
           "detect_leaks=0";
}

inline std::string Tabbed(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    return line;
}

// The page count: pdfinfo's, or qpdf's for a document without pages (poppler refuses those).
// -1 when neither can tell.
inline int PageCount(const std::string& pdf)
{
    testsupport::RunResult info = testsupport::RunTool({"pdfinfo", pdf}, 60);
    std::smatch m;
    if (info.exitCode == 0 && std::regex_search(info.out, m, std::regex("Pages:\\s+(\\d+)")))
        return std::stoi(m[1]);
    testsupport::RunResult qpdf = testsupport::RunTool({"qpdf", "--show-npages", pdf}, 60);
    if (qpdf.exitCode == 0 && qpdf.out == "0\n")
        return 0;
    return -1;
}

// One line of `pdfimages -list`.
struct ListedImage {
    int page = 0;
    int width = 0;
    int height = 0;
    std::string color;
    int bpc = 0;
    std::string encoding;
};

inline std::vector<ListedImage> ListImages(const std::string& pdf)
{
    std::vector<ListedImage> images;
    testsupport::RunResult list = testsupport::RunTool({"pdfimages", "-list", pdf}, 60);
    EXPECT_EQ(0, list.exitCode) << list.err;
    std::regex row("^\\s*(\\d+)\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+(\\w+)\\s+\\d+\\s+(\\d+)\\s+(\\w+)");
    size_t start = 0;
    while (start < list.out.size()) {
        size_t end = list.out.find('\n', start);
        if (end == std::string::npos)
            end = list.out.size();
        std::string line = list.out.substr(start, end - start);
        std::smatch m;
        if (std::regex_search(line, m, row))
            images.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4], std::stoi(m[5]), m[6]});
        start = end + 1;
    }
    return images;
}

// The PDF passes every oracle's structural check.
inline void ExpectSoundPdf(const std::string& pdf)
{
    testsupport::CheckResult check = testsupport::QpdfCheck(pdf);
    EXPECT_TRUE(check.ok) << check.output;
    EXPECT_LE(0, PageCount(pdf));
}

// Grey-level PSNR in dB of b against a (same size), and whether the sizes match.
inline double GreyPsnr(FIBITMAP* a, FIBITMAP* b)
{
    unsigned w = FreeImage_GetWidth(a), h = FreeImage_GetHeight(a);
    if (FreeImage_GetWidth(b) != w || FreeImage_GetHeight(b) != h)
        return -1;
    Bitmap ga(FreeImage_ConvertToGreyscale(a)), gb(FreeImage_ConvertToGreyscale(b));
    double sum = 0;
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* la = FreeImage_GetScanLine(ga.get(), int(y));
        const BYTE* lb = FreeImage_GetScanLine(gb.get(), int(y));
        for (unsigned x = 0; x < w; ++x) {
            double d = double(la[x]) - double(lb[x]);
            sum += d * d;
        }
    }
    double mse = sum / (double(w) * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace e2e9x

#endif  // KESTIN_TESTS_E2E_KESTIN9X_SUPPORT_H
