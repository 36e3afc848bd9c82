// The file a document is saved to. A path that names a plain file, or
// nothing, is written through a new file beside it (owner-only while written)
// that is put in its place only once the whole document is on disk, so a
// failed save leaves the path as it was. Any other path (a device, a FIFO, a
// file of more than one name) is written directly, as a "wb" open does.
// Private to pdf/: the one source of the library that calls POSIX.
#ifndef PDF_SAVE_TARGET_H
#define PDF_SAVE_TARGET_H

#include <cstdio>
#include <memory>
#include <string>

#include "PdfStreams.h"

class PdfSaveTarget {
public:
    // Raises nothing: a file that cannot be made is reported by the
    // stream's first write, as PdfFileStream reports a failed open.
    explicit PdfSaveTarget(const char* path);
    // Without a Commit, the new file is closed and removed.
    ~PdfSaveTarget();
    PdfSaveTarget(const PdfSaveTarget&) = delete;
    PdfSaveTarget& operator=(const PdfSaveTarget&) = delete;

    // Where the document goes; valid until Commit.
    PdfOutputStream& Stream() { return *stream_; }
    // Flushes the file to disk, closes it and puts it at the path; a failure
    // raises -3 with errno, the new file removed and the path unchanged.
    void Commit();

private:
    void OpenBeside(const char* path);
    void Discard();

    std::string target_;  // the path, a link at it resolved to the file it names
    std::string temp_;    // the new file beside it; empty when writing the path directly
    std::FILE* file_;     // the new file; NULL when writing the path directly
    unsigned int mode_;   // the permission bits the new file takes when it is put in place
    std::unique_ptr<PdfFileStream> stream_;
};

#endif
