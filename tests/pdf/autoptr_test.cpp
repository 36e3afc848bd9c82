// The register of auxiliary objects: ownership, refusals, and deleting each
// object exactly once, also while the register itself goes.
#include <gtest/gtest.h>

#include <vector>

#include "PdfTestUtil.h"

namespace {

using pdftest::Raised;

// ---- the register of auxiliary objects ----

struct Counters {
    int registered = 0;
    int deleted = 0;
};

class Aux : public PdfAutoPtrObject {
public:
    explicit Aux(Counters* c) : counters_(c) {}
    ~Aux() override { counters_->deleted++; }
    void OnRegister() override { counters_->registered++; }

private:
    Counters* counters_;
};

TEST(CoreAutoPtr, RegisterOnceCallsOnRegisterOnce) {
    Counters c;
    {
        PdfAutoPtrMgr mgr;
        auto* aux = new Aux(&c);
        EXPECT_FALSE(aux->HasOwner());
        mgr.RegisterObject(aux);
        mgr.RegisterObject(aux);
        EXPECT_EQ(mgr.GetCount(), 1);
        EXPECT_EQ(c.registered, 1);
        EXPECT_TRUE(aux->HasOwner());
        EXPECT_EQ(aux->GetOwner(), &mgr);
        EXPECT_EQ(aux->GetAutoPtrKind(), 0);
    }
    EXPECT_EQ(c.deleted, 1);
}

TEST(CoreAutoPtr, ObjectOfAnotherRegisterIsRefused) {
    Counters c;
    PdfAutoPtrMgr first;
    auto* aux = new Aux(&c);
    first.RegisterObject(aux);
    {
        PdfAutoPtrMgr second;
        PdfException e = Raised([&] { second.RegisterObject(aux); });
        EXPECT_EQ(e.GetCode(), PDF_ERR_INVALID);
        EXPECT_STREQ(e.what(), "ERROR:PdfAutoPtrMgr::RegisterObject this object owned by other object.");
        EXPECT_EQ(second.GetCount(), 0);
        EXPECT_EQ(aux->GetOwner(), &first);
    }
    EXPECT_EQ(c.deleted, 0);  // the second register never had it
    EXPECT_EQ(Raised([&] { first.RegisterObject(nullptr); }).GetCode(), PDF_ERR_INVALID);
}

TEST(CoreAutoPtr, EachObjectDeletedExactlyOnce) {
    Counters c;
    {
        PdfAutoPtrMgr mgr;
        std::vector<Aux*> objects;
        for (int i = 0; i < 25; ++i) {
            objects.push_back(new Aux(&c));
            mgr.RegisterObject(objects.back());
        }
        delete objects[3];  // its user deletes it: it leaves the register
        delete objects[24];
        EXPECT_EQ(mgr.GetCount(), 23);
        EXPECT_EQ(c.deleted, 2);
    }
    EXPECT_EQ(c.deleted, 25);
}

// Deleted by the register, it reaches back into the register (as a
// definition may forget a companion it holds).
class Reaching : public Aux {
public:
    Reaching(Counters* c, PdfAutoPtrMgr* mgr, PdfAutoPtrObject* other) : Aux(c), mgr_(mgr), other_(other) {}
    ~Reaching() override {
        seenCount = mgr_->GetCount();
        mgr_->UnregisterObject(other_);
    }
    static int seenCount;

private:
    PdfAutoPtrMgr* mgr_;
    PdfAutoPtrObject* other_;
};
int Reaching::seenCount = -1;

TEST(CoreAutoPtr, DestructorWalksADetachedList) {
    Counters c;
    {
        auto* mgr = new PdfAutoPtrMgr;
        auto* later = new Aux(&c);
        auto* first = new Reaching(&c, mgr, later);
        mgr->RegisterObject(first);
        mgr->RegisterObject(later);
        mgr->RegisterObject(new Aux(&c));
        delete mgr;
    }
    EXPECT_EQ(Reaching::seenCount, 0);  // the list was no longer reachable
    EXPECT_EQ(c.deleted, 3);            // every object once, none skipped
}

// Its destructor deletes a companion that is registered too, as a font
// definition may delete an encoding of its own.
class Holding : public Aux {
public:
    Holding(Counters* c, PdfAutoPtrObject* companion) : Aux(c), companion_(companion) {}
    ~Holding() override { delete companion_; }

private:
    PdfAutoPtrObject* companion_;
};

TEST(CoreAutoPtr, ObjectDeletedByAnotherWhileTheRegisterGoesIsDeletedOnce) {
    Counters c;
    {
        PdfAutoPtrMgr mgr;
        auto* companion = new Aux(&c);
        mgr.RegisterObject(new Holding(&c, companion));
        mgr.RegisterObject(companion);
        mgr.RegisterObject(new Aux(&c));
    }
    EXPECT_EQ(c.deleted, 3);  // a second delete of the companion is caught by the sanitizer build
}

TEST(CoreAutoPtr, UnregisterForgetsWithoutDeleting) {
    Counters c;
    Aux aux(&c);  // on the stack: the register must not delete it
    {
        PdfAutoPtrMgr mgr;
        mgr.RegisterObject(&aux);
        mgr.UnregisterObject(&aux);
        EXPECT_FALSE(aux.HasOwner());
        EXPECT_EQ(mgr.GetCount(), 0);
        mgr.UnregisterObject(&aux);  // not listed: nothing
    }
    EXPECT_EQ(c.deleted, 0);
    EXPECT_EQ(c.registered, 1);
}

}  // namespace
