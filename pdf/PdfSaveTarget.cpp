#include "PdfSaveTarget.h"

// The C library can open a path "wb", but it cannot open it without emptying
// it, make a file owner-only, learn what a path names, give a file the owner,
// mode bits and attributes of the one it replaces, read a file's flags,
// reserve space or put bytes on disk: those POSIX and Linux calls are here and
// nowhere else.
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "PdfException.h"
#include "PdfInternal.h"

namespace {

[[noreturn]] void Fail(int error)
{
    throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", error);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls call() again while it fails with EINTR (a signal met it, as on a file
// system mounted interruptible), but not without end: after 100 tries the
// call's failure stands.
template <typename Call>
auto Retried(Call call) -> decltype(call())
{
    auto result = call();
    for (int tries = 1; tries < 100 && result < 0 && errno == EINTR; tries++)
        result = call();
    return result;
}

// The flags an owner sets on a file (chattr: no dump, no access time,
// synchronous writes and the like), not the states a file system gives every
// file of its own (extents, inline data) or that only folders have.
const int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                        FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                        FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// Whether the file "to" has exactly the owner's flags of the file "from" (on
// the same file system); a file system that keeps no flags gives none.
bool SameFlags(int from, int to)
{
    int had = 0;
    int has = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &had) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL;
    return ::ioctl(to, FS_IOC_GETFLAGS, &has) == 0 && (had & kOwnerFlags) == (has & kOwnerFlags);
}

// Whether the folder is append-only or immutable: a file made there could be
// neither renamed nor removed again. False where that cannot be learnt.
bool KeepsEveryName(int folder)
{
    const unsigned kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx sx;
    if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & kFlags) == kFlags)
        return (sx.stx_attributes & kFlags) != 0;
    // A file system that does not say so there may still keep the flags.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Where the file system cannot reserve space, the file is grown to size with
// zeros written past its end, so that a full disk or quota fails the save
// before a byte of the file changes; a failure cuts it back to its old size.
void ReserveByWriting(int fd, off_t size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        Fail(ErrnoOrEIO());
    const off_t end = st.st_size;
    std::vector<char> zeros(64 * 1024);
    for (off_t at = end; at < size;) {
        size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(zeros.size()), size - at));
        ssize_t put = Retried([&] { return ::pwrite(fd, zeros.data(), want, at); });
        if (put <= 0) {
            int error = put < 0 ? ErrnoOrEIO() : EIO;
            Retried([&] { return ::ftruncate(fd, end); });
            Fail(error);
        }
        at += put;
    }
}

// The folder a path's last name is in, and that name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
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

// "<name>.XXXXXX", the name cut (never inside a UTF-8 sequence) where the
// seven bytes added would make it longer than the folder takes.
std::string BesideName(const std::string& name, long nameMax, std::mt19937& random)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t kAdded = 7;
    size_t keep = name.size();
    if (keep + kAdded > static_cast<size_t>(nameMax)) {
        keep = static_cast<size_t>(nameMax) > kAdded ? static_cast<size_t>(nameMax) - kAdded : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            keep--;
    }
    std::string made = name.substr(0, keep) + '.';
    for (int i = 0; i < 6; i++)
        made += kLetters[random() % (sizeof kLetters - 1)];
    return made;
}

// The names of a file's extended attributes (the access list among them),
// each ended by a zero byte; a file system that keeps none gives none. False
// when they cannot be read.
bool AttributeNames(int fd, std::string& names)
{
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;
        }
        names.resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        ssize_t got = ::flistxattr(fd, &names[0], names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)  // ERANGE: the list grew meanwhile
            return false;
    }
}

