// Separate documents in separate threads: varied documents (Type 1 and Type 0 fonts, PNG
// and JPEG images, renamed XObjects, notes, links, outlines, page labels, encryption) built
// and saved in eight threads at once, one of them in a locale of its own whose decimal
// point is ',', give byte for byte what the same documents give built alone. The process's
// one clock may be replaced while other threads save. The ThreadSanitizer build runs this
// program on its own.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <functional>
#include <locale.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <langinfo.h>
#include <stdlib.h>

#include "CIDFontFixtures.h"
#include "FontFixtures.h"
#include "ImageFixtures.h"
#include "PdfTestUtil.h"
#include "TestSupport.h"

#if defined(__SANITIZE_THREAD__)
#define KESTIN_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTIN_UNDER_TSAN 1
#endif
#endif

namespace {

using testsupport::TempDir;

const int kThreads = 8;
// Enough rounds that a thread's locale leaking into its neighbours' reals, or theirs into
// its own, shows in every run of the plain build; the sanitizers, many times slower, run
// fewer (ThreadSanitizer sees a race in one round).
#if defined(KESTIN_UNDER_TSAN)
const int kRounds = 2;
#elif defined(KESTIN_UNDER_ASAN)
const int kRounds = 8;
#else
const int kRounds = 30;
#endif
// Saves of the kind with the most streams added to each round of every thread.
const int kExtraReals = 4;

std::time_t FixedClock() { return 1700000000; }
// The same second from another function: replacing one by the other changes no byte.
std::time_t SameSecondClock() { return 1700000000; }
std::time_t LaterClock() { return 1800000000; }

// A locale whose decimal point is ',', for one thread's uselocale: an installed one, or
// de_DE compiled by localedef into a temporary folder. Null, with the reason, when none
// can be had.
class CommaLocale {
public:
    CommaLocale() {
        if (Open()) return;
        if (!testsupport::HaveTool("localedef")) {
            why_ = "no locale with a decimal comma is installed, and localedef is missing";
            return;
        }
        dir_.reset(new TempDir);
        testsupport::RunResult made =
            testsupport::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_->File("de_DE.UTF-8")}, 120);
        if (made.exitCode != 0) {
            why_ = "localedef could not compile de_DE.UTF-8: " + made.err;
            return;
        }
        // Loaded through setlocale while LOCPATH names the folder (newlocale would keep a copy
        // of the path for good), copied, and the process's own locale put back: the copy no
        // longer needs LOCPATH. No other thread runs yet.
        const char* oldPath = std::getenv("LOCPATH");
        std::string savedPath = oldPath != nullptr ? oldPath : "";
        std::string savedLocale = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", dir_->Path().c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) Keep(duplocale(LC_GLOBAL_LOCALE));
        std::setlocale(LC_ALL, savedLocale.c_str());
        if (oldPath != nullptr)
            ::setenv("LOCPATH", savedPath.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        if (locale_ == locale_t(0)) why_ = "de_DE.UTF-8 compiled by localedef does not load or has no decimal comma";
    }
    ~CommaLocale() {
        if (locale_ != locale_t(0)) freelocale(locale_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    locale_t Get() const { return locale_; }
    const std::string& Why() const { return why_; }

private:
    bool Open() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
            if (Keep(newlocale(LC_ALL_MASK, name, locale_t(0)))) return true;
        return false;
    }
    // Keeps a locale whose decimal point is ','; frees any other.
    bool Keep(locale_t made) {
        if (made == locale_t(0)) return false;
        if (nl_langinfo_l(RADIXCHAR, made)[0] != ',') {
            freelocale(made);
            return false;
        }
        locale_ = made;
        return true;
    }

    locale_t locale_ = locale_t(0);
    std::unique_ptr<TempDir> dir_;
    std::string why_;
};

// What the documents read: image files made once, fonts and CMaps read in place; and the
// locale of the thread that writes decimal commas, made once.
struct Fixtures {
    CommaLocale comma;
    TempDir dir;
    std::string png;
    std::string palettePng;
    std::string jpeg;
    std::string greyJpeg;
    bool cmaps = false;

