// The standard security handler: padded passwords, the checks on passwords,
// permissions, the known O, U and key values, the file identifier, and what
// an encrypted save writes (dictionary and trailer orders, enciphered strings
// and streams, plain O, U and ID).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Hex;
using pdftest::Raised;

// The 32 bytes that PadPassword appends after a short password, written as 64 hex digits; the pad
// test takes prefixes of it, for example 28 bytes after the four bytes of "user".
const char kPaddingHex[] = "28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A";
// The second every EncryptTest starts from; the file identifier takes the time, so each known
// identifier and key in the tables below holds only while the clock reads this value.
const std::time_t kTime = 1600000000;

// The time the hook reports; tests move it, for example to kTime + 1, to make the next save
// compute a new identifier and key.
std::time_t g_now = kTime;
std::time_t TestClock() { return g_now; }

// Every test here runs on the test clock, set back to the system clock after.
class EncryptTest : public ::testing::Test {
protected:
    // g_now is reset before the hook is installed because an earlier test may have left it one
    // second later.
    void SetUp() override {
        g_now = kTime;
        PdfEncrypt::SetTimeHook(TestClock);
    }
    // The hook is installed through a static call, so it reaches every later test in the process;
    // without this reset, tests outside this fixture would also see the frozen time.
    void TearDown() override { PdfEncrypt::SetTimeHook(nullptr); }
};