bool AttributeValue(int fd, const char* name, std::string& value)
{
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        ssize_t got = ::fgetxattr(fd, name, &value[0], value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Calls each(name) for the names of a list AttributeNames made; false as soon
// as one call is.
template <typename Each>
bool ForEachName(const std::string& names, Each each)
{
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        if (!each(name))
            return false;
        at += std::strlen(name) + 1;
    }
    return true;
}

bool HasName(const std::string& names, const char* name)
{
    return !ForEachName(names, [name](const char* one) { return std::strcmp(one, name) != 0; });
}

const char kAccessList[] = "system.posix_acl_access";

// An access list in the kernel's attribute form (a version, then entries of
// a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian) that
// grants the owner read and write alone: its group (or mask) and other
// entries grant nothing, so that a file given it stays owner-only (mode 0600)
// until its mode bits are set, which rewrite those entries. Another form is
// kept as it is.
std::string OwnerOnly(std::string list)
{
    const uint16_t kOwner = 0x01, kGroup = 0x04, kMask = 0x10, kOther = 0x20;
    if (list.size() < 4 || (list.size() - 4) % 8 != 0)
        return list;
    auto tag = [&](size_t at) {
        unsigned low = static_cast<unsigned char>(list[at]);
        unsigned high = static_cast<unsigned char>(list[at + 1]);
        return static_cast<uint16_t>(low | (high << 8));
    };
    bool masked = false;
    for (size_t at = 4; at < list.size(); at += 8)
        masked = masked || tag(at) == kMask;
    for (size_t at = 4; at < list.size(); at += 8) {
        uint16_t entry = tag(at);
        if (entry == kOwner || entry == kOther || entry == (masked ? kMask : kGroup)) {
            list[at + 2] = static_cast<char>(entry == kOwner ? 6 : 0);
            list[at + 3] = 0;
        }
    }
    return list;
}

// Gives the file "to" exactly the extended attributes of the file "from":
// those it was made with that "from" lacks are removed. The access list goes
// over owner-only (its group and other entries come with the mode bits).
// False where one cannot be read, set or removed.
bool CopyAttributes(int from, int to)
{
    std::string names;
    std::string own;
    if (!AttributeNames(from, names) || !AttributeNames(to, own))
        return false;
    if (!ForEachName(own, [&](const char* name) { return HasName(names, name) || ::fremovexattr(to, name) == 0; }))
        return false;
    std::string value;
    return ForEachName(names, [&](const char* name) {
        if (!AttributeValue(from, name, value))
            return false;
        if (std::strcmp(name, kAccessList) == 0)
            value = OwnerOnly(value);
        return ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    });
}

// Whether two files carry the same access list, or neither carries one.
bool SameAccessList(int a, int b)
{
    std::string one;
    std::string other;
    bool hasOne = AttributeValue(a, kAccessList, one);
    bool lacksOne = !hasOne && (errno == ENODATA || errno == ENOTSUP);
    bool hasOther = AttributeValue(b, kAccessList, other);
    bool lacksOther = !hasOther && (errno == ENODATA || errno == ENOTSUP);
    return hasOne && hasOther ? one == other : lacksOne && lacksOther;
}

}  // namespace

PdfSaveTarget::PdfSaveTarget(const char* path)
    : file_(-1), old_(), created_(false), throughLink_(false), createdIn_(-1), road_(kDirect), folder_(-1),
      staging_(nullptr)
{
    if (path == nullptr)
        Fail(ENOENT);
    path_ = path;
    try {
        Open(path);
        road_ = ChooseRoad(path);
        if (road_ == kRename && !OpenBeside())
            road_ = kInPlace;
        if (road_ == kInPlace) {
            // The document waits, whole, in an unnamed file of the system's
            // temporary folder until it is copied over the file.
            errno = 0;
            staging_ = std::tmpfile();
            if (staging_ == nullptr)
                Fail(ErrnoOrEIO());
        }
        if (road_ == kDirect) {
            errno = 0;
            std::FILE* file = ::fdopen(file_, "wb");
            if (file == nullptr)
                Fail(ErrnoOrEIO());
            file_ = -1;
            try {
                stream_.reset(new PdfFileStream(file, true));
            } catch (...) {
                std::fclose(file);
                throw;
            }
        } else {
            stream_.reset(new PdfFileStream(staging_, false));
        }
    } catch (...) {
        Discard();
        throw;
    }
}

PdfSaveTarget::~PdfSaveTarget()
{
    Discard();
}

