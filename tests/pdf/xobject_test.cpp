// PdfXObject, PdfImage and PdfXObjectMgr: the colour-space names, the image
// dictionary as written, and registration: its numbering, the order of its
// checks, the names as stored, and who owns an XObject once it is handed over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Pdf.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

using pdftest::Raised;

namespace {

// An image whose validity and values a test sets directly.
class FakeImage : public PdfImage {
public:
    // Keeps the flag that IsValid reports, so a test can make registration refuse the image
    // without loading any file.
    FakeImage(PdfDoc* doc, bool valid) : PdfImage(doc), valid_(valid) {}
    bool IsValid() const override { return valid_; }
    void SetValid(bool valid) { valid_ = valid; }
    // Writes the protected size, depth and colour-space fields directly, in place of a loader; the
    // dictionary entries are taken from these fields only when the image is written.
    void Set(int width, int height, int bits, PdfColorSpace colorSpace)
    {
        width_ = width;
        height_ = height;
        bitsPerComponent_ = bits;
        colorSpace_ = colorSpace;
    }

private:
    bool valid_;
};

// Returns the keys in their stored order, so a test checks both which entries exist and where they
// sit.
std::vector<std::string> Keys(const PdfDictionary& dictionary)
{
    std::vector<std::string> keys;
    for (int i = 0; i < dictionary.GetCount(); i++)
        keys.push_back(dictionary.GetKeyAt(i));
    return keys;
}

// Writes the whole document to memory and returns its bytes; the write also makes each image turn
// its current fields into dictionary entries.
std::string WrittenDocument(PdfDoc& doc)
{
    PdfMemStream out;
    doc.WriteToStream(out);
    return pdftest::MemStreamBytes(out);
}

class XObjectTest : public ::testing::Test {
protected:
    // Each test gets a newly created document; mgr and xref point into doc, which owns them, so
    // they are valid only for that test.
    void SetUp() override
    {
        doc.CreateDocument();
        mgr = doc.GetXObjectMgr();
        xref = doc.GetXref();
    }

    // A new valid image; once registered (or refused) the document owns it.
    FakeImage* NewImage(bool valid = true) { return new FakeImage(&doc, valid); }

    // Owns every image that is registered, and also those that are numbered and then refused.
    PdfDoc doc;
    PdfXObjectMgr* mgr = nullptr;
    PdfXref* xref = nullptr;
};

// Codes 0 to 10 map to these names in this order; negative codes and codes above 10 give null.
TEST(ColorSpaceNames, NameTheElevenCodesAndNothingElse)
{
    const char* const names[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",  "CalRGB", "Lab",
                                 "ICCBased",   "Separation", "DeviceN",   "Indexed", "Pattern"};
    for (int code = 0; code <= 10; code++)
        EXPECT_STREQ(PdfColorSpaceToName(code), names[code]) << code;
    for (int code : {-1, 11, 12, 1000})
        EXPECT_EQ(PdfColorSpaceToName(code), nullptr) << code;
}

// A new image holds only Type and Subtype; size, depth and colour space stay unset, and it uses
// the document's table.
TEST_F(XObjectTest, ANewImageIsAnUnnamedXObjectWithNoColourSpace)
{
    // Built on the stack and never registered, so it is freed at the end of this test and not by
    // the document.
    FakeImage image(&doc, true);
    EXPECT_EQ(Keys(image), (std::vector<std::string>{"Type", "Subtype"}));
    EXPECT_STREQ(image.GetNameValue("Type"), "XObject");
    EXPECT_STREQ(image.GetNameValue("Subtype"), "Image");
    EXPECT_STREQ(image.GetName(), "");
    EXPECT_EQ(image.GetColorSpace(), PDF_COLOR_SPACE_NOT_SET);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetBitsPerComponent(), 0);
    EXPECT_EQ(image.GetType(), PDF_OBJECT_TYPE_STREAM);
    EXPECT_EQ(image.GetXref(), doc.GetXref());
}

TEST_F(XObjectTest, SetNameKeepsAtMost127Bytes)
{
    FakeImage image(&doc, true);
    // 200 bytes go in and only the first 127 are kept; null resets the name to empty.
    std::string longName(200, 'n');
    image.SetName(longName.c_str());
    EXPECT_EQ(std::string(image.GetName()), longName.substr(0, 127));
    image.SetName("short");
    EXPECT_STREQ(image.GetName(), "short");
    image.SetName(nullptr);
    EXPECT_STREQ(image.GetName(), "");
}