// Building from a pointer and a count keeps zero bytes inside keys and identifiers, which a
// C-string constructor would stop at.
std::string Bytes(const unsigned char* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Takes two digits at a time, so an odd last digit is dropped: "C004F" gives the two bytes C0 and
// 04; std::stoi throws on a pair that is not hexadecimal.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each call is a full new save, so the identifier and key are worked out again from the clock at
// that moment, which the same-second and next-second tests rely on.
std::string Saved(PdfDoc& doc) {
    PdfMemStream out;
    doc.WriteToStream(out);
    return pdftest::MemStreamBytes(out);
}

// The bytes between "N 0 obj\r\n" and "\r\nendobj" of a written file.
std::string ObjectText(const std::string& file, int number) {
    // The leading newline keeps object 3 from matching inside "13 0 obj"; an object that is
    // missing gives an empty string.
    std::string head = "\n" + std::to_string(number) + " 0 obj\r\n";
    size_t at = file.find(head);
    if (at == std::string::npos) return std::string();
    at += head.size();
    // Without a closing "endobj", find gives npos and the rest of the file is returned.
    return file.substr(at, file.find("\r\nendobj\r\n", at) - at);
}

std::string TrailerText(const std::string& file) {
    // rfind takes the last trailer, and the text ends just before "startxref".
    size_t at = file.rfind("trailer\r\n");
    return at == std::string::npos ? std::string() : file.substr(at, file.rfind("startxref") - at);
}

// The keys of a written dictionary, one entry a line, in their order.
std::vector<std::string> Keys(const std::string& dictionary) {
    std::vector<std::string> keys;
    size_t at = 0;
    while ((at = dictionary.find("\r\n/", at)) != std::string::npos) {
        at += 3;
        // Only names that open a line count, so for "<<\r\n/Filter /Standard\r\n/V 1" the result
        // is Filter and V, not Standard; a name ends at a space or a carriage return.
        keys.push_back(dictionary.substr(at, dictionary.find_first_of(" \r", at) - at));
    }
    return keys;
}

// The hexadecimal digits of the string after "/Key <".
std::string HexValue(const std::string& dictionary, const std::string& key) {
    // The " <" after the key matches only hexadecimal strings, so a key that is absent or holds a
    // literal "(...)" string gives an empty result.
    std::string head = "/" + key + " <";
    size_t at = dictionary.find(head);
    if (at == std::string::npos) return std::string();
    at += head.size();
    return dictionary.substr(at, dictionary.find('>', at) - at);
}

// Five bytes, the key length every expected value here uses, ten hex digits.
std::string DocumentKey(PdfDoc& doc) { return Hex(Bytes(doc.GetEncrypt()->GetKey(), 5)); }

// A fresh engine for each call starts at the beginning of that object's key stream, at generation
// 0; RC4 is its own inverse, so the same call also deciphers.
std::string ObjectCipher(PdfDoc& doc, int number, const std::string& plain) {
    PdfEncryptor engine(doc.GetEncrypt()->GetKey());
    engine.SetObjectId(number, 0);
    std::string out(plain.size(), '\0');
    engine.Crypt(reinterpret_cast<const unsigned char*>(plain.data()), reinterpret_cast<unsigned char*>(&out[0]),
                 static_cast<int>(plain.size()));
    return out;
}

// A handler whose file identifier the test gives, so that the computation
// can be checked against values made elsewhere for a fixed identifier.
class FixedIdEncrypt : public PdfEncrypt {
public:
    using PdfEncrypt::PdfEncrypt;
    // ASSERT_EQ returns from this void function on a wrong length, so PrepareWithFileId, which
    // takes a bare pointer and no length, only ever reads 16 bytes.
    void PrepareWithId(const std::string& id) {
        ASSERT_EQ(id.size(), 16u);
        PrepareWithFileId(reinterpret_cast<const unsigned char*>(id.data()));
    }
    std::string O() const { return Entry("O"); }
    std::string U() const { return Entry("U"); }

private:
    // "O" and "U" as the dictionary will write them.
    std::string Entry(const char* key) const {
        // Before the handler is prepared the entry is absent and an empty string comes back; the
        // cast takes the element to be a PdfBinary.
        const PdfBinary* value = static_cast<const PdfBinary*>(GetElement(key));
        return value == nullptr ? std::string() : Hex(Bytes(value->GetValue(), static_cast<size_t>(value->GetLength())));
    }
};

// The text is copied up to its first zero byte or 32 bytes, and the padding fills the rest from
// its start: "user" is 4 bytes plus 28 of padding, and "ab\0cd" is treated like "ab".
TEST(EncryptPad, PadsCutsAndKeeps) {
    const std::string padding = Unhex(kPaddingHex);
    const std::string a40(40, 'a');
    const std::string b32(32, 'b');
    const std::string c31(31, 'c');
    struct Case {
        const char* label;
        const char* text;
        std::string padded;
    } cases[] = {
        {"NULL", nullptr, padding},
        {"empty", "", padding},
        {"short", "user", "user" + padding.substr(0, 28)},
        {"31 bytes", c31.c_str(), c31 + padding.substr(0, 1)},
        {"32 bytes take no padding", b32.c_str(), b32},
        {"40 bytes are cut to 32", a40.c_str(), a40.substr(0, 32)},
        {"a zero byte ends the text", "ab\0cd", "ab" + padding.substr(0, 30)},
    };
    for (const Case& c : cases) {
        // out is left uninitialised, so a match also shows that PadPassword writes all 32 bytes.
        unsigned char out[32];
        PdfEncrypt::PadPassword(c.text, out);
        EXPECT_EQ(Hex(Bytes(out, 32)), Hex(c.padded)) << c.label;
    }
}

TEST_F(EncryptTest, KnownValuesForAGivenIdentifier) {
    std::string id;
    // The identifier bytes are 00, 01, up to 0F.
    for (int i = 0; i < 16; i++) id += static_cast<char>(i);
    struct Case {
        const char* label;
        const char* owner;  // NULL: no SetPassword call
        const char* user;
        int flags;          // -1: no SetPermission call (P stays -4)
        const char* o;
        const char* key;
        const char* u;      // "" when not checked
    } cases[] = {
        {"permissions only", nullptr, nullptr, 0, "2055C756C72E1AD702608E8196ACAD447AD32D17CFF583235F6DD15FED7DAB67",
         "5F817DB092", "4334BCD39F4312BB1502E86EB9A9CCB2C2D7B3C5C8BF8185007715C90C2B85BB"},
        {"new handler, P -4", nullptr, nullptr, -1,
         "2055C756C72E1AD702608E8196ACAD447AD32D17CFF583235F6DD15FED7DAB67", "4E2709F6B8", ""},
        {"owner and user, print", "owner", "user", 4,
         "94E8094419662A774442FB072E3D9F19E9D130EC09A4D0061E78FE920F7AB62F", "8AE56414FF", ""},
        {"empty owner: the user password stands in", "", "user", -1,
         "8EC99E00C3D184910A4064DF0F9516B041362B9BF1DC3F68D15BF71FB16DC5F3", "", ""},
    };
    // One document serves every case, but each case builds its own handler over its xref, so
    // passwords and permissions never carry from one case to the next.
    PdfDoc doc;
    doc.CreateDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FixedIdEncrypt encrypt(doc.GetXref(), nullptr);
        if (c.owner != nullptr) encrypt.SetPassword(c.owner, c.user);
        if (c.flags >= 0) encrypt.SetPermission(c.flags);
        encrypt.PrepareWithId(id);
        EXPECT_EQ(encrypt.O(), c.o);
        // An empty key or U in the table means that value is not compared.
        if (c.key[0] != '\0') {
            EXPECT_EQ(Hex(Bytes(encrypt.GetKey(), 5)), c.key);
        }
        if (c.u[0] != '\0') {
            EXPECT_EQ(encrypt.U(), c.u);
        }
        // Only the "permissions only" case has this key; it also checks the object key and the
        // first cipher bytes for object 5.
        if (std::string(c.key) == "5F817DB092") {
            // The engine keyed from this document key, for object 5.
            PdfEncryptor engine(encrypt.GetKey());
            engine.SetObjectId(5, 0);
            EXPECT_EQ(Hex(Bytes(engine.GetObjectKey(), 10)), "D59E9D9CF4E72FD9FF86");
            unsigned char hello[] = {'H', 'e', 'l', 'l', 'o'};
            engine.Crypt(hello, hello, 5);
            EXPECT_EQ(Hex(Bytes(hello, 5)), "A02DC36A06");
        }
    }
}