// Opens the path for writing as "wb" does (made 0666 less the umask where no
// file is there, links followed by the kernel's rules) but keeps its bytes,
// and learns whether this open made the file.
void PdfSaveTarget::Open(const char* path)
{
    errno = 0;
    file_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file_ >= 0) {
        created_ = true;
    } else if (errno == EEXIST) {
        // A name is there. Where it is a link that names no file, the open
        // makes that file.
        struct stat named;
        bool existed = ::stat(path, &named) == 0;
        errno = 0;
        file_ = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        created_ = throughLink_ = file_ >= 0 && !existed;
    }
    if (file_ < 0)
        Fail(ErrnoOrEIO());
    if (::fstat(file_, &old_) != 0)
        Fail(ErrnoOrEIO());
    if (throughLink_ && old_.st_size != 0)
        created_ = throughLink_ = false;  // made by another meanwhile
    if (created_)
        HoldCreatedFolder(path);
}

// Opens the folder of the file this open made (for a link to nothing, of the
// file the link named) and keeps it open: a failure removes that file through
// it alone, so that a folder on the path swapped for a link meanwhile costs at
// most the file made, never another file of its name. A file not found there
// as made is left.
void PdfSaveTarget::HoldCreatedFolder(const char* path)
{
    std::string made = path;
    if (throughLink_) {
        char* resolved = ::realpath(path, nullptr);
        made = resolved != nullptr ? resolved : "";
        std::free(resolved);
    }
    std::string folder;
    SplitPath(made, folder, createdName_);
    struct stat at;
    if (!made.empty())
        createdIn_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (createdIn_ >= 0 && ::fstatat(createdIn_, createdName_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(at.st_mode) && SameFile(at, old_))
        return;
    created_ = throughLink_ = false;
    if (createdIn_ >= 0)
        ::close(createdIn_);
    createdIn_ = -1;
}

// How the file can be written without any byte of it changing before the
// whole document is written.
PdfSaveTarget::Road PdfSaveTarget::ChooseRoad(const char* path)
{
    if (!S_ISREG(old_.st_mode))
        return kDirect;
    // A second name would keep the old bytes after a rename.
    if (old_.st_nlink != 1)
        return kInPlace;
    std::string folder;
    SplitPath(path, folder, name_);
    // The rename goes over the open file only: the path's last name must be
    // that file itself (not a link to it) in the folder as it is now, and
    // the file no mount of its own there.
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat dir;
    struct stat at;
    if (folder_ < 0 || ::fstat(folder_, &dir) != 0 || dir.st_dev != old_.st_dev ||
        ::fstatat(folder_, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(at, old_))
        return kInPlace;
    // Only root can give a new file another user's ownership (or rename over
    // another user's file in a sticky folder).
    uid_t self = ::geteuid();
    if (self != 0 && old_.st_uid != self)
        return kInPlace;
    // No new file where it would stay for good.
    if (KeepsEveryName(folder_))
        return kInPlace;
    return kRename;
}

// Makes the new file beside the path's name, owner-only while it is written.
// A folder that takes no new file means the other road (false); no space or
// inode for it is a failed save.
bool PdfSaveTarget::OpenBeside()
{
    long nameMax = ::fpathconf(folder_, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    std::mt19937 random(Seed());
    int fd = -1;
    errno = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && errno == EEXIST; attempt++) {
        beside_ = BesideName(name_, nameMax, random);
        fd = ::openat(folder_, beside_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        int error = ErrnoOrEIO();
        beside_.clear();
        if (error == ENOSPC || error == EDQUOT || error == EIO || error == ENOMEM || error == EMFILE ||
            error == ENFILE)
            Fail(error);
        return false;
    }
    errno = 0;
    staging_ = ::fdopen(fd, "w+b");
    if (staging_ == nullptr) {
        int error = ErrnoOrEIO();
        ::close(fd);
        Fail(error);  // the beside file goes with the rest
    }
    return true;
}

// Gives the beside file the owner, group, extended attributes and mode bits
// the file has now (a chmod or chown made while the document was written is
// kept) and renames it over the path's name; false where any of that cannot
// be done, the file unchanged. The beside file stays owner-only until the
// mode bits, given just before the rename.
bool PdfSaveTarget::Replace()
{
    int fd = ::fileno(staging_);
    struct stat now;
    struct stat made;
    // A name the file was given meanwhile would keep the old bytes.
    if (::fstat(file_, &now) != 0 || now.st_nlink != 1 || ::fstat(fd, &made) != 0)
        return false;
    // The owner first: a change of owner drops set-user-ID bits and
    // capabilities, which come after it.
    if ((made.st_uid != now.st_uid || made.st_gid != now.st_gid) && ::fchown(fd, now.st_uid, now.st_gid) != 0)
        return false;
    if (!CopyAttributes(file_, fd))
        return false;
    // The file's flags as they are now: the new file must have them already.
    if (!SameFlags(file_, fd))
        return false;
    struct stat at;
    if (::fstatat(folder_, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(at, old_))
        return false;
    // The mode bits give the access list its group and other entries back. A
    // mode bit the saver may not set (set-group-ID for a group it is not in)
    // is dropped without an error: the result is checked.
    const mode_t mode = now.st_mode & 07777;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0 || (made.st_mode & 07777) != mode ||
        made.st_uid != now.st_uid || made.st_gid != now.st_gid || !SameAccessList(file_, fd))
        return false;
    // EBUSY (a mount on the name) and any other refusal: written in place.
    return ::renameat(folder_, beside_.c_str(), folder_, name_.c_str()) == 0;
}

// Writes the whole document, waiting in the staging file, over the file from
// its start and cuts the file to its size. The space is reserved first, so
// that a full disk or quota fails the save before the file changes (where the
// file system cannot reserve it, by writing past the file's end); from the
// first byte copied, an I/O error leaves part of the document in the file.
void PdfSaveTarget::CopyOver()
{
    int from = ::fileno(staging_);
    struct stat st;
    if (::fstat(from, &st) != 0)
        Fail(ErrnoOrEIO());
    const off_t size = st.st_size;
    if (size > 0 && Retried([&] { return ::fallocate(file_, FALLOC_FL_KEEP_SIZE, 0, size); }) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            Fail(ErrnoOrEIO());
        ReserveByWriting(file_, size);
    }
    std::vector<char> buffer(64 * 1024);
    for (off_t at = 0; at < size;) {
        size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), size - at));
        ssize_t got = Retried([&] { return ::pread(from, buffer.data(), want, at); });
        if (got <= 0)
            Fail(got < 0 ? ErrnoOrEIO() : EIO);
        for (ssize_t put = 0; put < got;) {
            ssize_t n = Retried(
                [&] { return ::pwrite(file_, buffer.data() + put, static_cast<size_t>(got - put), at + put); });
            if (n <= 0)
                Fail(n < 0 ? ErrnoOrEIO() : EIO);
            put += n;
        }
        at += got;
    }
    if (Retried([&] { return ::ftruncate(file_, size); }) != 0 || ::fsync(file_) != 0)
        Fail(ErrnoOrEIO());
}

