// Job assembly: one PdfDoc per print job, one full-page image per page, the PDF written to a
// temporary file of its own and moved to the output path.
#include "PdfJob.h"

#include "paths.h"

#include "PdfContents.h"
#include "PdfDoc.h"
#include "PdfException.h"
#include "PdfImages.h"
#include "PdfPages.h"
#include "PdfStreams.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

// The samples of 8-bit page images on their way to compressed form. Each page's raw buffer is
// taken out of its registered image and deflated on a helper thread, exactly as the writer
// would deflate it, while the next page is prepared; the compressed bytes go back into the
// image before the next page is added (when ready) and before the document is written. The
// buffer in flight belongs to its helper alone, so the document is still used by one thread.
struct PdfJobPacking {
    struct Page {
        PdfStream* image;        // registered: the document owns it
        PdfMemStream* raw;       // owned here while the helper reads it
        PdfMemStream* packed;    // set by the helper; NULL when it could not compress
        HANDLE helper;
    };
    std::deque<Page> pages;      // in page order
};

namespace {

// Pages compressing at once. Compressing one page's samples takes less time than preparing
// the next page, so one helper keeps up, and only one page's raw samples wait in memory.
constexpr size_t kMaxPagesPacking = 1;

// Below this many bytes of samples a helper costs more than it saves.
constexpr int kPackInPlaceBelow = 1 << 18;

DWORD WINAPI pack_page(LPVOID parameter)
{
    auto* page = static_cast<PdfJobPacking::Page*>(parameter);
    try {
        std::unique_ptr<PdfMemStream> packed(new PdfMemStream(1024));
        page->raw->DeflateToStream(packed.get(), nullptr);
        page->packed = packed.release();
    } catch (...) {
        page->packed = nullptr;  // the writer deflates the raw samples instead
    }
    return 0;
}

// Waits for the oldest page's helper and gives its image the compressed bytes, or its raw
// samples back when they could not be compressed.
void settle_oldest(PdfJobPacking* packing)
{
    PdfJobPacking::Page& page = packing->pages.front();
    WaitForSingleObject(page.helper, INFINITE);
    CloseHandle(page.helper);
    if (page.packed != nullptr) {
        page.image->SetData(page.packed, true);
        delete page.raw;
    } else {
        page.image->SetData(page.raw, false);
    }
    packing->pages.pop_front();
}

// Settles every page whose helper is done; with wait, every page.
void settle_pages(PdfJobPacking* packing, bool wait)
{
    while (packing != nullptr && !packing->pages.empty() &&
           (wait || WaitForSingleObject(packing->pages.front().helper, 0) == WAIT_OBJECT_0))
        settle_oldest(packing);
}

// Compresses an image's samples on this thread; on failure they stay raw and the writer
// deflates them.
void pack_in_place(PdfStream* image)
{
    try {
        image->PackData();
    } catch (const PdfException&) {
    }
}

// Hands a registered, FlateDecode page image's samples to a helper; small images, and any
// image when no helper can be started, are compressed here.
void start_packing(PdfJobPacking* packing, PdfStream* image)
{
    if (packing->pages.size() >= kMaxPagesPacking)
        settle_oldest(packing);
    PdfMemStream* raw = image->TakeData();
    if (raw == nullptr)
        return;
    if (raw->GetSize() < kPackInPlaceBelow) {
        image->SetData(raw, false);
        pack_in_place(image);
        return;
    }
    packing->pages.push_back(PdfJobPacking::Page{image, raw, nullptr, nullptr});
    PdfJobPacking::Page& page = packing->pages.back();
    page.helper = CreateThread(nullptr, 0, pack_page, &page, 0, nullptr);
    if (page.helper == nullptr) {
        packing->pages.pop_back();
        image->SetData(raw, false);
        pack_in_place(image);
    }
}

// Drops the pages in flight without settling them (the document is about to go).
void discard_packing(PdfJobPacking* packing)
{
    if (packing == nullptr)
        return;
    for (PdfJobPacking::Page& page : packing->pages) {
        WaitForSingleObject(page.helper, INFINITE);
        CloseHandle(page.helper);
        delete page.packed;
        delete page.raw;
    }
    delete packing;
}

// The document is written through the handle that created the temporary file exclusively.
class HandleOutputStream : public PdfOutputStream {
public:
    explicit HandleOutputStream(HANDLE file) : file_(file) {}
    HandleOutputStream(const HandleOutputStream&) = delete;
    HandleOutputStream& operator=(const HandleOutputStream&) = delete;
    ~HandleOutputStream() override
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    // Writes go through a buffer: the library hands over its data a block of 1024 bytes at a
    // time, and each file write is a system call or more.
    int Write(const void* data, int length) override
    {
        CheckWrite(length);
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        if (length >= kBufferSize) {
            Drain();
            Put(bytes, length);
        } else {
            if (used_ + length > kBufferSize)
                Drain();
            std::memcpy(buffer_.get() + used_, bytes, static_cast<size_t>(length));
            used_ += length;
        }
        AddWritten(length);
        return length;
    }

