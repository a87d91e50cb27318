#include "engine/server/scripting/Statements.h"

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"

namespace qm {

std::string DropObjectScript(const std::string& Name, TObjectKind Kind) {
    // The name sits inside brackets that sit inside an N'...' literal, so no
    // name can end either.
    const std::string inLiteral = EscapeBracketLiteral(Name);
    std::string s = "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[";
    s += inLiteral;
    switch (Kind) {
        case TObjectKind::okTable: s += "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"; break;
        case TObjectKind::okView: s += "]') and OBJECTPROPERTY(id, N'IsView') = 1)"; break;
        case TObjectKind::okStoredProc: s += "]') and OBJECTPROPERTY(id, N'IsProcedure') = 1)"; break;
        case TObjectKind::okUDF: s += "]') and xtype in (N'FN', N'IF', N'TF'))"; break;
    }
    s += CRLF;
    s += "drop " + KindWord(Kind) + " [dbo].[" + EscapeIdent(Name) + "]" + CRLF;
    s += std::string("GO") + CRLF + CRLF;
    return s;
}

}  // namespace qm
