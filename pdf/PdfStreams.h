// Output streams: every byte the library produces goes through a
// PdfOutputStream. PdfFileStream writes to a C library file; PdfMemStream
// keeps bytes in a list of equal memory blocks and is the data buffer of
// every stream object. Whoever creates a stream deletes it.
#ifndef PDF_STREAMS_H
#define PDF_STREAMS_H

#include <cstdio>

#include "PdfList.h"

class PdfEncryptor;

class PdfOutputStream {
public:
    PdfOutputStream();
    virtual ~PdfOutputStream();
    PdfOutputStream(const PdfOutputStream&) = delete;
    PdfOutputStream& operator=(const PdfOutputStream&) = delete;

    // Writes length bytes and returns length. A negative length is refused
    // (-5); a write that would take the byte count past 2147483647 raises -3.
    virtual int Write(const void* data, int length) = 0;

    int GetWrittenSize() const { return written_; }

    PdfOutputStream& operator<<(const char* text);
    PdfOutputStream& operator<<(unsigned int value);
    PdfOutputStream& operator<<(int value);
    // The library's one real-number form: '.', at most five decimals, no
    // trailing zeros; values outside -32767..32767 or NaN raise -4. The same
    // bytes in every locale, in any thread.
    PdfOutputStream& operator<<(double value);
    PdfOutputStream& operator<<(char c);

protected:
    // Checks a write's length against the limits above before it is made.
    void CheckWrite(int length) const;
    void AddWritten(int length) { written_ += length; }

private:
    int written_;
};

class PdfFileStream : public PdfOutputStream {
public:
    // Opens the path "wb". A failed open is reported by the first write.
    explicit PdfFileStream(const char* path);
    // Writes to an open file; closes it on destruction only when owns is set.
    PdfFileStream(FILE* file, bool owns);
    // Flushes and (when owned) closes; results ignored: call Close() to know.
    ~PdfFileStream() override;

    int Write(const void* data, int length) override;
    // Flushes and, when owned, closes the file; a failure raises -3 with errno.
    void Close();
    int GetLastError() const { return lastError_; }

private:
    FILE* file_;
    bool owns_;
    int lastError_;
};

class PdfMemStream : public PdfOutputStream {
public:
    explicit PdfMemStream(int blockSize = 1024);
    ~PdfMemStream() override;

    int Write(const void* data, int length) override;
    int GetSize() const;
    int GetBlockSize() const { return blockSize_; }
    int GetBlockCount() const;
    // The block at index with its used length; NULL outside the blocks. The block stays
    // where it is, and the pointer valid, until Clear or the stream's end (a short first
    // block is given its full size first, which raises -1 when memory is exhausted).
    unsigned char* GetBlock(int index, int* length) const;
    // Frees every block; the byte count of the stream is not reset.
    void Clear();
    // A new stream holding the same bytes; the caller owns it.
    PdfMemStream* Duplicate() const;
    // Copies every byte to out (enciphered when an encryptor is given).
    int WriteToStream(PdfOutputStream* out, PdfEncryptor* encryptor) const;
    // Writes every byte as one zlib stream (enciphered when asked).
    int DeflateToStream(PdfOutputStream* out, PdfEncryptor* encryptor) const;
    // Takes the bytes held as one complete zlib stream and writes them inflated; anything
    // else raises -8 with zlib's result.
    int InflateToStream(PdfOutputStream* out) const;

private:
    void AppendBlock();
    // Makes the last block hold at least bytes (up to the block size). Only a first block
    // still short of the block size moves; GetBlock grows it to full size before it hands
    // it out, so that no block a caller holds ever moves.
    void ReserveInLastBlock(int bytes) const;
    // The bytes at offset in block index, where the block is now: the stream's own copy-outs
    // find their place again after every write, which may move a short first block.
    const unsigned char* BlockBytes(int index, int offset) const { return blocks_.Get(index) + offset; }

    // The storage is mutable for GetBlock's one growth of a short first block: the bytes
    // held do not change.
    mutable PdfTypedList<unsigned char> blocks_;
    int blockSize_;
    int used_;
    // Bytes allocated for the last block. The first block starts small and grows to the
    // block size as bytes arrive: most content streams are far shorter than one block.
    mutable int allocated_;
    mutable unsigned char* cursor_;
};

#endif
