// PdfInfo: the document information dictionary: six text entries and two
// dates. It is indirect once Init has run; the cross-reference table owns it.
#ifndef PDF_INFO_H
#define PDF_INFO_H

#include "PdfContainers.h"

class PdfCMap;
class PdfEncodingDef;

struct PdfDate {
    int year;
    int month;
    int day;
    int hour;
    int minutes;
    int seconds;
    int ind;  // offset sign: '+', '-' or 'Z'
    int offHour;
    int offMinutes;
};

// Year 0, 1 January, 00:00:00, sign '-', offset 0.
extern const PdfDate PDF_DEFAULT_DATE;

class PdfInfo : public PdfDictionary {
public:
    explicit PdfInfo(PdfXref* xref);
    PdfInfo(int objectId, PdfXref* xref);
    ~PdfInfo() override;

    void Init();

    // Each stores the text under its key: a literal string without an
    // encoding (a NULL text gives the empty string), else the text converted
    // through the encoding, as SetTextAsUnicode does.
    void SetAuthor(const char* text, PdfEncodingDef* encoding = nullptr);
    void SetCreator(const char* text, PdfEncodingDef* encoding = nullptr);
    void SetProducer(const char* text, PdfEncodingDef* encoding = nullptr);
    void SetTitle(const char* text, PdfEncodingDef* encoding = nullptr);
    void SetSubject(const char* text, PdfEncodingDef* encoding = nullptr);
    void SetKeywords(const char* text, PdfEncodingDef* encoding = nullptr);

    // Store the text under any key as UTF-16BE with a byte-order mark
    // (a PdfUnicodeText; a NULL text counts as empty), converted through the
    // encoding or the CMap. A NULL encoding or CMap raises -9; one without an
    // owner is handed to this dictionary's document first (-5 when the
    // dictionary has none), which frees it from then on. A failed conversion
    // leaves the entry as it was.
    void SetTextAsUnicode(const char* key, const char* text, PdfEncodingDef* encoding);
    void SetMbText(const char* key, const char* text, PdfCMap* cmap);

    // NULL when the entry is absent or no literal string (a Unicode text, say).
    const char* GetAuthor() const { return GetTextValue("Author"); }
    const char* GetCreator() const { return GetTextValue("Creator"); }
    const char* GetProducer() const { return GetTextValue("Producer"); }
    const char* GetSubject() const { return GetTextValue("Subject"); }
    const char* GetKeywords() const { return GetTextValue("Keywords"); }

    // Store the 23-character date text; -9 when the date does not make one.
    void SetCreationDate(PdfDate date);
    void SetModDate(PdfDate date);
    // The stored date, or the default date when absent; -9 when invalid.
    PdfDate GetCreationDate() const;
    PdfDate GetModDate() const;

    // Formats "D:YYYYMMDDHHmmSSOHH'mm'" into the buffer (always terminated
    // when size > 0); -9 when the text is not 23 characters.
    static bool PdfDateToStr(PdfDate date, char* buffer, int size);
    // Parses and checks a date text; -9 when it is not a valid date.
    static PdfDate StrToPdfDate(const char* text);

private:
    void SetText(const char* key, const char* text, PdfEncodingDef* encoding);
    void SetDate(const char* key, PdfDate date);
    PdfDate GetDate(const char* key) const;
};

#endif