    // Writes what waits, flushes and closes; a failure raises -3. The data reaches the disk
    // before the file is moved to its output path, and the job record learns that the file
    // under name is written whole.
    template <typename Char>
    void Close(const Char* name)
    {
        Drain();
        HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        BOOL flushed = FlushFileBuffers(file);
        if (flushed)
            temp_file_written(name, file);
        BOOL closed = CloseHandle(file);
        if (!flushed || !closed)
            throw PdfException(PDF_ERR_FILE, "ERROR: cannot close the temporary PDF file (error %u).",
                               static_cast<unsigned>(GetLastError()));
    }

private:
    static constexpr int kBufferSize = 1 << 16;

    void Put(const unsigned char* data, int length)
    {
        DWORD done = 0;
        if (length > 0 &&
            (!WriteFile(file_, data, static_cast<DWORD>(length), &done, nullptr) ||
             done != static_cast<DWORD>(length)))
            throw PdfException(PDF_ERR_FILE, "ERROR: cannot write the temporary PDF file (error %u).",
                               static_cast<unsigned>(GetLastError()));
    }

    void Drain()
    {
        int waiting = used_;
        used_ = 0;
        Put(buffer_.get(), waiting);
    }

    HANDLE file_;
    std::unique_ptr<unsigned char[]> buffer_{new unsigned char[kBufferSize]};
    int used_ = 0;
};

// Deletes the recorded page images and frees the record; the document must be gone.
template <typename Char>
void release_job(BasicPdfJob<Char>* job)
{
    for (int32_t slot = 1; slot < job->count; ++slot)
        temp_file_delete(job->paths[slot]);
    discard_packing(job->packing);
    GlobalFree(job);
}

// The image object of one prepared page, loaded; deleted here when its load fails.
std::unique_ptr<PdfImage> load_page_image(PdfDoc* document, int32_t colorMode, const char* hostPath)
{
    if (colorMode == kColorModeJpeg) {
        std::unique_ptr<PdfJpegImage> jpeg(new PdfJpegImage(document));
        jpeg->LoadFromFile(hostPath);
        return jpeg;
    }
    std::unique_ptr<PdfPngImage> png(new PdfPngImage(document));
    png->LoadFromFile(hostPath);
    png->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    return png;
}

}  // namespace

bool page_size_points(int32_t width, int32_t height, int32_t resolution, int32_t* widthPoints,
                      int32_t* heightPoints)
{
    if (resolution <= 0)
        return false;
    // The width passes through a 32-bit float, the height stays in double precision.
    float widthInFloat = static_cast<float>(double(width) / resolution * 72.0);
    double w = std::trunc(double(widthInFloat) + 0.5);
    double h = std::trunc(double(height) / resolution * 72.0 + 0.5);
    if (!(w >= INT32_MIN && w <= INT32_MAX && h >= INT32_MIN && h <= INT32_MAX))
        return false;
    *widthPoints = static_cast<int32_t>(w);
    *heightPoints = static_cast<int32_t>(h);
    return true;
}

template <typename Char>
BasicPdfJob<Char>* pdf_job_begin(const Char* outputPath)
{
    if (outputPath == nullptr || path_length(outputPath) >= MAX_PATH)
        return nullptr;
    auto* job = static_cast<BasicPdfJob<Char>*>(GlobalAlloc(GMEM_FIXED, sizeof(BasicPdfJob<Char>)));
    if (job == nullptr)
        return nullptr;
    job->document = nullptr;
    job->packing = nullptr;
    job->count = 0;
    try {
        std::unique_ptr<PdfDoc> document(new PdfDoc);
        document->CreateDocument();
        job->packing = new PdfJobPacking;
        job->document = document.release();
    } catch (...) {
        delete job->packing;
        GlobalFree(job);
        throw;
    }
    path_copy(job->paths[0], MAX_PATH, outputPath);
    job->count = 1;
    return job;
}