    Fixtures() {
        png = dir.File("rgb.png");
        imagefixtures::WritePng(png, {24, 16, PNG_COLOR_TYPE_RGB, 8, false, 0});
        palettePng = dir.File("palette.png");
        imagefixtures::WritePng(palettePng, {13, 7, PNG_COLOR_TYPE_PALETTE, 4, true, 11});
        jpeg = dir.File("colour.jpg");
        imagefixtures::WriteJpeg(jpeg, {32, 24, imagefixtures::JpegKind::YCbCr, false, 85});
        greyJpeg = dir.File("grey.jpg");
        imagefixtures::WriteJpeg(greyJpeg, {17, 9, imagefixtures::JpegKind::Grey, true, 70});
        pdftest::FileCMap probe;
        cmaps = probe.LoadPoppler("Adobe-Japan1", "90ms-RKSJ-H");
    }
};

template <class Image>
Image* LoadImage(PdfDoc& doc, const std::string& path, const char* name, bool flate) {
    Image* image = new Image(&doc);
    try {
        image->LoadFromFile(path.c_str());
        if (flate) image->AddFilter(PDF_STREAM_FILTER_FLATE_DECODE);
    } catch (...) {
        delete image;
        throw;
    }
    doc.AddXObject(image, name);
    return image;
}

PdfType1FontDef* UrwFont(const char* font) {
    PdfType1FontDef* def = new PdfType1FontDef();
    try {
        def->Load(pdftest::UrwAfm(font).c_str(), pdftest::UrwT1(font).c_str());
    } catch (...) {
        delete def;
        throw;
    }
    return def;
}

// Two embedded URW fonts, one through WinAnsi, set in rectangles and at points.
void BuildType1Text(PdfDoc& doc, const Fixtures&) {
    doc.GetInfo()->SetTitle("Type 1 text");
    doc.AddType1Font(UrwFont("NimbusSans-Regular"), "Sans", new PdfWinAnsiEncoding());
    doc.AddType1Font(UrwFont("NimbusRoman-Italic"), "Italic", nullptr);
    for (int p = 0; p < 3; p++) {
        PdfPage* page = doc.AddPage();
        page->SetSize(420, 595);
        PdfContents* c = page->GetContents();
        c->SetFont("Sans", 10.5 + p);
        c->SetTextLeading(13.25 + p);
        c->SetCharSpace(0.125 * p);
        c->ShowTextInRect("Lines break at spaces, and the widths of each glyph "
                          "decide where: caf\xE9, na\xEFve, \xE6on.",
                          36.5, 300.75, 383.5, 560.125, 200);
        c->SetFont("Italic", 9.75);
        c->ShowTextAt(36.25, 72.5 + p / 3.0, "An italic line at a point of thirds");
    }
}

// A Type 0 font on poppler-data's Shift-JIS CMap, its widths set by the test.
void BuildCidText(PdfDoc& doc, const Fixtures& fixtures) {
    doc.GetInfo()->SetTitle("CID text");
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 250);
    PdfContents* c = page->GetContents();
    if (!fixtures.cmaps) {
        c->MoveTo(0.5, 0.5);
        return;
    }
    auto* cmap = new pdftest::FileCMap();
    cmap->LoadPoppler("Adobe-Japan1", "90ms-RKSJ-H");
    auto* def = new pdftest::TestCIDFontDef("HeiseiMin-W3");
    def->AddWidthRange(264, 266, 500);
    doc.AddType0Font(def, "Mincho", cmap);
    c->SetFont("Mincho", 14.5);
    c->ShowTextAt(10.25, 200.75, "ABC\x82\xA0\x93\xFA\x96\x7B");
    c->SetCharSpace(1.5);
    c->ShowTextAt(10.25, 150.125, "\x93\xFA\x96\x7B\x8C\xEA");
}

// PNG (deflated and raw, with a palette) and JPEG images, drawn by name and by pointer,
// renamed after their first use and drawn again under their new names.
void BuildImages(PdfDoc& doc, const Fixtures& fixtures) {
    doc.GetInfo()->SetTitle("Images");
    PdfPngImage* png = LoadImage<PdfPngImage>(doc, fixtures.png, "Rgb", true);
    LoadImage<PdfPngImage>(doc, fixtures.palettePng, "Palette", false);
    PdfJpegImage* jpeg = LoadImage<PdfJpegImage>(doc, fixtures.jpeg, "Photo", false);
    LoadImage<PdfJpegImage>(doc, fixtures.greyJpeg, "Grey", false);
    const char* first[] = {"Rgb", "Palette", "Photo", "Grey"};
    const char* second[] = {"Rgb2", "Palette", "Picture", "Grey"};
    for (int p = 0; p < 2; p++) {
        PdfPage* page = doc.AddPage();
        page->SetSize(400, 300);
        PdfContents* c = page->GetContents();
        for (int i = 0; i < 4; i++) {
            c->GSave();
            c->Concat(80.5 + i, 0, 0.25 * i, 60.75, 10.5 + 95.25 * i, 20.125 + p);
            c->ExecuteXObject((p == 0 ? first : second)[i]);
            c->GRestore();
        }
        c->GSave();
        c->Concat(48.5, 0, 0, 32.25, 300.5, 200.75);
        c->ExecuteXObject(p == 0 ? static_cast<PdfXObject*>(png) : jpeg);
        c->GRestore();
        if (p == 0) {
            png->SetName("Rgb2");
            jpeg->SetName("Picture");
        }
    }
}