// ---- the written dictionary ----

TEST_F(XObjectTest, WritesTheCurrentValuesEachTimeInAFixedOrder)
{
    // These fields are set before registration, but they reach the dictionary only when the
    // document is written below.
    FakeImage* image = NewImage();
    image->Set(10, 20, 8, PDF_COLOR_SPACE_DEVICE_GRAY);
    doc.AddXObject(image, "Im1");
    image->GetData()->Write("abc", 3);
    image->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    // The first write adds the entries: Length comes from registration, then Width, Height,
    // BitsPerComponent, ColorSpace and Filter follow Type and Subtype.
    WrittenDocument(doc);
    const std::vector<std::string> order{"Type",   "Subtype",          "Length",     "Width",
                                         "Height", "BitsPerComponent", "ColorSpace", "Filter"};
    EXPECT_EQ(Keys(*image), order);

    // A second write after changing the fields updates the entries in place, with the same eight
    // keys in the same order and new values such as Width 11 and DeviceCMYK.
    image->Set(11, 21, 1, PDF_COLOR_SPACE_DEVICE_CMYK);
    std::string text = pdftest::Written(*image);
    EXPECT_NE(text.find("/Width 11\r\n/Height 21\r\n/BitsPerComponent 1\r\n/ColorSpace /DeviceCMYK\r\n/Filter"),
              std::string::npos)
        << text;
    EXPECT_EQ(Keys(*image), order);
}

TEST_F(XObjectTest, WritesNoColourSpaceForACodeWithoutAName)
{
    FakeImage image(&doc, true);
    // NOT_SET writes no ColorSpace entry, and neither does INDEXED, although it has a name above;
    // PATTERN is written as /Pattern.
    image.Set(1, 1, 8, PDF_COLOR_SPACE_NOT_SET);
    EXPECT_EQ(pdftest::Written(image).find("/ColorSpace"), std::string::npos);
    image.Set(1, 1, 8, PDF_COLOR_SPACE_INDEXED);
    EXPECT_EQ(pdftest::Written(image).find("/ColorSpace"), std::string::npos);
    image.Set(1, 1, 8, PDF_COLOR_SPACE_PATTERN);
    EXPECT_NE(pdftest::Written(image).find("/ColorSpace /Pattern\r\n"), std::string::npos);
}

