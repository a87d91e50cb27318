#pragma once
// The collection every backend hands out: members in order, counted from 1,
// and a hashed lookup by name that ignores case as the server compares names
// (code point by code point), so pairing two large databases stays linear.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/server/ObjectModel.h"

namespace qm {

// Positions of names; of two names that fold alike the first wins.
class TNameIndex {
public:
    void Clear() { Positions_.clear(); }
    void Add(std::string_view Name, size_t Position);
    std::optional<size_t> Find(std::string_view Name) const;

private:
    std::unordered_map<std::string, size_t> Positions_;  // folded name -> position
};

// Members read on first use; Refresh reads them again.
template <class I>
class TCollection : public ICollection<I> {
public:
    using TLoader = std::function<std::vector<std::shared_ptr<I>>()>;
    using TNameOf = std::function<std::string(I&)>;
    // What names the collection in messages; Source leads them ("[Quillmere]").
    TCollection(std::string What, TLoader Loader, TNameOf NameOf, std::string Source = "")
        : What_(std::move(What)), Source_(std::move(Source)), Loader_(std::move(Loader)), NameOf_(std::move(NameOf)) {}

    int Count() override { return static_cast<int>(Items().size()); }
    std::shared_ptr<I> Item(int index) override {
        auto& items = Items();
        if (index < 1 || index > static_cast<int>(items.size()))
            throw EServerError(Source_ + "Index " + std::to_string(index) + " is out of range in the " + What_ +
                               " collection.");
        return items[static_cast<size_t>(index - 1)];
    }
    std::shared_ptr<I> Item(const std::string& name) override {
        auto& items = Items();
        if (auto at = Index_.Find(name)) return items[*at];
        throw EServerError(Source_ + "The name '" + name + "' was not found in the " + What_ + " collection.");
    }
    void Refresh() override {
        Loaded_.reset();
        Items();
    }
    // Reads the members again at the next use.
    void Forget() { Loaded_.reset(); }

private:
    std::vector<std::shared_ptr<I>>& Items() {
        if (!Loaded_) {
            Loaded_ = Loader_();
            Index_.Clear();
            for (size_t i = 0; i < Loaded_->size(); ++i) Index_.Add(NameOf_(*(*Loaded_)[i]), i);
        }
        return *Loaded_;
    }
    std::string What_, Source_;
    TLoader Loader_;
    TNameOf NameOf_;
    std::optional<std::vector<std::shared_ptr<I>>> Loaded_;
    TNameIndex Index_;
};

}  // namespace qm