// Notes, links to destinations, an outline of three levels, page labels, an open action.
void BuildNavigation(PdfDoc& doc, const Fixtures&) {
    doc.GetInfo()->SetTitle("Navigation");
    std::vector<PdfPage*> pages;
    for (int p = 0; p < 4; p++) {
        pages.push_back(doc.AddPage());
        pages.back()->SetSize(612, 792);
        pages.back()->GetContents()->Rectangle(72.5, 72.25, 467.5 - p, 647.75);
        pages.back()->GetContents()->Stroke();
    }
    PdfDestination* toLast = new PdfDestination(pages[3], true);
    toLast->SetFitH(92.5);
    pages[0]->AddLink(72.5, 700.25, 300.75, 720.5, toLast, PDF_HIGHLIGHT_OUTLINE);
    PdfTextAnnot* note = pages[1]->AddTextAnnot(400.5, 700.25, 420.75, 720.125);
    note->SetContents("A note on page two");
    note->SetIcon(PDF_TEXT_ICON_NOTE);
    pages[2]->AddTextAnnot(100.25, 100.5, 120.75, 120.125)->SetContents("Caf\xE9", new PdfWinAnsiEncoding());

    PdfCatalog* catalog = doc.GetCatalog();
    PdfDestination* opening = new PdfDestination(pages[0]);
    opening->SetXYZ(0, 792, 1.25);
    catalog->SetOpenAction(opening);
    catalog->SetPageMode(PDF_PAGE_MODE_USE_OUTLINES);
    catalog->AddPageLabel(0, PDF_PAGE_LABEL_LOWER_ROMAN, 1, nullptr);
    catalog->AddPageLabel(2, PDF_PAGE_LABEL_DECIMAL, 1, "A-");
    PdfOutlineRoot* root = catalog->GetOutlines();
    PdfOutlineItem* intro = new PdfOutlineItem(root);
    intro->SetTitle("Introduction");
    intro->SetDestination(new PdfDestination(pages[0]));
    PdfOutlineItem* chapter = new PdfOutlineItem(root);
    chapter->SetTitle("Chapter");
    chapter->SetDestination(toLast);
    PdfOutlineItem* section = new PdfOutlineItem(chapter);
    section->SetTitle("Section");
    PdfDestination* rect = new PdfDestination(pages[2]);
    rect->SetFitR(10.5, 20.25, 300.75, 400.125);
    section->SetDestination(rect);
    PdfOutlineItem* leaf = new PdfOutlineItem(section);
    leaf->SetTitle("Leaf");
    leaf->SetOpen(true);
    PdfDestination* xyz = new PdfDestination(pages[1]);
    xyz->SetXYZ(72.5, 600.25, 0);
    leaf->SetDestination(xyz);
}

// Passwords and permissions over text, an image and a note: every string and stream
// enciphered with the key of the fixed clock's second.
void BuildEncrypted(PdfDoc& doc, const Fixtures& fixtures) {
    doc.GetInfo()->SetAuthor("Threads");
    doc.GetInfo()->SetTitle("Encrypted");
    doc.AddType1Font(UrwFont("NimbusMonoPS-Regular"), "Mono", nullptr);
    LoadImage<PdfPngImage>(doc, fixtures.png, "Im1", true);
    PdfPage* page = doc.AddPage();
    page->SetSize(300, 200);
    PdfContents* c = page->GetContents();
    c->SetFont("Mono", 11.5);
    c->ShowTextAt(20.5, 170.25, "(Secret) text");
    c->GSave();
    c->Concat(96.5, 0, 0, 64.25, 20.75, 20.125);
    c->ExecuteXObject("Im1");
    c->GRestore();
    page->AddTextAnnot(200.5, 150.25, 220.75, 170.125)->SetContents("An enciphered note");
    doc.SetPassword("owner secret", "");
    doc.SetPermission(PDF_PERMISSION_PRINT | PDF_PERMISSION_COPY);
}