template <typename Char>
const char* pdf_job_page_refusal(const BasicPdfJob<Char>* job, const BasicPageImage<Char>* image)
{
    int32_t width = 0;
    int32_t height = 0;
    if (job == nullptr || job->document == nullptr)
        return "no job is open";
    if (job->count > kMaxJobPages)
        return "the job already holds 4096 pages";
    if (!page_size_points(image->width, image->height, image->resolution, &width, &height) ||
        width < 1 || height < 1 || width > kMaxPagePoints || height > kMaxPagePoints)
        return "the page would be smaller than 1 point or larger than 32767 points";
    if (path_to_host(image->path).empty())
        return "the prepared image's name cannot be converted";
    return nullptr;
}

template <typename Char>
int pdf_job_add_page(BasicPdfJob<Char>* job, const BasicPageImage<Char>* image)
{
    if (job == nullptr || image == nullptr)
        return 0;
    if (pdf_job_page_refusal(job, image) != nullptr) {
        temp_file_delete(image->path);
        return 0;
    }
    int32_t width = 0;
    int32_t height = 0;
    page_size_points(image->width, image->height, image->resolution, &width, &height);
    std::string hostPath = path_to_host(image->path);

    PdfDoc* document = job->document;
    settle_pages(job->packing, false);
    try {
        // Loaded before the page is added, so an image that fails leaves no empty page.
        std::unique_ptr<PdfImage> picture = load_page_image(document, image->color_mode, hostPath.c_str());
        PdfPage* page = document->AddPage();
        if (page == nullptr)
            throw PdfException(PDF_ERR_INVALID, "ERROR: pdf_job_add_page the document has no page tree.");
        page->SetSize(width, height);
        PdfContents* contents = page->GetContents();
        // From this call on the document owns the image, also when the call fails.
        PdfImage* registered = picture.release();
        document->AddXObject(registered, nullptr);
        if (registered->GetFilters() & PDF_STREAM_FILTER_FLATE_DECODE)
            start_packing(job->packing, registered);
        contents->GSave();
        contents->Concat(width, 0, 0, height, 0, 0);
        contents->ExecuteXObject(registered);
        contents->GRestore();
    } catch (...) {
        temp_file_delete(image->path);
        throw;
    }
    path_copy(job->paths[job->count], MAX_PATH, image->path);
    ++job->count;
    return 1;
}

template <typename Char>
int pdf_job_finish(BasicPdfJob<Char>* job, Char* keptPath)
{
    if (keptPath != nullptr)
        keptPath[0] = 0;
    if (job == nullptr)
        return 0;
    Char tempName[MAX_PATH];
    HANDLE file = create_temp_file("\\qvtemp", ".pdf", tempName, MAX_PATH);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        pdf_job_drop(job);
        throw PdfException(PDF_ERR_FILE, "ERROR: pdf_job_finish cannot create a temporary PDF file (error %u).",
                           static_cast<unsigned>(error));
    }
    try {
        settle_pages(job->packing, true);
        HandleOutputStream out(file);
        job->document->WriteToStream(out);
        out.Close(tempName);
    } catch (...) {
        temp_file_delete(tempName);
        pdf_job_drop(job);
        throw;
    }
    delete job->document;
    job->document = nullptr;
    BOOL moved = temp_file_move(tempName, job->paths[0]);
    const DWORD moveError = moved ? ERROR_SUCCESS : GetLastError();
    // At its output path the PDF is the job's result, no leftover. One kept in the root folder
    // stays in the record until the caller has named it: a run that dies before that leaves it
    // for the next start to name.
    if (moved || keptPath == nullptr)
        temp_file_forget(tempName);
    release_job(job);
    if (!moved && keptPath != nullptr)
        path_copy(keptPath, MAX_PATH, tempName);
    SetLastError(moveError);
    return moved ? 1 : 0;
}

template <typename Char>
void pdf_job_drop(BasicPdfJob<Char>* job)
{
    if (job == nullptr)
        return;
    // The helpers finish with their buffers before the images they came from go.
    discard_packing(job->packing);
    job->packing = nullptr;
    delete job->document;
    job->document = nullptr;
    release_job(job);
}

// Both character builds.
template PdfJobW* pdf_job_begin<WCHAR>(const WCHAR*);
template PdfJobA* pdf_job_begin<char>(const char*);
template int pdf_job_add_page<WCHAR>(PdfJobW*, const PageImageW*);
template int pdf_job_add_page<char>(PdfJobA*, const PageImageA*);
template const char* pdf_job_page_refusal<WCHAR>(const PdfJobW*, const PageImageW*);
template const char* pdf_job_page_refusal<char>(const PdfJobA*, const PageImageA*);
template int pdf_job_finish<WCHAR>(PdfJobW*, WCHAR*);
template int pdf_job_finish<char>(PdfJobA*, char*);
template void pdf_job_drop<WCHAR>(PdfJobW*);
template void pdf_job_drop<char>(PdfJobA*);
