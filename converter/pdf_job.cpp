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
#include <memory>

namespace {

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
    // before the file is moved to its output path.
    void Close()
    {
        Drain();
        HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        BOOL flushed = FlushFileBuffers(file);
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
        path_delete(job->paths[slot]);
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
    job->count = 0;
    try {
        std::unique_ptr<PdfDoc> document(new PdfDoc);
        document->CreateDocument();
        job->document = document.release();
    } catch (...) {
        GlobalFree(job);
        throw;
    }
    path_copy(job->paths[0], MAX_PATH, outputPath);
    job->count = 1;
    return job;
}

template <typename Char>
int pdf_job_add_page(BasicPdfJob<Char>* job, const BasicPageImage<Char>* image)
{
    if (job == nullptr || image == nullptr)
        return 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string hostPath = path_to_host(image->path);
    if (job->count > kMaxJobPages || job->document == nullptr ||
        !page_size_points(image->width, image->height, image->resolution, &width, &height) ||
        width < 1 || height < 1 || width > kMaxPagePoints || height > kMaxPagePoints ||
        hostPath.empty()) {
        path_delete(image->path);
        return 0;
    }

    PdfDoc* document = job->document;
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
        contents->GSave();
        contents->Concat(width, 0, 0, height, 0, 0);
        contents->ExecuteXObject(registered);
        contents->GRestore();
    } catch (...) {
        path_delete(image->path);
        throw;
    }
    path_copy(job->paths[job->count], MAX_PATH, image->path);
    ++job->count;
    return 1;
}

template <typename Char>
int pdf_job_finish(BasicPdfJob<Char>* job)
{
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
        HandleOutputStream out(file);
        job->document->WriteToStream(out);
        out.Close();
    } catch (...) {
        path_delete(tempName);
        pdf_job_drop(job);
        throw;
    }
    delete job->document;
    job->document = nullptr;
    BOOL moved = path_move(tempName, job->paths[0]);
    release_job(job);
    return moved ? 1 : 0;
}

template <typename Char>
void pdf_job_drop(BasicPdfJob<Char>* job)
{
    if (job == nullptr)
        return;
    delete job->document;
    job->document = nullptr;
    release_job(job);
}

// Both character builds.
template PdfJobW* pdf_job_begin<WCHAR>(const WCHAR*);
template PdfJobA* pdf_job_begin<char>(const char*);
template int pdf_job_add_page<WCHAR>(PdfJobW*, const PageImageW*);
template int pdf_job_add_page<char>(PdfJobA*, const PageImageA*);
template int pdf_job_finish<WCHAR>(PdfJobW*);
template int pdf_job_finish<char>(PdfJobA*);
template void pdf_job_drop<WCHAR>(PdfJobW*);
template void pdf_job_drop<char>(PdfJobA*);