// Many small pages, each a content stream of its own full of reals: the first real of each
// stream is where a writer would look up the decimal point.
void BuildManyReals(PdfDoc& doc, const Fixtures&) {
    for (int p = 0; p < 60; p++) {
        PdfPage* page = doc.AddPage();
        page->SetSize(200, 200);
        PdfContents* c = page->GetContents();
        c->SetLineWidth(2.10714 + p / 1000.0);
        c->SetRGBStroke(0.75, 0.125, p / 60.0);
        c->MoveTo(10.5, 20.25 + p);
        c->CurveTo(30.125, 40.0625, 50.333333, 60.5, 70.75, 80.875);
        c->LineTo(190.5 - p / 7.0, 10.25);
        c->Stroke();
    }
}

struct Kind {
    const char* name;
    void (*build)(PdfDoc&, const Fixtures&);
};

const Kind kKinds[] = {
    {"Type 1 text", BuildType1Text}, {"CID text", BuildCidText},     {"images", BuildImages},
    {"navigation", BuildNavigation}, {"encrypted", BuildEncrypted}, {"many reals", BuildManyReals},
};
const int kKindCount = sizeof kKinds / sizeof kKinds[0];

int KindOf(void (*build)(PdfDoc&, const Fixtures&)) {
    for (int k = 0; k < kKindCount; k++)
        if (kKinds[k].build == build) return k;
    return -1;
}
const int kManyReals = KindOf(BuildManyReals);

std::string Save(const Kind& kind, const Fixtures& fixtures) {
    PdfDoc doc;
    doc.CreateDocument();
    kind.build(doc, fixtures);
    PdfMemStream out;
    doc.WriteToStream(out);
    return pdftest::MemStreamBytes(out);
}

// Where two saves part, with the bytes around it ("" when they are equal).
std::string Difference(const std::string& expected, const std::string& got) {
    if (expected == got) return std::string();
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) at++;
    size_t from = at < 24 ? 0 : at - 24;
    auto around = [&](const std::string& s) {
        std::string shown;
        for (size_t i = from; i < s.size() && i < at + 24; i++) {
            unsigned char ch = static_cast<unsigned char>(s[i]);
            shown += ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.';
        }
        return shown;
    };
    return "differs at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + ": expected [" +
           around(expected) + "] got [" + around(got) + "]";
}

// Runs body(index) in count threads at once, the first in the given locale when there is
// one, and gives back what each reported: "" for no fault.
std::vector<std::string> RunThreads(int count, locale_t firstLocale, const std::function<std::string(int)>& body) {
    std::vector<std::string> faults(static_cast<size_t>(count));
    std::atomic<int> waiting{count};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; t++) {
        threads.emplace_back([&, t] {
            if (t == 0 && firstLocale != locale_t(0)) uselocale(firstLocale);
            // All start together, so that their saves overlap from the first.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            try {
                faults[static_cast<size_t>(t)] = body(t);
            } catch (const PdfException& e) {
                faults[static_cast<size_t>(t)] = std::string("PdfException ") + std::to_string(e.GetCode()) + ": " + e.what();
            } catch (const std::exception& e) {
                faults[static_cast<size_t>(t)] = std::string("exception: ") + e.what();
            }
            if (t == 0) uselocale(LC_GLOBAL_LOCALE);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return faults;
}

class DocumentsInThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures_ = new Fixtures(); }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_URW_FONTS();
        if (!fixtures_->cmaps && testsupport::InCi()) GTEST_FAIL() << "poppler-data is missing under CI";
        PdfEncrypt::SetTimeHook(FixedClock);
    }
    void TearDown() override { PdfEncrypt::SetTimeHook(nullptr); }

    // Every kind saved alone, in this thread and the C locale.
    static std::vector<std::string> Alone() {
        std::vector<std::string> saved;
        for (const Kind& kind : kKinds) saved.push_back(Save(kind, *fixtures_));
        return saved;
    }

    static Fixtures* fixtures_;
};

Fixtures* DocumentsInThreads::fixtures_ = nullptr;