// SetPermission alone turns encryption on with no passwords given.
TEST_F(EncryptTest, SaveOfANewDocumentGivesTheKnownIdentifierKeyAndStrings) {
    PdfDoc doc;
    doc.CreateDocument();
    doc.SetPermission(0);
    // The encryption dictionary takes the next free number, 4, after catalog 1, pages 2 and
    // information 3.
    ASSERT_EQ(doc.GetXref()->GetCount(), 5);  // entry 0, catalog, pages, information, encryption
    std::string file = Saved(doc);

    // With only the producer text and the time kTime, this identifier is the same as the "producer
    // only" case of the identifier test.
    EXPECT_EQ(Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16)), "414DC326D0067D67B41D90B37378A23C");
    EXPECT_EQ(DocumentKey(doc), "C004FBFFC4");
    // The information dictionary holds just the producer, written as an enciphered hexadecimal
    // string.
    EXPECT_EQ(ObjectText(file, 3), "<<\r\n/Producer <B7FE98C3C1BE065C3DA9A8B5>\r\n>>");

    std::string encrypt = ObjectText(file, 4);
    EXPECT_EQ(Keys(encrypt), (std::vector<std::string>{"Filter", "V", "R", "O", "U", "P"}));
    EXPECT_NE(encrypt.find("/Filter /Standard\r\n/V 1\r\n/R 2\r\n"), std::string::npos) << encrypt;
    // Flags 0 give -64: every bit above the low six stays set.
    EXPECT_NE(encrypt.find("\r\n/P -64\r\n"), std::string::npos) << encrypt;
    // This O equals the "permissions only" value computed with identifier 00..0F, so with no
    // passwords set O depends neither on the identifier nor on P.
    EXPECT_EQ(HexValue(encrypt, "O"), "2055C756C72E1AD702608E8196ACAD447AD32D17CFF583235F6DD15FED7DAB67");
    // U is RC4 of the padding string under the document key: written plain.
    EXPECT_EQ(HexValue(encrypt, "U"), Hex(pdftest::Rc4(Unhex("C004FBFFC4"), Unhex(kPaddingHex))));

    std::string trailer = TrailerText(file);
    EXPECT_EQ(Keys(trailer), (std::vector<std::string>{"Root", "Info", "Encrypt", "ID", "Size"}));
    // The identifier is written twice in the ID array, and the trailer keys follow the order
    // checked above.
    EXPECT_NE(trailer.find("/Encrypt 4 0 R\r\n/ID [<414DC326D0067D67B41D90B37378A23C> "
                           "<414DC326D0067D67B41D90B37378A23C> ]\r\n/Size 5\r\n"),
              std::string::npos)
        << trailer;
}

