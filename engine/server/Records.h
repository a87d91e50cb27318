#pragma once
// Records that travel between the engine parts, and their owning lists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm {

// Stored in records and files as one unsigned byte: the values are fixed.
enum class TObjectKind : uint8_t {
    okTable = 0,
    okView = 1,
    okStoredProc = 2,
    okUDF = 3,
};
constexpr TObjectKind AllObjectKinds[] = {TObjectKind::okTable, TObjectKind::okView, TObjectKind::okStoredProc,
                                          TObjectKind::okUDF};

// One comparison result.
struct TCompare {
    std::string SrcName;  // empty when the object exists only in the destination
    std::string DstName;  // empty when the object exists only in the source
    bool Equal = false;
    bool Sync = false;
    bool SystemObject = false;
};

// One executable script entry.
struct TExecScript {
    std::string Name;
    TObjectKind Kind = TObjectKind::okTable;
    std::string Script;
};

// Column properties as the server reports them; DefaultValue holds "Default".
struct TColumnsDef {
    bool AllowNulls = false;
    std::string ComputedText;
    std::string Datatype;
    std::string DefaultValue;
    std::string DefaultOwner;
    bool FullTextIndex = false;
    bool Identity = false;
    int32_t IdentityIncrement = 0;
    int32_t IdentitySeed = 0;
    bool InPrimaryKey = false;
    bool IsComputed = false;
    bool IsRowGuidCol = false;
    int32_t Length = 0;
    std::string Name;
    bool NotForRepl = false;
    int32_t NumericPrecision = 0;
    int32_t NumericScale = 0;
    std::string PhysicalDatatype;
    std::string Rule;
    std::string RuleOwner;

    bool operator==(const TColumnsDef&) const = default;
};

// A foreign key that references a table, as the server holds it: rebuilding
// the table means dropping the key first and re-creating it afterwards.
struct TReferencingKey {
    std::string Owner;  // of the table the key belongs to
    std::string Table;
    std::string Name;
    std::vector<std::string> Columns;     // of Table
    std::vector<std::string> RefColumns;  // of the referenced table, pairwise with Columns
    bool SelfReference = false;           // Table is the referenced table itself
    std::string DropScript;               // guarded by the key's existence
    std::string CreateScript;             // guarded by the table's existence; checked or not, enabled or not, as it is
};

// A view created WITH SCHEMABINDING over a table: it blocks the table's drop,
// so a rebuild drops it first and re-creates it afterwards.
struct TBoundView {
    std::string Owner;
    std::string Name;
    bool Indexed = false;      // has indexes, which CreateScript does not carry
    std::string DropScript;    // guarded by the view's existence
    std::string CreateScript;  // empty when its text cannot be read (encrypted)
};

// An ordered list that owns its records. Clear releases them last to first.
template <class T>
class TOwningList {
public:
    TOwningList() = default;
    TOwningList(const TOwningList&) = delete;
    TOwningList& operator=(const TOwningList&) = delete;
    TOwningList(TOwningList&&) noexcept = default;
    TOwningList& operator=(TOwningList&&) noexcept = default;
    ~TOwningList() { Clear(); }

    void Clear() {
        while (!items_.empty()) items_.pop_back();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    T& operator[](int i) { return *items_.at(static_cast<size_t>(i)); }
    const T& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }
    T& Append(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return *items_.back();
    }
    std::unique_ptr<T> Extract(int i) {
        auto it = items_.begin() + i;
        auto p = std::move(*it);
        items_.erase(it);
        return p;
    }
    void Delete(int i) { items_.erase(items_.begin() + i); }

    // Range access over the records themselves.
    class iterator {
    public:
        using base = typename std::vector<std::unique_ptr<T>>::iterator;
        explicit iterator(base b) : b_(b) {}
        T& operator*() const { return **b_; }
        T* operator->() const { return b_->get(); }
        iterator& operator++() {
            ++b_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return b_ != o.b_; }
        bool operator==(const iterator& o) const { return b_ == o.b_; }

    private:
        base b_;
    };
    class const_iterator {
    public:
        using base = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit const_iterator(base b) : b_(b) {}
        const T& operator*() const { return **b_; }
        const T* operator->() const { return b_->get(); }
        const_iterator& operator++() {
            ++b_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return b_ != o.b_; }
        bool operator==(const const_iterator& o) const { return b_ == o.b_; }

    private:
        base b_;
    };
    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

protected:
    std::vector<std::unique_ptr<T>> items_;
};

class TDBOCompareList : public TOwningList<TCompare> {
public:
    TCompare& Add(const std::string& SrcName, const std::string& DstName, bool Equal, bool Sync, bool SystemObject) {
        return Append(std::make_unique<TCompare>(TCompare{SrcName, DstName, Equal, Sync, SystemObject}));
    }
};

class TSQLScriptList : public TOwningList<TExecScript> {
public:
    // Note the argument order: the kind comes last.
    TExecScript& Add(const std::string& Name, const std::string& Script, TObjectKind Kind) {
        return Append(std::make_unique<TExecScript>(TExecScript{Name, Kind, Script}));
    }
};

}  // namespace qm