// The documents built alone are sound PDFs, and built alone in a thread whose own locale
// writes decimal commas they are the same bytes.
TEST_F(DocumentsInThreads, DocumentsAloneAreSoundAndTheSameInACommaLocale) {
    std::vector<std::string> alone = Alone();
    REQUIRE_TOOL("qpdf");
    TempDir dir;
    for (int k = 0; k < kKindCount; k++) {
        std::string path = dir.File("kind" + std::to_string(k) + ".pdf");
        testsupport::WriteFile(path, alone[static_cast<size_t>(k)]);
        testsupport::CheckResult check = testsupport::QpdfCheck(path);
        EXPECT_TRUE(check.ok) << kKinds[k].name << ": " << check.output;
    }
    const CommaLocale& comma = fixtures_->comma;
    if (comma.Get() == locale_t(0)) {
        if (testsupport::InCi()) GTEST_FAIL() << "under CI: " << comma.Why();
        GTEST_SKIP() << comma.Why();
    }
    std::vector<std::string> faults = RunThreads(1, comma.Get(), [&](int) {
        char written[32];
        std::snprintf(written, sizeof written, "%.2f", 1.5);
        if (std::string(written) != "1,50") return std::string("the thread's locale writes ") + written;
        std::string fault;
        for (int k = 0; k < kKindCount; k++) {
            std::string difference = Difference(alone[static_cast<size_t>(k)], Save(kKinds[k], *fixtures_));
            if (!difference.empty()) fault += std::string(kKinds[k].name) + ": " + difference + "\n";
        }
        return fault;
    });
    EXPECT_EQ(faults[0], "");
}

// Eight threads build and save every kind, each round in another order so that different
// kinds meet, the first thread in a ',' locale of its own; each save must be the bytes the
// document gives alone.
TEST_F(DocumentsInThreads, SavesInThreadsAreTheSavesAlone) {
    std::vector<std::string> alone = Alone();
    const CommaLocale& comma = fixtures_->comma;
    if (comma.Get() == locale_t(0)) {
        if (testsupport::InCi()) ADD_FAILURE() << "under CI: " << comma.Why();
        std::printf("no thread writes in a ',' locale: %s\n", comma.Why().c_str());
    }
    std::vector<std::string> faults = RunThreads(kThreads, comma.Get(), [&](int t) {
        std::string fault;
        int wrong = 0;
        int saves = 0;
        for (int round = 0; round < kRounds; round++) {
            for (int i = 0; i < kKindCount + kExtraReals; i++, saves++) {
                int k = i < kKindCount ? (i + t + round) % kKindCount : kManyReals;
                std::string difference = Difference(alone[static_cast<size_t>(k)], Save(kKinds[k], *fixtures_));
                if (difference.empty()) continue;
                if (wrong++ == 0) fault = std::string(kKinds[k].name) + " in round " + std::to_string(round) + ": " + difference;
            }
        }
        if (wrong > 0) fault = std::to_string(wrong) + " of " + std::to_string(saves) + " saves wrong; first " + fault;
        return fault;
    });
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(faults[static_cast<size_t>(t)], "")
            << "thread " << t << (t == 0 && comma.Get() != locale_t(0) ? " (',' locale)" : "");
}

// One thread replaces the clock again and again while the others save encrypted documents:
// each save takes one of the two clocks whole (both give the same second, so the same
// bytes). A save that starts after the last replacement uses the clock it set.
TEST_F(DocumentsInThreads, TheClockMayBeReplacedWhileOthersSave) {
    const Kind& encrypted = kKinds[KindOf(BuildEncrypted)];
    std::string alone = Save(encrypted, *fixtures_);
    PdfEncrypt::SetTimeHook(LaterClock);
    std::string later = Save(encrypted, *fixtures_);
    ASSERT_NE(later, alone);
    PdfEncrypt::SetTimeHook(FixedClock);

    std::atomic<int> saving{kThreads - 1};
    std::vector<std::string> faults = RunThreads(kThreads, locale_t(0), [&](int t) {
        if (t == 0) {
            for (int flips = 0; saving.load() > 0; flips++) {
                PdfEncrypt::SetTimeHook(flips % 2 == 0 ? SameSecondClock : FixedClock);
                std::this_thread::yield();
            }
            return std::string();
        }
        // The count falls also when a save raises, so that the replacing thread ends.
        struct Done {
            std::atomic<int>& count;
            ~Done() { count.fetch_sub(1); }
        } done{saving};
        std::string fault;
        for (int round = 0; round < kRounds && fault.empty(); round++)
            fault = Difference(alone, Save(encrypted, *fixtures_));
        return fault;
    });
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(faults[static_cast<size_t>(t)], "") << "thread " << t;

    PdfEncrypt::SetTimeHook(LaterClock);
    faults = RunThreads(1, locale_t(0), [&](int) { return Difference(later, Save(encrypted, *fixtures_)); });
    EXPECT_EQ(faults[0], "");
}

}  // namespace
