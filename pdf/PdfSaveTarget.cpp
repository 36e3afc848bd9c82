#include "PdfSaveTarget.h"

// The C library can rename a file, but it cannot make one owner-only, learn
// what a path names, give a file the permissions of the one it replaces or
// put its bytes on disk: those few POSIX calls are here and nowhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>

#include "PdfException.h"
#include "PdfInternal.h"

namespace {

// What the path names, as far as a save cares. The file to replace is the path
// itself or, for a link, the file it names; false: write the path directly.
bool ReplaceableTarget(const char* path, std::string& target, struct stat& st, bool& exists)
{
    struct stat at;
    if (::lstat(path, &at) != 0) {
        // Nothing there: a new file. Anything else the direct open reports.
        exists = false;
        target = path;
        return errno == ENOENT;
    }
    exists = true;
    if (S_ISLNK(at.st_mode)) {
        // The link stays and the file it names gets the bytes, as through "wb";
        // a link to nothing is left to the direct open, which makes that file.
        char* resolved = ::realpath(path, nullptr);
        if (resolved == nullptr)
            return false;
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &at) != 0)
            return false;
    } else {
        target = path;
    }
    st = at;
    // A second name of the file would keep the old bytes after a rename.
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A seed for the new file's name: the system's random source, or where it
// fails the clock and this call's stack address (the exclusive open still
// refuses a name that is taken).
unsigned int Seed()
{
    try {
        return std::random_device()();
    } catch (...) {
        int here = 0;
        return static_cast<unsigned int>(std::time(nullptr)) ^
               static_cast<unsigned int>(reinterpret_cast<uintptr_t>(&here));
    }
}

// Makes a file of a name of its own beside target ("<target>.XXXXXX"),
// exclusively, with the given permissions (less the umask); -1 and errno when
// it cannot be made.
int CreateBeside(const std::string& target, mode_t mode, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(Seed());
    for (int attempt = 0; attempt < 100; attempt++) {
        name = target + '.';
        for (int i = 0; i < 6; i++)
            name += kLetters[random() % (sizeof kLetters - 1)];
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The permission bits a "wb" open gives a new file beside target: the umask
// and the folder's default ACL decide them, so they are read off an empty
// file made so and removed at once.
bool NewFileMode(const std::string& target, unsigned int& mode)
{
    std::string name;
    int fd = CreateBeside(target, 0666, name);
    if (fd < 0)
        return false;
    struct stat st;
    bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    ::unlink(name.c_str());
    if (known)
        mode = st.st_mode & 0777;
    return known;
}

}  // namespace

PdfSaveTarget::PdfSaveTarget(const char* path) : file_(nullptr), mode_(0)
{
    if (path != nullptr)
        OpenBeside(path);
    // Where no new file could be made beside it, the path is written directly,
    // with the errors a "wb" open gives (a missing folder among them).
    try {
        if (file_ != nullptr)
            stream_.reset(new PdfFileStream(file_, false));
        else
            stream_.reset(new PdfFileStream(path));
    } catch (...) {
        Discard();  // no memory for the stream: the new file goes again
        throw;
    }
}

PdfSaveTarget::~PdfSaveTarget()
{
    Discard();
}

void PdfSaveTarget::OpenBeside(const char* path)
{
    struct stat old = {};
    bool exists = false;
    if (!ReplaceableTarget(path, target_, old, exists))
        return;
    int fd = CreateBeside(target_, 0600, temp_);
    if (fd < 0) {
        temp_.clear();
        return;
    }
    bool ready = true;
    if (exists) {
        // The new file takes the old one's owner and group, or the path is
        // written directly: a save never hands a user's file to another.
        mode_ = old.st_mode & 0777;
        struct stat made;
        ready = ::fstat(fd, &made) == 0;
        if (ready && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            ready = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    } else {
        ready = NewFileMode(target_, mode_);
    }
    if (ready)
        file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void PdfSaveTarget::Commit()
{
    if (file_ == nullptr) {
        stream_->Close();
        return;
    }
    errno = 0;
    bool done = std::fflush(file_) == 0 && !std::ferror(file_);
    int error = done ? 0 : ErrnoOrEIO();
    stream_.reset();
    if (done && (::fsync(::fileno(file_)) != 0 || ::fchmod(::fileno(file_), mode_) != 0)) {
        done = false;
        error = ErrnoOrEIO();
    }
    errno = 0;
    int closed = std::fclose(file_);
    file_ = nullptr;
    if (done && closed != 0) {
        done = false;
        error = ErrnoOrEIO();
    }
    if (done && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        done = false;
        error = ErrnoOrEIO();
    }
    if (!done) {
        ::unlink(temp_.c_str());
        temp_.clear();
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", error);
    }
    temp_.clear();
}

void PdfSaveTarget::Discard()
{
    stream_.reset();
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}
