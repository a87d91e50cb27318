/*
 * Pairs the objects of one kind in the source and destination databases and, when asked, judges
 * whether each pair's definitions match. Compare refreshes both object lists, then either pairs by
 * name or compares structure. PairObjects matches names without regard to case through a working
 * list of unpaired destination names. CompareStructure then scripts each paired entry, or hands it
 * to OnCustomCompare, to set Equal and Sync.
 */
#include "engine/compare/SQLDBOCompare.h"

#include <deque>
#include <exception>
#include <unordered_map>
#include <vector>

#include "engine/server/TextHelpers.h"

namespace qm {

void TSQLDBOCompare::Compare(int Mode) {
    // 0 maps to ByName, 1 to ByStructure, and any other value to RefreshOnly.
    Compare(Mode == 0 ? TCompareMode::ByName : Mode == 1 ? TCompareMode::ByStructure : TCompareMode::RefreshOnly);
}

void TSQLDBOCompare::Compare(TCompareMode Mode) {
    // The list is emptied first, so CompareStructure always pairs anew.
    CmpList_.Clear();
    DstObjects().RefreshList();
    SrcObjects().RefreshList();
    if (Mode == TCompareMode::ByName)
        PairObjects();
    else if (Mode == TCompareMode::ByStructure)
        CompareStructure();
}

namespace {

// The destination names still unpaired, looked up without regard to case.
// Each upper-cased name keeps a queue of its positions, so a name that occurs
// more than once pairs with its next unpaired occurrence.
class TWorkingList {
public:
    // Names_ is a reference, so the vector passed in must outlive the list.
    explicit TWorkingList(const std::vector<std::string>& Names) : Names_(Names), Paired_(Names.size(), false) {
        Positions_.reserve(Names.size());
        // Names "a", "A", "b" give the key "A" the positions 0 and 1, and "B" the position 2.
        for (size_t i = 0; i < Names.size(); ++i) Positions_[UpperCase(Names[i])].push_back(i);
    }

    // Removes the first unpaired occurrence of Name; false when there is none.
    bool Take(const std::string& Name) {
        auto it = Positions_.find(UpperCase(Name));
        if (it == Positions_.end() || it->second.empty()) return false;
        Paired_[it->second.front()] = true;
        it->second.pop_front();
        return true;
    }

    // The unpaired names in their original order.
    template <class F>
    void ForEachLeft(F&& f) const {
        for (size_t i = 0; i < Names_.size(); ++i)
            if (!Paired_[i]) f(Names_[i]);
    }

private:
    const std::vector<std::string>& Names_;
    std::vector<bool> Paired_;
    std::unordered_map<std::string, std::deque<size_t>> Positions_;
};

}  // namespace

void TSQLDBOCompare::PairObjects() {
    try {
        TWorkingList work(DstObjects().Objects());
        const std::vector<std::string>& src = SrcObjects().Objects();
        const int n = static_cast<int>(src.size());
        for (int i = 0; i < n; ++i) {
            const std::string& s = src[static_cast<size_t>(i)];
            // Blank source names are skipped without a progress step.
            if (IsBlank(s)) continue;
            const bool sys = SrcObjects().IsSystemObject(s);
            // Pairing runs before the system check, so a skipped system object still takes its
            // destination match and keeps it out of the destination-only entries.
            const bool paired = work.Take(s);
            DoProgress(n - 1, i);
            if (sys && SkipSystemObjects) continue;
            // A paired entry carries the source's spelling on both sides.
            if (paired)
                CmpList_.Add(s, s, true, false, sys);
            else
                CmpList_.Add(s, "", false, true, sys);
        }
        // Destination-only names are checked as system objects against the destination list.
        work.ForEachLeft([this](const std::string& d) {
            const bool sys = DstObjects().IsSystemObject(d);
            if (!(sys && SkipSystemObjects)) CmpList_.Add("", d, false, true, sys);
        });
        DoProgressDone(n - 1);
    } catch (const std::exception& e) {
        // Pairing failures are reported rather than thrown, and the entries added so far stay in
        // the list.
        SetLastError(e.what());
        DoError(Msg::CompareDatabases);
    }
}

void TSQLDBOCompare::CompareStructure() {
    if (CmpList_.Empty()) PairObjects();
    const int n = CmpList_.Count();
    for (int k = 0; k < n; ++k) {
        DoProgress(n - 1, k);
        TCompare& e = CmpList_[k];
        // Destination-only entries have an empty source name and are reported under the
        // destination name.
        const std::string& name = e.SrcName.empty() ? e.DstName : e.SrcName;
        // A destination-only entry keeps the flag set by the pairing.
        if (!e.SrcName.empty()) e.SystemObject = SrcObjects().IsSystemObject(e.SrcName);
        DoProcess(name);
        // Only paired entries start out equal, so only they are scripted; OnCustomCompare may
        // change Equal through its reference.
        if (e.Equal) {
            if (OnCustomCompare)
                OnCustomCompare(e.SrcName, e.DstName, e.Equal);
            else
                e.Equal = ScriptsEqual(e.SrcName, e.DstName);
        }
        // Unequal entries get Sync unless they are system objects, including every entry found on
        // one side only.
        e.Sync = !e.Equal && !e.SystemObject;
    }
    DoProgressDone(n - 1);
}

bool TSQLDBOCompare::ScriptsEqual(const std::string& SrcName, const std::string& DstName) {
    // An entry with a missing side is never equal.
    if (SrcName.empty() || DstName.empty()) return false;
    SrcObjects().SetObjectName(SrcName);
    DstObjects().SetObjectName(DstName);
    std::string a = SrcObjects().Script(CompareType, CompareType2);
    std::string b = DstObjects().Script(CompareType, CompareType2);
    // Blanks go before case is folded.
    if (IgnoreDelimiters) {
        // With both flags set, "create  table" and "CREATE TABLE" compare equal.
        a = RemoveBlanks(a);
        b = RemoveBlanks(b);
    }
    if (IgnoreCase) {
        a = UpperCase(a);
        b = UpperCase(b);
    }
    return a == b;
}

std::unique_ptr<TSQLDBOCompare> MakeComparer(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return std::make_unique<TSQLTablesCompare>();
        case TObjectKind::okView: return std::make_unique<TSQLViewsCompare>();
        case TObjectKind::okStoredProc: return std::make_unique<TSQLStoredProcsCompare>();
        case TObjectKind::okUDF: return std::make_unique<TSQLUDFCompare>();
    }
    // A kind not handled by the switch falls back to the table comparer.
    return std::make_unique<TSQLTablesCompare>();
}

}  // namespace qm
