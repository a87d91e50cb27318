#include "cli/MacroRunner.h"

namespace qm::cli {
namespace {

class HooksRunner : public TMacroRunner {
public:
    explicit HooksRunner(TMacroHooks& h) : H(h) {}
    bool Prepare(const std::string& text) override { return H.Prepare(text); }
    void Finish() override { H.Finish(); }
    void DoOnCreateTempTable(const std::string& t, const std::string& x, std::string& s) override { H.DoOnCreateTempTable(t, x, s); }
    void DoOnCopyDataToTempTable(const std::string& t, const std::string& x, std::string& s) override { H.DoOnCopyDataToTempTable(t, x, s); }
    void DoOnDropSrcTable(const std::string& t, std::string& s) override { H.DoOnDropSrcTable(t, s); }
    void DoOnRenameTempTable(const std::string& t, const std::string& x, std::string& s) override { H.DoOnRenameTempTable(t, x, s); }
    void DoOnGenerateAlterTable(const std::string& t, std::string& s) override { H.DoOnGenerateAlterTable(t, s); }
    void DoOnGenerateScript(const std::string& k, const std::string& n, std::string& s) override { H.DoOnGenerateScript(k, n, s); }
    void DoOnTableColumnSync(const std::string& t, const std::string& x, const TColumnsDef& a, const TColumnsDef& b,
                             std::string& si, std::string& di, std::string& s) override {
        H.DoOnTableColumnSync(t, x, a, b, si, di, s);
    }

private:
    TMacroHooks& H;
};

}  // namespace

std::unique_ptr<TMacroRunner> MakeMacroRunner(TMacroHooks& Hooks) { return std::make_unique<HooksRunner>(Hooks); }

}  // namespace qm::cli
