#include "PdfStreams.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfInternal.h"

// ---- PdfOutputStream ----

PdfOutputStream::PdfOutputStream() : written_(0) {}

PdfOutputStream::~PdfOutputStream() = default;

void PdfOutputStream::CheckWrite(int length) const
{
    if (length < 0)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfOutputStream::Write negative length (%d).", length);
    if (length > INT_MAX - written_)
        throw PdfException(PDF_ERR_FILE, "ERROR: PdfOutputStream::Write output would exceed %d bytes.", INT_MAX);
}

PdfOutputStream& PdfOutputStream::operator<<(const char* text)
{
    if (text == nullptr)
        return *this;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT_MAX))
        throw PdfException(PDF_ERR_FILE, "ERROR: PdfOutputStream::Write output would exceed %d bytes.", INT_MAX);
    Write(text, static_cast<int>(n));
    return *this;
}

PdfOutputStream& PdfOutputStream::operator<<(unsigned int value)
{
    char buffer[11];
    Write(buffer, FormatDecimal(value, 1, buffer));
    return *this;
}

PdfOutputStream& PdfOutputStream::operator<<(int value)
{
    char buffer[12];
    if (value >= 0) {
        Write(buffer, FormatDecimal(static_cast<unsigned int>(value), 1, buffer));
    } else {
        buffer[0] = '-';
        // The magnitude in unsigned arithmetic, which also holds INT_MIN's.
        Write(buffer, 1 + FormatDecimal(0u - static_cast<unsigned int>(value), 1, buffer + 1));
    }
    return *this;
}

PdfOutputStream& PdfOutputStream::operator<<(double value)
{
    if (!(value >= -32767.0 && value <= 32767.0))
        throw PdfException(PDF_ERR_UNWRITABLE, "error: operator<<(const double d)[%f]\n.", value);
    // A whole number (the commonest operand) is its integer digits: "%.5f" and the cut of
    // its zeros and point give just those. Minus zero keeps its sign below.
    if (value == std::trunc(value) && !(value == 0.0 && std::signbit(value)))
        return *this << static_cast<int>(value);
    // The digits "%.5f" gives in the C locale (correctly rounded, ties to even), with '.'
    // whatever locale the process or this thread uses: no locale is read, so a thread with a
    // locale of its own writes the same bytes as any other.
    char buffer[12];
    std::to_chars_result made = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    int n = static_cast<int>(made.ptr - buffer);
    while (n > 1 && buffer[n - 1] == '0')
        n--;
    if (n > 1 && buffer[n - 1] == '.')
        n--;
    Write(buffer, n);
    return *this;
}

PdfOutputStream& PdfOutputStream::operator<<(char c)
{
    Write(&c, 1);
    return *this;
}

// ---- PdfFileStream ----

PdfFileStream::PdfFileStream(const char* path) : file_(nullptr), owns_(false), lastError_(0)
{
    errno = 0;
    file_ = path ? std::fopen(path, "wb") : nullptr;
    if (file_ == nullptr)
        lastError_ = errno ? errno : ENOENT;
    else
        owns_ = true;
}

PdfFileStream::PdfFileStream(FILE* file, bool owns) : file_(file), owns_(owns), lastError_(0) {}

PdfFileStream::~PdfFileStream()
{
    if (file_ != nullptr) {
        std::fflush(file_);
        if (owns_)
            std::fclose(file_);
    }
}

int PdfFileStream::Write(const void* data, int length)
{
    if (file_ == nullptr)
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", lastError_);
    CheckWrite(length);
    if (length == 0)
        return 0;
    errno = 0;
    if (std::fwrite(data, static_cast<size_t>(length), 1, file_) != 1) {
        lastError_ = ErrnoOrEIO();
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", lastError_);
    }
    AddWritten(length);
    return length;
}