TEST_F(EncryptTest, FileIdentifierTakesTheInformationTextsTimeAndCount) {
    // Digests made elsewhere: MD5 of the time, the texts and the count, each
    // 32-bit value least significant byte first.
    struct Case {
        const char* label;
        std::time_t time;
        bool texts;
        const char* id;
    } cases[] = {
        {"producer only", kTime, false, "414DC326D0067D67B41D90B37378A23C"},
        {"one second later", kTime + 1, false, "C23966B36CDC17EE8337BE0B371DF19B"},
        {"author, creator, subject, keywords, producer; title and empties left out", kTime, true,
         "F5E0FC1EE82511EC041C8FCD618503D9"},
    };
    for (const Case& c : cases) {
        PdfDoc doc;
        doc.CreateDocument();
        if (c.texts) {
            // Set in another order than they enter the digest.
            doc.GetInfo()->SetKeywords("Key");
            doc.GetInfo()->SetTitle("Ttl");
            doc.GetInfo()->SetSubject("Sub");
            doc.GetInfo()->SetCreator("Cal");
            doc.GetInfo()->SetAuthor("Ann");
        }
        doc.SetPermission(0);
        // The clock moves after SetPermission and before the save, so a different identifier in
        // the second case shows the time is read when the file is saved.
        g_now = c.time;
        // Only the identifier computed during the save is checked; the bytes are discarded.
        Saved(doc);
        EXPECT_EQ(Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16)), c.id) << c.label;
    }
    PdfDoc doc;
    doc.CreateDocument();
    // An empty author and keywords, and a creator given with an encoding, leave the identifier at
    // the producer-only value; passwords instead of permissions do not change it either.
    doc.GetInfo()->SetAuthor("");
    doc.GetInfo()->SetKeywords("");
    doc.GetInfo()->SetCreator("Cal", new PdfWinAnsiEncoding());  // only literal texts count
    doc.SetPassword("owner", "user");
    Saved(doc);
    EXPECT_EQ(Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16)), "414DC326D0067D67B41D90B37378A23C")
        << "empty and Unicode texts";
}

TEST_F(EncryptTest, SavesInDifferentSecondsDifferAndInOneSecondAgree) {
    PdfDoc doc;
    doc.CreateDocument();
    doc.GetInfo()->SetTitle("Same title");
    doc.SetPassword("owner", "user");
    std::string first = Saved(doc);
    std::string again = Saved(doc);
    // Two saves in one second give the same bytes, because the identifier, key and ciphertexts
    // come only from the time and the content.
    EXPECT_EQ(first, again);
    std::string firstId = Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16));
    std::string firstKey = DocumentKey(doc);

    // One second later the identifier changes, and with it the document key and each enciphered
    // string.
    g_now = kTime + 1;
    std::string later = Saved(doc);
    EXPECT_NE(Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16)), firstId);
    EXPECT_NE(DocumentKey(doc), firstKey);
    EXPECT_NE(ObjectText(later, 3), ObjectText(first, 3));
    // The catalog, object 1, holds no strings, so it is written the same under either key.
    EXPECT_EQ(ObjectText(later, 1), ObjectText(first, 1));  // names and references stay as they are
    // The trailer carries the identifier of its own save.
    EXPECT_NE(TrailerText(later).find("/ID [<" + Hex(Bytes(doc.GetEncrypt()->GetFileId(), 16)) + "> <"),
              std::string::npos);
}

