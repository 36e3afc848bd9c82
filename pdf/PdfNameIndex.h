// The name index of the library's registers by name (fonts, XObjects): a lookup finds the
// first item listed under a name without comparing every name, and gives what a search of the
// list in order of registration would give, also after an item listed there was renamed.
//
// Each register counts the renamings of the items it lists (PdfRegisterRenamings); each item
// holds the counts of the registers that list it (PdfRegisterLinks) and raises them when its
// name changes; a register whose index was made before the last renaming makes it again. The
// counts are shared, so that a register or its items may be freed first. Only the document's
// thread touches them, like the registers themselves.
// Private to pdf/: only its sources include it, never a public header.
#ifndef PDF_NAME_INDEX_H
#define PDF_NAME_INDEX_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PdfContainers.h"

struct PdfRegisterRenamings {
    unsigned count = 0;
};

// The registers that list one item.
using PdfRegisterLinks = std::vector<std::shared_ptr<PdfRegisterRenamings>>;

// Tells every register in the links, but the one given, that the item's name changed.
inline void TellRegisters(const PdfRegisterLinks& links, const PdfRegisterRenamings* except)
{
    for (const std::shared_ptr<PdfRegisterRenamings>& link : links) {
        if (link.get() != except)
            link->count++;
    }
}

// Item: a listed class with GetName(); an item without a name (NULL) is not indexed.
template <class Item>
class PdfNameIndex {
public:
    // The register's index, made on first use.
    static PdfNameIndex& Of(std::unique_ptr<PdfNameIndex>& held)
    {
        if (!held)
            held.reset(new PdfNameIndex);
        return *held;
    }

    // The first item of the list under exactly this name, as the names are now; NULL when none.
    Item* Find(const PdfTypedList<Item>& list, const char* name)
    {
        if (name == nullptr)
            return nullptr;
        Refresh(list);
        auto found = first_.find(name);
        return found != first_.end() ? found->second : nullptr;
    }

    // Before an item is listed under a name that Find gives none for: indexes it there and
    // makes room to link it to this register. Returns whether this register listed the item
    // before (under another name). Undone by Forget when the listing fails.
    bool Enter(const PdfTypedList<Item>& list, const std::string& name, Item* item, PdfRegisterLinks& links)
    {
        const bool linked = IsLinked(links);
        if (!linked)
            links.reserve(links.size() + 1);
        Refresh(list);
        first_.emplace(name, item);
        return linked;
    }
    void Forget(const std::string& name) { first_.erase(name); }

    // Once the item is listed: links it to this register, within the room Enter made, so that
    // nothing can fail once it is listed.
    void Link(PdfRegisterLinks& links) const
    {
        if (!IsLinked(links))
            links.push_back(renamings_);
    }

    const PdfRegisterRenamings* Renamings() const { return renamings_.get(); }

private:
    PdfNameIndex() : renamings_(std::make_shared<PdfRegisterRenamings>()) {}

    bool IsLinked(const PdfRegisterLinks& links) const
    {
        for (const std::shared_ptr<PdfRegisterRenamings>& link : links) {
            if (link == renamings_)
                return true;
        }
        return false;
    }

    // Makes the index again when a listed item was renamed since it was made.
    void Refresh(const PdfTypedList<Item>& list)
    {
        if (made_ && madeAt_ == renamings_->count)
            return;
        made_ = false;
        first_.clear();
        for (int i = 0; i < list.Count(); i++) {
            const char* name = list.Get(i)->GetName();
            if (name != nullptr)
                first_.emplace(name, list.Get(i));  // the first one stays
        }
        madeAt_ = renamings_->count;
        made_ = true;
    }

    std::unordered_map<std::string, Item*> first_;
    std::shared_ptr<PdfRegisterRenamings> renamings_;
    unsigned madeAt_ = 0;
    bool made_ = false;
};

#endif
