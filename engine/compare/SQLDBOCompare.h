#pragma once
// Pairs the objects of one kind in a source and a destination database by name
// and, when asked, decides whether the two definitions are equal.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/server/SQLDBO.h"

namespace qm {

// What Compare does; the values are the modes of Compare(int).
enum class TCompareMode { ByName = 0, ByStructure = 1, RefreshOnly = 2 };

// Replaces the script comparison of a paired object when assigned.
using TOnCustomCompare = std::function<void(const std::string& SrcObject, const std::string& DstObject, bool& Equal)>;

class TSQLDBOCompare : public TSQLDBOClass {
public:
    explicit TSQLDBOCompare(TObjectKind Kind) : TSQLDBOClass(Kind) {}

    // The result, owned by the comparer and cleared at the start of every comparison.
    TDBOCompareList& CmpList() { return CmpList_; }

    bool SkipSystemObjects = true;
    // Script flag words used when scripting for a structure comparison.
    int64_t CompareType = 0;
    int64_t CompareType2 = 0;
    bool IgnoreCase = false;
    bool IgnoreDelimiters = false;
    TOnCustomCompare OnCustomCompare;

    // Mode 0: by name; mode 1: by structure; anything else only refreshes.
    // A failure while a collection lists its objects reaches the caller.
    void Compare(int Mode);
    void Compare(TCompareMode Mode);
    // Fills CmpList by name: source names in source order, then the names
    // found only in the destination, in destination order.
    void PairObjects();
    // Decides Equal and Sync for the entries in CmpList, pairing first when empty.
    void CompareStructure();
    bool ScriptsEqual(const std::string& SrcName, const std::string& DstName);

private:
    TDBOCompareList CmpList_;
};

class TSQLTablesCompare : public TSQLDBOCompare {
public:
    TSQLTablesCompare() : TSQLDBOCompare(TObjectKind::okTable) {}
};

class TSQLViewsCompare : public TSQLDBOCompare {
public:
    TSQLViewsCompare() : TSQLDBOCompare(TObjectKind::okView) {}
};

class TSQLStoredProcsCompare : public TSQLDBOCompare {
public:
    TSQLStoredProcsCompare() : TSQLDBOCompare(TObjectKind::okStoredProc) {}
};

class TSQLUDFCompare : public TSQLDBOCompare {
public:
    TSQLUDFCompare() : TSQLDBOCompare(TObjectKind::okUDF) {}
};

// The comparer of the given kind.
std::unique_ptr<TSQLDBOCompare> MakeComparer(TObjectKind Kind);

}  // namespace qm