TEST_F(EncryptTest, SetPasswordRefusals) {
    const std::string a32(32, 'a');
    // x and y share their first 32 bytes, so once cut to 32 they are equal and refused as equal.
    const std::string x = a32 + "x";
    const std::string y = a32 + "yz";
    const char kEqual[] = "ERROR: PdfEncrypt::SetPassword -- user and owner password must be diiferent.";
    struct Case {
        const char* label;
        const char* owner;
        const char* user;
        const char* message;
    } cases[] = {
        {"NULL owner", nullptr, "user", "ERROR: PdfEncrypt::SetPassword -- owner_passwd cannot be set to NULL"},
        {"NULL user", "owner", nullptr, "ERROR: PdfEncrypt::SetPassword -- user_passwd cannot be set to NULL"},
        {"equal texts", "same", "same", kEqual},
        {"two empty texts", "", "", kEqual},
        {"equal in their first 32 bytes", x.c_str(), y.c_str(), kEqual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The handler gets no xref; the checks and the passing calls below run without one.
        PdfEncrypt encrypt(nullptr, nullptr);
        PdfException e = Raised([&] { encrypt.SetPassword(c.owner, c.user); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_PASSWORD);
        EXPECT_STREQ(e.what(), c.message);
    }
    // Texts that differ within their first 32 bytes pass, an empty one on either side too.
    const std::string b31 = std::string(31, 'b');
    // Each pair differs in its 32nd byte or has one empty side; only two empty texts are refused.
    for (auto pair : {std::make_pair(b31 + "x", b31 + "y"), std::make_pair(std::string(), std::string("user")),
                      std::make_pair(std::string("owner"), std::string())}) {
        PdfEncrypt encrypt(nullptr, nullptr);
        EXPECT_NO_THROW(encrypt.SetPassword(pair.first.c_str(), pair.second.c_str()))
            << '"' << pair.first << "\" / \"" << pair.second << '"';
    }
}

TEST_F(EncryptTest, PasswordsLongerThan32BytesActAsTheirFirst32) {
    const std::string user40 = "0123456789abcdefghijklmnopqrstuvWXYZ!@#$";
    std::string files[2];
    for (int i = 0; i < 2; i++) {
        PdfDoc doc;
        doc.CreateDocument();
        // The 40-byte password and its first 32 bytes produce byte-for-byte equal files.
        doc.SetPassword("owner", i == 0 ? user40.c_str() : user40.substr(0, 32).c_str());
        files[i] = Saved(doc);
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(EncryptTest, AFailedSetPasswordChangesNothing) {
    // First call: the document stays unencrypted, nothing is numbered.
    PdfDoc doc;
    doc.CreateDocument();
    std::string plain = Saved(doc);
    EXPECT_EQ(Raised([&] { doc.SetPassword("", ""); }).GetCode(), PDF_ERR_PASSWORD);
    EXPECT_FALSE(doc.IsEncrypted());
    EXPECT_EQ(doc.GetEncrypt(), nullptr);
    // Four entries: no encryption object was numbered; a successful call makes it five.
    EXPECT_EQ(doc.GetXref()->GetCount(), 4);
    EXPECT_EQ(Saved(doc), plain);

    // A later call: the passwords set before stay.
    PdfDoc reference;
    reference.CreateDocument();
    reference.SetPassword("owner", "user");
    doc.SetPassword("owner", "user");
    EXPECT_EQ(Raised([&] { doc.SetPassword("other", nullptr); }).GetCode(), PDF_ERR_PASSWORD);
    EXPECT_EQ(Raised([&] { doc.SetPassword("same", "same"); }).GetCode(), PDF_ERR_PASSWORD);
    // The refused calls after a good one leave the same file as a document given only one
    // SetPassword call.
    EXPECT_EQ(Saved(doc), Saved(reference));
}

TEST_F(EncryptTest, ClosedDocumentRefusesPasswordsAndPermissions) {
    PdfDoc never;
    PdfDoc freed;
    freed.CreateDocument();
    freed.SetPermission(0);
    // Freeing also drops the handler set by SetPermission, as the null GetEncrypt below shows.
    freed.FreeDocument(false);
    for (PdfDoc* doc : {&never, &freed}) {
        PdfException e = Raised([&] { doc->SetPassword("owner", "user"); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfDoc::SetPassword no document is open.");
        e = Raised([&] { doc->SetPermission(0); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfDoc::SetPermission no document is open.");
        EXPECT_EQ(doc->GetEncrypt(), nullptr);
        EXPECT_FALSE(doc->IsEncrypted());
    }
}

TEST_F(EncryptTest, PermissionsKeepTheReservedBitsSet) {
    struct Case {
        int flags;
        int p;
    } cases[] = {{0, -64}, {PDF_PERMISSION_PRINT, -60}, {60, -4}, {PDF_PERMISSION_COPY | PDF_PERMISSION_EDIT, -40},
                 {0x100 | 3, -61}, {-1, -1}};
    for (const Case& c : cases) {
        PdfDoc doc;
        doc.CreateDocument();
        doc.SetPermission(c.flags);
        EXPECT_EQ(doc.GetEncrypt()->GetPermission(), c.p) << c.flags;
        EXPECT_NE(ObjectText(Saved(doc), 4).find("/P " + std::to_string(c.p) + "\r\n"), std::string::npos);
    }
}

TEST_F(EncryptTest, EncryptionStaysAcrossCallsAndEndsWithTheDocument) {
    PdfDoc doc;
    doc.CreateDocument();
    doc.SetPassword("owner", "user");
    PdfEncrypt* encrypt = doc.GetEncrypt();
    ASSERT_NE(encrypt, nullptr);
    // The handler is itself the indirect object 4 in the xref.
    EXPECT_EQ(encrypt->GetObjectId(), 4);
    EXPECT_EQ(doc.GetXref()->FindObject(4), encrypt);
    doc.SetPermission(PDF_PERMISSION_PRINT);
    // Later calls reuse the one handler, so the count stays 5 and the print permission stays at
    // -60.
    doc.SetPassword("boss", "reader");
    EXPECT_EQ(doc.GetEncrypt(), encrypt);
    EXPECT_EQ(doc.GetXref()->GetCount(), 5);
    EXPECT_EQ(encrypt->GetPermission(), -60);

    // Creating the document again discards the handler: the save has neither Encrypt nor ID.
    doc.CreateDocument();
    EXPECT_FALSE(doc.IsEncrypted());
    std::string file = Saved(doc);
    EXPECT_EQ(file.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(file.find("/ID"), std::string::npos);
}

TEST_F(EncryptTest, StringsAreEncipheredPerObjectFromTheStartOfTheKeyStream) {
    PdfDoc doc;
    doc.CreateDocument();
    // Parentheses, a backslash and a byte above 127 are enciphered as raw bytes; the escapes a
    // literal string would need play no part.
    doc.GetInfo()->SetTitle("Title (with) a \\ and \xE9");
    PdfArray* pair = new PdfArray(doc.GetXref());
    doc.GetXref()->AddObject(pair);
    pair->Add(new PdfText("first string"));
    pair->Add(new PdfName("Between"));
    pair->Add(new PdfText("second"));
    pair->Add(new PdfNumber(42));
    doc.SetPermission(0);
    // The number is read after the array has been added to the xref, which assigns it.
    int number = pair->GetObjectId();
    std::string file = Saved(doc);

    // Each string is compared with a fresh engine, so every string of an object is enciphered from
    // the start of that object's key stream, not from where the previous one ended; names and
    // numbers stay plain.
    EXPECT_EQ(ObjectText(file, number), "[<" + Hex(ObjectCipher(doc, number, "first string")) + "> /Between <" +
                                            Hex(ObjectCipher(doc, number, "second")) + "> 42 ]");
    std::string info = ObjectText(file, 3);
    EXPECT_NE(info.find("/Title <" + Hex(ObjectCipher(doc, 3, "Title (with) a \\ and \xE9")) + ">"),
              std::string::npos)
        << info;
    // Each encrypted literal string is a hexadecimal string of the same byte count.
    EXPECT_EQ(HexValue(info, "Producer").size(), 2 * std::strlen("Orvane 1.2.0"));
    EXPECT_EQ(file.find("(Orvane"), std::string::npos);
}

TEST_F(EncryptTest, StreamDataIsEncipheredAfterCompression) {
    std::string data;
    // The formula gives 3000 varied bytes, so the compressed form differs from the raw data.
    for (int i = 0; i < 3000; i++) data += static_cast<char>((i * 7 + i / 13) & 0xFF);
    for (bool flate : {true, false}) {
        SCOPED_TRACE(flate ? "FlateDecode" : "no filter");
        PdfDoc doc;
        doc.CreateDocument();
        PdfStream* stream = new PdfStream(doc.GetXref());
        doc.GetXref()->AddObject(stream);
        stream->GetData()->Write(data.data(), static_cast<int>(data.size()));
        if (flate) stream->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
        // An empty user password with a set owner password is accepted.
        doc.SetPassword("owner", "");
        int number = stream->GetObjectId();
        std::string file = Saved(doc);
        std::string text = ObjectText(file, number);
        size_t at = text.find("stream\r\n");
        ASSERT_NE(at, std::string::npos);
        at += 8;
        std::string written = text.substr(at, text.size() - 9 - at);  // up to "endstream"
        ASSERT_EQ(text.substr(text.size() - 9), "endstream");
        // Enciphering the written bytes again with the same object key deciphers them.
        std::string plain = ObjectCipher(doc, number, written);  // RC4 is its own inverse
        // Compression comes first and ciphering after, so the data is deciphered and then
        // inflated.
        EXPECT_EQ(flate ? pdftest::Inflate(plain) : plain, data);
        // The Length written after the stream counts the enciphered bytes.
        PdfObject* length = stream->GetElement("Length");
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(ObjectText(file, length->GetObjectId()), std::to_string(written.size()));
    }
}

// A sink that fails at its nth write.
class FailingSink : public PdfOutputStream {
public:
    // left_ counts the writes down to the failing one, so failAt 1 fails on the very first write.
    explicit FailingSink(int failAt) : left_(failAt) {}
    int Write(const void*, int length) override {
        if (--left_ == 0) throw PdfException(PDF_ERR_FILE, "%s", "ERROR: cannot write to stream(28).");
        // Only writes that succeed are added to the count of written bytes.
        AddWritten(length);
        return length;
    }

private:
    int left_;
};

TEST_F(EncryptTest, AFailedSaveLeavesTheDocumentOpenAndWritable) {
    PdfDoc doc;
    doc.CreateDocument();
    doc.SetPassword("owner", "user");
    std::string good = Saved(doc);
    // The failures fall at the 1st, 5th and 30th write, at different points in the save.
    for (int failAt : {1, 5, 30}) {
        FailingSink sink(failAt);
        EXPECT_EQ(Raised([&] { doc.WriteToStream(sink); }).GetCode(), PDF_ERR_FILE) << failAt;
        EXPECT_TRUE(doc.IsOpen());
    }
    // After the failed saves, a full save gives the same bytes as before them, so an aborted save
    // leaves no partial state behind.
    EXPECT_EQ(Saved(doc), good);
}

}  // namespace