void PdfSaveTarget::Commit()
{
    if (road_ == kDirect) {
        stream_->Close();
        stream_.reset();
        return;
    }
    errno = 0;
    if (std::fflush(staging_) != 0 || std::ferror(staging_))
        Fail(ErrnoOrEIO());
    stream_.reset();
    if (road_ == kRename) {
        if (::fsync(::fileno(staging_)) != 0)
            Fail(ErrnoOrEIO());
        if (Replace()) {
            beside_.clear();
            created_ = false;
            Discard();
            return;
        }
        // The beside file holds the whole document: it goes over the file.
        road_ = kInPlace;
    }
    CopyOver();
    created_ = false;
    Discard();
}

// Removes the file this save made, under its name in the folder it was made
// in, once that name is found to be that file still.
void PdfSaveTarget::RemoveCreated()
{
    created_ = false;
    struct stat st;
    if (createdIn_ >= 0 && ::fstatat(createdIn_, createdName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && SameFile(st, old_))
        ::unlinkat(createdIn_, createdName_.c_str(), 0);
}

void PdfSaveTarget::Discard()
{
    stream_.reset();
    if (staging_ != nullptr) {
        std::fclose(staging_);
        staging_ = nullptr;
    }
    if (!beside_.empty()) {
        ::unlinkat(folder_, beside_.c_str(), 0);
        beside_.clear();
    }
    if (created_)
        RemoveCreated();
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    if (createdIn_ >= 0) {
        ::close(createdIn_);
        createdIn_ = -1;
    }
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}