TEST_F(XObjectTest, LoadedImagesWriteTheirEntriesInTheConvertersOrder)
{
    testsupport::TempDir dir;
    // A 4 by 3 eight-bit grey PNG and an 8 by 8 YCbCr JPEG; below they are expected as DeviceGray
    // and DeviceRGB.
    imagefixtures::WritePng(dir.File("grey.png"), {4, 3, 0 /* grey */, 8, false, 0});
    imagefixtures::WriteJpeg(dir.File("colour.jpg"), {8, 8, imagefixtures::JpegKind::YCbCr, false, 90});
    PdfPngImage* png = new PdfPngImage(&doc);
    png->LoadFromFile(dir.File("grey.png").c_str());
    png->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    // A null name lets the document choose the name, as the last test checks.
    doc.AddXObject(png, nullptr);
    PdfJpegImage* jpeg = new PdfJpegImage(&doc);
    jpeg->LoadFromFile(dir.File("colour.jpg").c_str());
    doc.AddXObject(jpeg, nullptr);

    std::string text = WrittenDocument(doc);
    for (PdfImage* image : std::vector<PdfImage*>{png, jpeg}) {
        const char* space = image == png ? "DeviceGray" : "DeviceRGB";
        const char* filter = image == png ? "FlateDecode" : "DCTDecode";
        // Registration numbers the image and then its Length object, so Length refers to the next
        // number; for example, image 9 is written with /Length 10 0 R.
        int n = image->GetObjectId();
        // The prefix stops at "/Filter [/", so the filter is written as an array of names.
        std::string expected = std::to_string(n) + " 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Length " +
                               std::to_string(n + 1) + " 0 R\r\n/Width " + std::to_string(image->GetWidth()) +
                               "\r\n/Height " + std::to_string(image->GetHeight()) +
                               "\r\n/BitsPerComponent 8\r\n/ColorSpace /" + space + "\r\n/Filter [/" + filter;
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

// ---- registration ----

TEST_F(XObjectTest, RegistrationNumbersTheXObjectThenItsLength)
{
    // The count includes the free entry 0, so this is the highest object number now in the table.
    int last = xref->GetCount() - 1;
    FakeImage* image = NewImage();
    mgr->RegisterXObject(image, "Im1");

    // For example, if the table holds objects up to 5, the image becomes 6 and its Length becomes
    // 7, a number object that the dictionary refers to.
    EXPECT_EQ(image->GetObjectId(), last + 1);
    PdfDictElement* length = image->FindElement("Length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetValue()->GetObjectClass(), PDF_OBJECT_CLASS_REFERENCE);
    EXPECT_EQ(length->GetValue()->GetObjectId(), last + 2);
    EXPECT_EQ(xref->FindObject(last + 2)->GetType(), PDF_OBJECT_TYPE_NUMBER);
    EXPECT_STREQ(image->GetName(), "Im1");
    EXPECT_EQ(mgr->GetCount(), 1);
    EXPECT_EQ(mgr->GetItem(0), image);
    EXPECT_EQ(mgr->FindXObject("Im1"), image);
}

TEST_F(XObjectTest, AnInvalidXObjectIsNumberedButNeitherNamedNorListed)
{
    FakeImage* image = NewImage(false);
    // Validity is checked after numbering: the image already sits in the table, which owns it, but
    // it gets no name, no Length and no place in the register.
    PdfException e = Raised([&] { mgr->RegisterXObject(image, "Im1"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject --Invalid XObject.");
    EXPECT_GT(image->GetObjectId(), 0);
    EXPECT_EQ(xref->FindObject(image->GetObjectId()), image);
    EXPECT_STREQ(image->GetName(), "");
    EXPECT_EQ(image->FindElement("Length"), nullptr);
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(mgr->FindXObject("Im1"), nullptr);
}

TEST_F(XObjectTest, ASecondRegistrationNamesTheFirstAndChangesNothing)
{
    FakeImage* image = NewImage();
    mgr->RegisterXObject(image, "Im1");
    int number = image->GetObjectId();
    int count = xref->GetCount();

    // Registering an image that already has a name fails; the message quotes the stored name, and
    // no object is added and nothing is renamed.
    PdfException e = Raised([&] { mgr->RegisterXObject(image, "Im2"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject --cannot register this object[Im1].");
    EXPECT_EQ(image->GetObjectId(), number);
    EXPECT_EQ(xref->GetCount(), count);
    EXPECT_STREQ(image->GetName(), "Im1");
    EXPECT_EQ(mgr->GetCount(), 1);

    // The name is checked before validity.
    image->SetValid(false);
    e = Raised([&] { mgr->RegisterXObject(image, "Im3"); });
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject --cannot register this object[Im1].");
}

TEST_F(XObjectTest, RefusesAnEmptyNameAfterTheValidityCheck)
{
    // Both an empty string and null count as empty; the image is numbered all the same but gets no
    // Length.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        FakeImage* image = NewImage();
        PdfException e = Raised([&] { mgr->RegisterXObject(image, name); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject --empty name.");
        EXPECT_GT(image->GetObjectId(), 0);  // the table holds it all the same
        EXPECT_EQ(image->FindElement("Length"), nullptr);
    }
    FakeImage* invalid = NewImage(false);
    // An invalid image with an empty name reports invalidity, which shows that validity is checked
    // before the name.
    PdfException e = Raised([&] { mgr->RegisterXObject(invalid, ""); });
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject --Invalid XObject.");
    EXPECT_EQ(mgr->GetCount(), 0);
    EXPECT_EQ(mgr->FindXObject(""), nullptr);
}

TEST_F(XObjectTest, ADuplicateNameIsRefusedAndTheImageWrittenUnreferenced)
{
    FakeImage* first = NewImage();
    FakeImage* second = NewImage();
    mgr->RegisterXObject(first, "Im1");
    PdfException e = Raised([&] { mgr->RegisterXObject(second, "Im1"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    // The message names the rejected name; the first image keeps it, and the count stays 1.
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject duplicate xobject registration[Im1].");
    EXPECT_EQ(mgr->FindXObject("Im1"), first);
    EXPECT_EQ(mgr->GetCount(), 1);

    // The refused image was numbered into the table before the check, so it is written as an
    // object that no other object refers to.
    int n = second->GetObjectId();
    ASSERT_GT(n, 0);
    std::string text = WrittenDocument(doc);
    EXPECT_NE(text.find("\r\n" + std::to_string(n) + " 0 obj\r\n<<\r\n/Type /XObject"), std::string::npos);
    EXPECT_EQ(text.find(" " + std::to_string(n) + " 0 R"), std::string::npos);
    // The document frees both: the sanitizer build reports a leak or a double free.
}

TEST_F(XObjectTest, ComparesNamesAsTheyAreStored)
{
    std::string longName(200, 'a');
    FakeImage* image = NewImage();
    // The stored name is its first 127 bytes, and lookups compare against that stored form, so the
    // full 200-byte name is not found.
    mgr->RegisterXObject(image, longName.c_str());
    std::string stored = longName.substr(0, 127);
    EXPECT_EQ(std::string(image->GetName()), stored);
    EXPECT_EQ(mgr->FindXObject(stored.c_str()), image);
    EXPECT_EQ(mgr->FindXObject(longName.c_str()), nullptr);

    // Differs only past the cut: the same stored name, so a duplicate.
    std::string other = stored + "zzz";
    // The image is handed straight in and the document owns it even though registration throws;
    // the message quotes the name as given, not as cut.
    PdfException e = Raised([&] { mgr->RegisterXObject(NewImage(), other.c_str()); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(std::string(e.what()),
              "ERROR: PdfXObjectMgr::RegisterXObject duplicate xobject registration[" + other + "].");
    EXPECT_EQ(mgr->GetCount(), 1);
}

TEST_F(XObjectTest, FindsByExactNameInOrderOfRegistration)
{
    // An empty register gives null for any lookup and for index 0.
    EXPECT_EQ(mgr->FindXObject("Im1"), nullptr);
    EXPECT_EQ(mgr->GetItem(0), nullptr);
    EXPECT_EQ(mgr->GetCount(), 0);

    std::vector<FakeImage*> images;
    // The names differ only by case or by a suffix; lookup is an exact, case-sensitive match, so
    // neither a prefix nor another case finds an entry.
    for (const char* name : {"Im1", "im1", "Im10"}) {
        images.push_back(NewImage());
        mgr->RegisterXObject(images.back(), name);
    }
    EXPECT_EQ(mgr->FindXObject("Im1"), images[0]);
    EXPECT_EQ(mgr->FindXObject("im1"), images[1]);
    EXPECT_EQ(mgr->FindXObject("Im10"), images[2]);
    EXPECT_EQ(mgr->FindXObject("IM1"), nullptr);
    EXPECT_EQ(mgr->FindXObject("Im"), nullptr);
    EXPECT_EQ(mgr->FindXObject(nullptr), nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(mgr->GetItem(i), images[i]);
    EXPECT_EQ(mgr->GetItem(3), nullptr);
    // Indexes outside 0 to count minus 1 give null rather than failing.
    EXPECT_EQ(mgr->GetItem(-1), nullptr);
}

// A registered XObject renamed by its user is found by its name as it is now, the first
// registered one winning when two share a name.
TEST_F(XObjectTest, FindsRenamedXObjectsByTheirNamesNow)
{
    FakeImage* first = NewImage();
    FakeImage* second = NewImage();
    mgr->RegisterXObject(first, "Im1");
    mgr->RegisterXObject(second, "Im2");
    ASSERT_EQ(mgr->FindXObject("Im2"), second);
    // Both images now read Im1, and the one registered first is returned.
    second->SetName("Im1");
    EXPECT_EQ(mgr->FindXObject("Im1"), first);
    EXPECT_EQ(mgr->FindXObject("Im2"), nullptr);
    first->SetName("Moved");
    EXPECT_EQ(mgr->FindXObject("Im1"), second);
    EXPECT_EQ(mgr->FindXObject("Moved"), first);
    // The name given up can be registered again.
    FakeImage* third = NewImage();
    // No listed image holds Im2 any more, so registering it again succeeds.
    mgr->RegisterXObject(third, "Im2");
    EXPECT_EQ(mgr->FindXObject("Im2"), third);
}

// Every change of name keeps the index true, also a name emptied and given again: the
// register finds, refuses and draws exactly what it would by comparing every name in order.
TEST_F(XObjectTest, ANameEmptiedAndGivenAgainIsFoundByItsNewName)
{
    FakeImage* a = NewImage();
    // AddXObject on the document registers into the same register that mgr points to.
    doc.AddXObject(a, "A");
    a->SetName(nullptr);
    EXPECT_EQ(mgr->FindXObject("A"), nullptr);  // also makes the index
    // An empty probe finds the emptied image, although registration refuses an empty name.
    EXPECT_EQ(mgr->FindXObject(""), a);
    a->SetName("Q");
    EXPECT_EQ(mgr->FindXObject("Q"), a);
    EXPECT_EQ(mgr->FindXObject(""), nullptr);

    FakeImage* b = NewImage();
    // Q is held by a renamed image, so the document refuses b; as in the other refusals, b is
    // numbered and owned by the table.
    PdfException e = Raised([&] { doc.AddXObject(b, "Q"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_STREQ(e.what(), "ERROR: PdfXObjectMgr::RegisterXObject duplicate xobject registration[Q].");
    EXPECT_EQ(mgr->GetCount(), 1);

    PdfContents* contents = doc.AddPage()->GetContents();
    // Drawing by object and drawing by name both write the image's current name, Q, with the Do
    // operator.
    contents->ExecuteXObject(a);
    contents->ExecuteXObject("Q");
    EXPECT_EQ(pdftest::MemStreamBytes(*contents->GetData()), "/Q Do\n/Q Do\n");
}

TEST_F(XObjectTest, EveryRenamingKeepsLookupsAsALinearSearchGivesThem)
{
    // Two registers of one document: the document's lists Im1, Im2, Im3 (images 0 to 2), a
    // second one Im4 (image 3). A step renames image `which` to `to` (NULL empties it), or,
    // with a register given, registers it there again under `to` (after its name was
    // emptied). After each step every name is looked up in both registers, which makes an
    // index again whenever it is out of date; a register is out of date only after a change
    // of a name it lists.
    using Step = pdftest::RenameStep;
    using Case = pdftest::RenameCase;
    // 130 bytes, three past the 127-byte cut; the probe of 127 'c' below matches its stored form.
    const std::string pastTheCut(130, 'c');
    const Case cases[] = {
        {"empty, then a new name", {{0, nullptr}, {0, "Q"}}},
        {"empty, then its old name", {{1, ""}, {1, "Im2"}}},
        {"empty, then another's name", {{2, nullptr}, {2, "Im1"}}},
        {"two emptied, the later given a name", {{0, nullptr}, {1, nullptr}, {1, "Z"}, {0, "Z"}}},
        {"to another's name and back", {{2, "Im1"}, {0, "Im3"}, {2, "Im3"}, {0, "Im1"}}},
        {"the same name again", {{1, "Im2"}, {1, "Im2"}}},
        {"past the cut", {{0, nullptr}, {0, pastTheCut.c_str()}}},
        {"renamed in the other register", {{3, "Im1"}, {3, nullptr}, {3, "Im4"}}},
        {"emptied, registered again in its register", {{0, nullptr}, {0, "Q", 0}, {0, "Im2"}}},
        {"emptied, registered in the other register, renamed",
         {{1, nullptr}, {1, "Z", 1}, {1, "Im3"}, {1, "Z"}}},
        {"emptied in the other register, registered in the first", {{3, nullptr}, {3, "Q", 0}, {3, "Im1"}}},
    };
    const std::vector<std::string> probes = {"", "Im1", "Im2", "Im3", "Im4", "Q", "Z", std::string(127, 'c')};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PdfDoc local;
        local.CreateDocument();
        // A second register on the same table; AddXObject on the document still goes to the first
        // register.
        PdfXObjectMgr second(local.GetXref());
        PdfXObjectMgr* registers[] = {local.GetXObjectMgr(), &second};
        std::vector<FakeImage*> images;
        for (const char* name : {"Im1", "Im2", "Im3", "Im4"}) {
            images.push_back(new FakeImage(&local, true));
            // Im1 to Im3 go to the document's register and Im4 to the second one.
            registers[images.size() == 4 ? 1 : 0]->RegisterXObject(images.back(), name);
        }
        // The expected answer: compare the listed names in order and return the first match.
        auto linear = [&](const PdfXObjectMgr* register_, const std::string& name) -> PdfXObject* {
            for (int i = 0; i < register_->GetCount(); i++)
                if (name == register_->GetItem(i)->GetName())
                    return register_->GetItem(i);
            return nullptr;
        };
        for (const Step& step : c.steps) {
            FakeImage* image = images[static_cast<size_t>(step.which)];
            // registerInto below zero means a plain rename; the cases register again only after
            // emptying the name, so the check against an already named image does not fire.
            if (step.registerInto < 0)
                image->SetName(step.to);
            else
                registers[step.registerInto]->RegisterXObject(image, step.to);
            for (int r = 0; r < 2; r++) {
                for (const std::string& probe : probes)
                    EXPECT_EQ(registers[r]->FindXObject(probe.c_str()), linear(registers[r], probe))
                        << "register " << r << ", name [" << probe << "]";
            }
        }
        // Registration refuses exactly the names a linear search finds.
        for (const std::string& probe : probes) {
            // Empty names are skipped because registration refuses them whatever is listed.
            if (probe.empty())
                continue;
            FakeImage* extra = new FakeImage(&local, true);
            // Only the document's register decides, since AddXObject registers into it; for
            // example, after "to another's name and back" images 0 to 2 hold Im1 to Im3 again, so
            // all three are taken.
            bool taken = linear(registers[0], probe) != nullptr;
            if (taken)
                EXPECT_THROW(local.AddXObject(extra, probe.c_str()), PdfException) << probe;
            else
                EXPECT_NO_THROW(local.AddXObject(extra, probe.c_str())) << probe;
        }
    }
}

// A register shares its count of renamings with the XObjects it lists, so that either may be
// freed first: an XObject renamed after its register is gone, and a register that outlives
// its document and the XObjects it listed.
TEST_F(XObjectTest, ARegisterAndItsXObjectsMayBeFreedInEitherOrder)
{
    FakeImage* image = NewImage();
    {
        // The register is freed at the end of this block, while the image stays in the document's
        // table and keeps being renamed.
        std::unique_ptr<PdfXObjectMgr> own(new PdfXObjectMgr(xref));
        own->RegisterXObject(image, "Own");
        EXPECT_EQ(own->FindXObject("Own"), image);
    }
    image->SetName("Renamed");
    EXPECT_STREQ(image->GetName(), "Renamed");
    // The name is emptied first because a named image is refused as already registered.
    image->SetName(nullptr);
    doc.AddXObject(image, "Again");
    image->SetName("Later");
    EXPECT_EQ(mgr->FindXObject("Later"), image);

    std::unique_ptr<PdfXObjectMgr> outliving;
    {
        // other, and the image its table owns, are freed at the end of this block, while the
        // register lives on.
        PdfDoc other;
        other.CreateDocument();
        outliving.reset(new PdfXObjectMgr(other.GetXref()));
        FakeImage* listed = new FakeImage(&other, true);
        outliving->RegisterXObject(listed, "Gone");
        listed->SetName("Still");
        EXPECT_EQ(outliving->FindXObject("Still"), listed);
    }
    // The count is read from the register alone, without reaching the freed image.
    EXPECT_EQ(outliving->GetCount(), 1);
    outliving.reset();
}

TEST_F(XObjectTest, ARegisterListsButNeverOwns)
{
    // A register of its own on the document's table: deleting it frees
    // nothing that the table still holds.
    FakeImage* image = NewImage();
    {
        // A register on the stack, using the document's table; its destructor runs at the end of
        // the block.
        PdfXObjectMgr own(xref);
        own.RegisterXObject(image, "Own");
        EXPECT_EQ(own.FindXObject("Own"), image);
    }
    // After the register is gone, the table still holds the image, keeps its name and writes it.
    EXPECT_EQ(xref->FindObject(image->GetObjectId()), image);
    EXPECT_STREQ(image->GetName(), "Own");
    EXPECT_NE(WrittenDocument(doc).find(std::to_string(image->GetObjectId()) + " 0 obj"), std::string::npos);
}

TEST_F(XObjectTest, TheDocumentRefusesAnImageOfAnotherDocumentBeforeAnyTableTakesIt)
{
    PdfDoc other;
    other.CreateDocument();
    FakeImage foreign(&other, true);  // still ours to delete
    // The image is refused before numbering, so its id stays 0 and no table owns it; this is why
    // it can live on the stack.
    PdfException e = Raised([&] { doc.AddXObject(&foreign, "Im1"); });
    EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
    EXPECT_EQ(foreign.GetObjectId(), 0);
    EXPECT_EQ(mgr->GetCount(), 0);
}

TEST_F(XObjectTest, TheDocumentNamesAnUnnamedImageAfterItsAddress)
{
    FakeImage* image = NewImage();
    // With a null name the document makes one; the test checks only the XOBJ prefix followed by
    // upper-case hex digits, and that the name can be looked up.
    doc.AddXObject(image, nullptr);
    std::string name = image->GetName();
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(0, 4), "XOBJ");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << name;
    EXPECT_EQ(mgr->FindXObject(name.c_str()), image);
}

}  // namespace