void PdfFileStream::Close()
{
    if (file_ == nullptr)
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", lastError_);
    errno = 0;
    bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    int error = errno;
    if (owns_) {
        errno = 0;
        if (std::fclose(file_) != 0) {
            failed = true;
            if (error == 0)
                error = errno;
        }
        file_ = nullptr;
        owns_ = false;
    }
    if (failed) {
        lastError_ = error ? error : EIO;
        throw PdfException(PDF_ERR_FILE, "ERROR: cannot write to stream(%d).", lastError_);
    }
}

// ---- PdfMemStream ----

namespace {

// What the first block of a stream starts with; it doubles up to the block size.
const int kFirstBlockBytes = 64;

}  // namespace

PdfMemStream::PdfMemStream(int blockSize)
    : blockSize_(blockSize > 0 ? blockSize : 1024), used_(0), allocated_(0), cursor_(nullptr)
{
}

PdfMemStream::~PdfMemStream()
{
    Clear();
}

void PdfMemStream::Clear()
{
    for (int i = 0; i < blocks_.Count(); i++)
        std::free(blocks_.Get(i));
    blocks_.Free();
    used_ = 0;
    allocated_ = 0;
    cursor_ = nullptr;
}

void PdfMemStream::AppendBlock()
{
    if (!blocks_.Make())
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfMemStream::Write cannot allocate memory.");
    int bytes = blocks_.Count() == 0 && kFirstBlockBytes < blockSize_ ? kFirstBlockBytes : blockSize_;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    if (block == nullptr || !blocks_.Add(block)) {
        std::free(block);
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfMemStream::Write cannot allocate memory.");
    }
    cursor_ = block;
    used_ = 0;
    allocated_ = bytes;
}

void PdfMemStream::ReserveInLastBlock(int bytes) const
{
    if (bytes <= allocated_)
        return;
    int grown = allocated_ < blockSize_ / 2 ? allocated_ * 2 : blockSize_;
    if (grown < bytes)
        grown = bytes;
    int last = blocks_.Count() - 1;
    void* block = std::realloc(blocks_.Get(last), static_cast<size_t>(grown));
    if (block == nullptr)
        throw PdfException(PDF_ERR_MEMORY, "ERROR: PdfMemStream::Write cannot allocate memory.");
    // The entry is replaced in place: taking it out frees a slot for putting it back.
    blocks_.Remove(last);
    blocks_.Add(static_cast<unsigned char*>(block));
    cursor_ = static_cast<unsigned char*>(block) + used_;
    allocated_ = grown;
}

int PdfMemStream::Write(const void* data, int length)
{
    CheckWrite(length);
    if (blocks_.Count() == 0)
        AppendBlock();
    const unsigned char* source = static_cast<const unsigned char*>(data);
    int remaining = length;
    while (remaining > 0) {
        int room = blockSize_ - used_;
        if (room == 0) {
            AppendBlock();
            continue;
        }
        int take = room < remaining ? room : remaining;
        if (used_ + take > allocated_) {
            // The bytes may be this stream's own, in the last block that is about to move:
            // they are read from where the move puts them.
            int last = blocks_.Count() - 1;
            uintptr_t from = reinterpret_cast<uintptr_t>(source);
            uintptr_t start = reinterpret_cast<uintptr_t>(blocks_.Get(last));
            bool own = from >= start && from - start < static_cast<uintptr_t>(allocated_);
            ReserveInLastBlock(used_ + take);
            if (own)
                source = BlockBytes(last, static_cast<int>(from - start));
        }
        std::memmove(cursor_, source, static_cast<size_t>(take));
        source += take;
        remaining -= take;
        used_ += take;
        cursor_ += take;
    }
    AddWritten(length);
    return length;
}

int PdfMemStream::GetBlockCount() const
{
    return blocks_.Count();
}

int PdfMemStream::GetSize() const
{
    int count = GetBlockCount();
    if (count == 0)
        return 0;
    return (count - 1) * blockSize_ + used_;
}

