/*
 * Fills and reads the document information dictionary. Text entries are stored as literal strings,
 * or as Unicode text when an encoding or CMap is given. The two dates are stored as "D:" strings
 * built by PdfDateToStr and are read back through StrToPdfDate, which checks each field. Init
 * registers the dictionary with its cross-reference table.
 */
#include "PdfInfo.h"

#include <cstdio>
#include <cstring>

#include "PdfCMap.h"
#include "PdfEncodings.h"
#include "PdfException.h"
#include "PdfInternal.h"
#include "PdfXref.h"

const PdfDate PDF_DEFAULT_DATE = {0, 1, 1, 0, 0, 0, '-', 0, 0};

PdfInfo::PdfInfo(PdfXref* xref) : PdfDictionary(xref) {}

PdfInfo::PdfInfo(int objectId, PdfXref* xref) : PdfDictionary(objectId, xref) {}

PdfInfo::~PdfInfo() = default;

void PdfInfo::Init()
{
    GetXref()->AddObject(this);
}

void PdfInfo::SetText(const char* key, const char* text, PdfEncodingDef* encoding)
{
    // With an encoding the text takes the Unicode path; without one it is stored as a literal
    // PdfText.
    if (encoding != nullptr) {
        SetTextAsUnicode(key, text, encoding);
        return;
    }
    AddElement(key, new PdfText(text));
}

void PdfInfo::SetTextAsUnicode(const char* key, const char* text, PdfEncodingDef* encoding)
{
    if (encoding == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: PdfOutlineItem::SetTextAsUnicode -- encoding object is null.");
    // The hand-over comes before the conversion, so the document owns the encoding even when the
    // conversion then throws.
    HandToDocument(encoding, GetXref(), "PdfInfo::SetTextAsUnicode");
    AddElement(key, MakeUnicodeText(encoding, text).release());
}

void PdfInfo::SetMbText(const char* key, const char* text, PdfCMap* cmap)
{
    if (cmap == nullptr)
        throw PdfException(PDF_ERR_MISSING, "ERROR: PdfOutlineItem::SetMbText --cmap object is null.");
    HandToDocument(cmap, GetXref(), "PdfInfo::SetMbText");
    AddElement(key, MakeUnicodeText(cmap, text).release());
}

void PdfInfo::SetAuthor(const char* text, PdfEncodingDef* encoding) { SetText("Author", text, encoding); }
void PdfInfo::SetCreator(const char* text, PdfEncodingDef* encoding) { SetText("Creator", text, encoding); }
void PdfInfo::SetProducer(const char* text, PdfEncodingDef* encoding) { SetText("Producer", text, encoding); }
void PdfInfo::SetTitle(const char* text, PdfEncodingDef* encoding) { SetText("Title", text, encoding); }
void PdfInfo::SetSubject(const char* text, PdfEncodingDef* encoding) { SetText("Subject", text, encoding); }
void PdfInfo::SetKeywords(const char* text, PdfEncodingDef* encoding) { SetText("Keywords", text, encoding); }

bool PdfInfo::PdfDateToStr(PdfDate date, char* buffer, int size)
{
    // A zero sign character would end the text early: no valid date has one.
    char work[25];
    std::memset(work, 0, sizeof work);
    // Stays -1 when the sign is zero, so such a date reaches the throw below.
    int result = -1;
    if (static_cast<char>(date.ind) != '\0')
        result = PdfFormatBounded(work, 24, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", date.year, date.month,
                                  date.day, date.hour, date.minutes, date.seconds, static_cast<char>(date.ind),
                                  date.offHour, date.offMinutes);
    // The buffer gets the formatted text even for an invalid date, so the caller sees the same
    // partial text the exception's message shows.
    if (buffer != nullptr && size > 0) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        size_t copy = std::strlen(work);
        if (copy > static_cast<size_t>(size - 1))
            copy = static_cast<size_t>(size - 1);
        std::memcpy(buffer, work, copy);
    }
    // A valid date is exactly 23 characters: "D:" 2, year 4, five two-digit fields 10, sign 1,
    // then offset hour 2 and minutes 2, each with its quote 1. A five-digit year gives 24 and is
    // refused.
    if (result != 23)
        throw PdfException(PDF_ERR_MISSING, "error: PdfInfo::PdfDateToStr --invalid date[%s:%d].", work, result);
    return true;
}

PdfDate PdfInfo::StrToPdfDate(const char* text)
{
    PdfDate date = PDF_DEFAULT_DATE;
    const char* shown = text ? text : "";
    // 16 characters are "D:" plus the 14 digits up to the seconds: the shortest text that holds
    // every required field.
    if (text == nullptr || std::strlen(text) < 16)
        throw PdfException(PDF_ERR_MISSING, "error: PdfInfo::StrToPdfDate --invalid value[%s]", shown);
    char sign = '-';
    int fields = std::sscanf(text, "D:%4d%2d%2d%2d%2d%2d%c%2d'%2d'", &date.year, &date.month, &date.day, &date.hour,
                             &date.minutes, &date.seconds, &sign, &date.offHour, &date.offMinutes);
    // With only six fields the text ends at the seconds, so the sign stays the default '-' and
    // both offsets stay 0.
    if (fields >= 7)
        date.ind = static_cast<unsigned char>(sign);
    // Only ranges are checked, each field on its own: an hour of 24, a minute of 60 or a sign of
    // 'X' is refused.
    bool valid = fields >= 6 && date.year >= 0 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                 date.day <= 31 && date.hour >= 0 && date.hour <= 23 && date.minutes >= 0 && date.minutes <= 59 &&
                 date.seconds >= 0 && date.seconds <= 59 && (date.ind == '+' || date.ind == '-' || date.ind == 'Z') &&
                 date.offHour >= 0 && date.offHour <= 23 && date.offMinutes >= 0 && date.offMinutes <= 59;
    if (!valid)
        throw PdfException(PDF_ERR_MISSING, "error: PdfInfo::StrToPdfDate --invalid value[%s]", shown);
    return date;
}

void PdfInfo::SetDate(const char* key, PdfDate date)
{
    // 24 bytes hold the 23 characters of a valid date plus its zero byte. PdfDateToStr throws
    // before anything is stored when the date does not make that text.
    char text[24];
    PdfDateToStr(date, text, sizeof text);
    AddElement(key, new PdfText(text));
}

PdfDate PdfInfo::GetDate(const char* key) const
{
    const char* text = GetTextValue(key);
    // An absent entry, or one that is not a literal string, reads as the default date rather than
    // as an error.
    return text ? StrToPdfDate(text) : PDF_DEFAULT_DATE;
}

void PdfInfo::SetCreationDate(PdfDate date) { SetDate("CreationDate", date); }
void PdfInfo::SetModDate(PdfDate date) { SetDate("ModDate", date); }
PdfDate PdfInfo::GetCreationDate() const { return GetDate("CreationDate"); }
PdfDate PdfInfo::GetModDate() const { return GetDate("ModDate"); }
