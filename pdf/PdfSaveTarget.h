// The file a document is saved to. The path is opened for writing as a "wb"
// open opens it, but not emptied, so that the kernel refuses exactly what that
// open refuses. A plain file is then never written before the whole document
// is: it is written into a new file beside it and renamed over it where the
// new file can take everything the old one carries (owner, group, every mode
// bit, extended attributes and access list, flags) and could be removed again
// (not in an append-only folder), or else first into a temporary file and
// copied over the file once the space it needs is reserved. A device
// or FIFO is written directly, as a "wb" open does.
// Private to pdf/: the one source of the library that calls POSIX.
#ifndef PDF_SAVE_TARGET_H
#define PDF_SAVE_TARGET_H

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "PdfStreams.h"

class PdfSaveTarget {
public:
    // Opens the path; where a "wb" open would fail, raises -3 with its errno
    // and changes nothing. A beside file that cannot be made for want of
    // space or inodes raises -3 with that errno, the path as it was.
    explicit PdfSaveTarget(const char* path);
    // Without a Commit: the beside file is removed and a file this save made
    // at the path (where none was) is removed again, through the folder it
    // was made in (held open since); an earlier file is as it was.
    ~PdfSaveTarget();
    PdfSaveTarget(const PdfSaveTarget&) = delete;
    PdfSaveTarget& operator=(const PdfSaveTarget&) = delete;

    // Where the document goes; valid until Commit.
    PdfOutputStream& Stream() { return *stream_; }
    // Puts the written document at the path; a failure raises -3 with errno.
    // Only an I/O error while the document is copied over a file that cannot
    // be replaced by a rename leaves that file holding part of it.
    void Commit();

private:
    enum Road {
        kDirect,   // a device or FIFO: the stream writes the path itself
        kRename,   // the document goes beside the file and is renamed over it
        kInPlace,  // the document goes to a temporary file, then over the file
    };

    void Open(const char* path);
    Road ChooseRoad(const char* path);
    bool OpenBeside();
    bool Replace();
    void CopyOver();
    void HoldCreatedFolder(const char* path);
    void RemoveCreated();
    void Discard();

    std::string path_;
    int file_;               // the path, open for writing; -1 once the direct stream has it
    struct stat old_;        // the file at the path when it was opened
    bool created_;           // the file was made by this save: a failure removes it
    bool throughLink_;       // ... where a link at the path named nothing
    int createdIn_;          // the folder the save made that file in, open since; -1 otherwise
    std::string createdName_;  // that file's name there
    Road road_;
    int folder_;             // the folder of the path's name (rename road); -1 otherwise
    std::string name_;       // the path's last name in that folder
    std::string beside_;     // the new file's name in that folder; empty when there is none
    std::FILE* staging_;     // where the document is written first; NULL on the direct road
    std::unique_ptr<PdfFileStream> stream_;
};

#endif
