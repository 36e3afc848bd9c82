#include "PdfXref.h"

#include <cstdio>
#include <memory>
#include <new>

#include "PdfEncryptor.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfObjects.h"
#include "PdfStreams.h"

// ---- PdfXrefEntry ----

PdfXrefEntry::PdfXrefEntry() : type('f'), offset(0), generation(65535), object(nullptr) {}

PdfXrefEntry::PdfXrefEntry(PdfObject* obj)
    : type('n'), offset(0), generation(static_cast<int>(obj->GetGeneration())), object(obj)
{
}

PdfXrefEntry::~PdfXrefEntry()
{
    delete object;
}

namespace {

// One 20-byte line of the section: "%010d %05d %c\r\n" of offset, generation and type. The
// library's own entries (offsets are byte counts, generations 0 or 65535) are made without
// parsing a format; any other value takes the formatted way, cut as it always was.
void WriteSectionLine(PdfOutputStream& out, const PdfXrefEntry& entry)
{
    char line[20];
    if (entry.offset >= 0 && entry.generation >= 0 && entry.generation <= 99999) {
        int n = FormatDecimal(static_cast<unsigned int>(entry.offset), 10, line);
        line[n++] = ' ';
        n += FormatDecimal(static_cast<unsigned int>(entry.generation), 5, line + n);
        line[n++] = ' ';
        line[n++] = entry.type;
        line[n++] = '\r';
        line[n++] = '\n';
        out.Write(line, n);
        return;
    }
    char offset[11];
    char generation[6];
    std::snprintf(offset, sizeof offset, "%010d", entry.offset);
    std::snprintf(generation, sizeof generation, "%05d", entry.generation);
    out << offset << " " << generation << " " << entry.type << "\r\n";
}

}  // namespace

// ---- PdfXref ----

PdfXref::PdfXref(PdfDoc* doc) : offset_(0), doc_(doc) {}

PdfXref::~PdfXref()
{
    for (int i = 0; i < entries_.Count(); i++)
        delete entries_.Get(i);
}

void PdfXref::Init()
{
    if (entries_.Exists())
        return;
    std::unique_ptr<PdfXrefEntry> free(new (std::nothrow) PdfXrefEntry());
    if (!free || !entries_.Add(free.get())) {
        entries_.Free();  // no list without its entry 0
        throw PdfException(PDF_ERR_MEMORY, "PdfXref::Init()");
    }
    free.release();
}

int PdfXref::AddObject(PdfObject* object)
{
    if (object == nullptr)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXref::AddObject --object is NULL.");
    if (object->GetObjectClass() == PDF_OBJECT_CLASS_REFERENCE)
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXref::AddObject --a reference cannot be an indirect object.");
    if (object->IsOwned())
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXref::AddObject --object is owned by another object.");
    if (object->GetObjectClass() == PDF_OBJECT_CLASS_INDIRECT) {
        if (FindObject(object->GetObjectId()) == object)
            return object->GetObjectId();
        throw PdfException(PDF_ERR_INVALID, "ERROR: PdfXref::AddObject --object(id=%d) belongs to another table.",
                           object->GetObjectId());
    }
    // From here on the table owns the object, also when a step fails.
    std::unique_ptr<PdfObject> held(object);
    Init();
    std::unique_ptr<PdfXrefEntry> entry(new (std::nothrow) PdfXrefEntry(held.get()));
    if (!entry)
        throw PdfException(PDF_ERR_MEMORY, "PdfXref::AddObject");
    held.release();
    int number = entries_.Count();
    if (!entries_.Add(entry.get()))
        throw PdfException(PDF_ERR_MEMORY, "PdfXref::AddObject");  // the entry deletes the object
    entry.release();
    object->SetObjectId(number);
    return number;
}

PdfObject* PdfXref::FindObject(int objectId) const
{
    PdfXrefEntry* entry = GetEntry(objectId);
    return (entry != nullptr && objectId > 0) ? entry->object : nullptr;
}

PdfXrefEntry* PdfXref::GetEntry(int index) const
{
    return entries_.Get(index);
}

int PdfXref::GetCount() const
{
    return entries_.Count();
}

void PdfXref::WriteToStream(PdfOutputStream& out, PdfEncryptor* encryptor)
{
    Init();
    // The count is asked again on every pass: streams add their Length
    // objects while they are written, and those are written in the same run.
    for (int i = 1; i < GetCount(); i++) {
        PdfXrefEntry* entry = GetEntry(i);
        entry->offset = out.GetWrittenSize();
        if (encryptor != nullptr)
            encryptor->SetObjectId(i, entry->generation);
        entry->object->WriteIndirectObject(&out, encryptor);
    }
    offset_ = out.GetWrittenSize();
    out << "xref\r\n0 " << static_cast<unsigned int>(GetCount()) << "\r\n";
    for (int i = 0; i < GetCount(); i++)
        WriteSectionLine(out, *GetEntry(i));
}