unsigned char* PdfMemStream::GetBlock(int index, int* length) const
{
    int count = GetBlockCount();
    if (index < 0 || index >= count)
        return nullptr;
    // A short first block takes its full size before a caller holds it: later writes then
    // fill it in place instead of moving it.
    if (allocated_ < blockSize_ && index == count - 1)
        ReserveInLastBlock(blockSize_);
    if (length != nullptr)
        *length = index == count - 1 ? used_ : blockSize_;
    return blocks_.Get(index);
}

PdfMemStream* PdfMemStream::Duplicate() const
{
    std::unique_ptr<PdfMemStream> copy(new PdfMemStream(blockSize_));
    int count = GetBlockCount();
    for (int i = 0; i < count; i++)
        copy->Write(BlockBytes(i, 0), i < count - 1 ? blockSize_ : used_);
    return copy.release();
}

int PdfMemStream::WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) const
{
    int count = GetBlockCount();
    if (count == 0)
        return 0;
    if (out == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: write to stream. Output stream is NULL.");
    int total = 0;
    std::vector<unsigned char> buffer;
    if (encryptor != nullptr)
        buffer.resize(static_cast<size_t>(blockSize_));
    // The bytes held now, also when out is this stream and grows as it is written.
    const int lastUsed = used_;
    for (int i = 0; i < count; i++) {
        int length = i < count - 1 ? blockSize_ : lastUsed;
        const unsigned char* block = BlockBytes(i, 0);
        if (encryptor != nullptr) {
            encryptor->Crypt(block, buffer.data(), length);
            total += out->Write(buffer.data(), length);
        } else {
            total += out->Write(block, length);
        }
    }
    return total;
}

namespace {

// The deflate state of one thread, kept from one stream to the next: deflateReset gives the
// same output as deflateEnd and a new deflateInit, without freeing, allocating and clearing
// its quarter megabyte again for every stream (which costs as much as compressing a page
// image). A state that an error left mid-stream is ended, never used again.
class DeflateState {
public:
    DeflateState() { std::memset(&zs_, 0, sizeof zs_); }
    ~DeflateState() { End(); }
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;

    // The state ready for a new stream; NULL while a deflate-out on this thread holds it.
    z_stream* Take()
    {
        if (busy_)
            return nullptr;
        if (ready_ && deflateReset(&zs_) != Z_OK)
            End();
        if (!ready_) {
            std::memset(&zs_, 0, sizeof zs_);
            int result = deflateInit(&zs_, Z_DEFAULT_COMPRESSION);
            if (result != Z_OK)
                throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --deflateInit_ returns %d.", result);
            ready_ = true;
        }
        busy_ = true;
        return &zs_;
    }
    void Give(bool finished)
    {
        busy_ = false;
        if (!finished)
            End();
    }

private:
    void End()
    {
        if (ready_)
            deflateEnd(&zs_);
        ready_ = false;
    }

    z_stream zs_;
    bool ready_ = false;
    bool busy_ = false;
};

thread_local DeflateState t_deflateState;

// The stream of one deflate-out: the thread's kept state, or a state of its own when an output
// stream deflates again from inside a write. Ended (or handed back) on every path out.
class DeflateStream {
public:
    DeflateStream() : kept_(t_deflateState.Take())
    {
        if (kept_ != nullptr)
            return;
        std::memset(&own_, 0, sizeof own_);
        int result = deflateInit(&own_, Z_DEFAULT_COMPRESSION);
        if (result != Z_OK)
            throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --deflateInit_ returns %d.", result);
    }
    ~DeflateStream()
    {
        if (kept_ != nullptr)
            t_deflateState.Give(finished_);
        else
            deflateEnd(&own_);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    z_stream& Get() { return kept_ != nullptr ? *kept_ : own_; }
    void Finished() { finished_ = true; }

private:
    z_stream* kept_;
    z_stream own_;
    bool finished_ = false;
};

}  // namespace

int PdfMemStream::DeflateToStream(PdfOutputStream* out, PdfEncryptor* encryptor) const
{
    if (out == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: write to stream. Output stream is NULL.");
    int count = GetBlockCount();
    if (count == 0)
        return 0;

    std::vector<unsigned char> buffer(static_cast<size_t>(blockSize_) * (encryptor ? 2 : 1));
    unsigned char* plain = buffer.data();
    unsigned char* crypted = encryptor ? buffer.data() + blockSize_ : nullptr;
    DeflateStream stream;
    z_stream& zs = stream.Get();
    zs.next_out = plain;
    zs.avail_out = static_cast<uInt>(blockSize_);
    int result = Z_OK;

    int total = 0;
    // The bytes held now, also when out is this stream and grows as it is written; zlib's
    // input is found again after every write, which may move a short first block.
    const int lastUsed = used_;
    int block = 0;
    int length = 0;
    auto emit = [&](int n) {
        if (encryptor != nullptr) {
            encryptor->Crypt(plain, crypted, n);
            total += out->Write(crypted, n);
        } else {
            total += out->Write(plain, n);
        }
        zs.next_out = plain;
        zs.avail_out = static_cast<uInt>(blockSize_);
        zs.next_in = const_cast<unsigned char*>(BlockBytes(block, length - static_cast<int>(zs.avail_in)));
    };

    for (; block < count - 1; block++) {
        length = blockSize_;
        zs.next_in = const_cast<unsigned char*>(BlockBytes(block, 0));
        zs.avail_in = static_cast<uInt>(length);
        while (zs.avail_in > 0) {
            result = deflate(&zs, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --deflate returns %d.", result);
            if (zs.avail_out == 0)
                emit(blockSize_);
        }
    }
    block = count - 1;
    length = lastUsed;
    zs.next_in = const_cast<unsigned char*>(BlockBytes(block, 0));
    zs.avail_in = static_cast<uInt>(length);
    for (;;) {
        result = deflate(&zs, Z_FINISH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK)
            throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --deflate returns %d.", result);
        if (zs.avail_out == 0)
            emit(blockSize_);
    }
    if (zs.avail_out < static_cast<uInt>(blockSize_))
        emit(blockSize_ - static_cast<int>(zs.avail_out));
    stream.Finished();
    return total;
}

namespace {

struct InflateGuard {
    z_stream* stream;
    ~InflateGuard() { inflateEnd(stream); }
};

}  // namespace

int PdfMemStream::InflateToStream(PdfOutputStream* out) const
{
    if (out == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: write to stream. Output stream is NULL.");
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    int result = inflateInit(&zs);
    if (result != Z_OK)
        throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --inflateInit_ returns %d.", result);
    InflateGuard guard{&zs};
    std::vector<unsigned char> buffer(static_cast<size_t>(blockSize_));
    int total = 0;
    int count = GetBlockCount();
    // As the deflate-out: the bytes held now, found again after every write.
    const int lastUsed = used_;
    result = Z_OK;
    for (int i = 0; i < count && result != Z_STREAM_END; i++) {
        int length = i < count - 1 ? blockSize_ : lastUsed;
        zs.next_in = const_cast<unsigned char*>(BlockBytes(i, 0));
        zs.avail_in = static_cast<uInt>(length);
        for (;;) {
            zs.next_out = buffer.data();
            zs.avail_out = static_cast<uInt>(blockSize_);
            result = inflate(&zs, Z_NO_FLUSH);
            if (result == Z_BUF_ERROR && zs.avail_in == 0) {
                result = Z_OK;  // wants the next block
                break;
            }
            if (result != Z_OK && result != Z_STREAM_END)
                throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --inflate returns %d.", result);
            int produced = blockSize_ - static_cast<int>(zs.avail_out);
            if (produced > 0) {
                total += out->Write(buffer.data(), produced);
                zs.next_in = const_cast<unsigned char*>(BlockBytes(i, length - static_cast<int>(zs.avail_in)));
            }
            if (result == Z_STREAM_END || (zs.avail_in == 0 && zs.avail_out > 0))
                break;
        }
    }
    if (result != Z_STREAM_END)
        throw PdfException(PDF_ERR_COMPRESS, "ERROR: PdfMemStream --inflate returns %d.", Z_BUF_ERROR);
    return total;
}
