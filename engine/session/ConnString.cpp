/*
 * Parses a key=value connection string into a TConnParams, copies the parsed values onto a
 * TSQLConnect, and chooses the folder for a snapshot's scratch databases. ParseConn reads one key
 * at a time from left to right and checks it against the keys already seen. It checks the required
 * keys only after the whole text is read, and AssignConnParams then reads the spec it returns.
 */
#include "engine/session/ConnString.h"

#include <set>
#include <stdexcept>

#include "engine/server/ObjectModel.h"
#include "engine/server/SQLConnect.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"

namespace qm {

TConnParams ParseConn(const std::string& Text, bool AllowSnapshot) {
    TConnParams spec;
    bool hasServer = false;
    std::set<std::string> seen;
    size_t i = 0;
    auto skipSpaces = [&Text, &i] {
        while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    };
    while (i < Text.size()) {
        size_t eq = Text.find('=', i);
        if (eq == std::string::npos) throw std::invalid_argument("expected key=value in '" + Text.substr(i) + "'");
        // Keys are trimmed and lower-cased, so " Server " and "SERVER" are the same key. A
        // remaining piece with no "=", such as a trailing "x", throws.
        std::string key = LowerCase(Trim(Text.substr(i, eq - i)));
        std::string value;
        i = eq + 1;
        skipSpaces();
        // Inside braces every character is kept, ";" and spaces included, and "}}" stands for one
        // "}": "{a}}b;c}" gives "a}b;c". After the closing brace, only blanks may come before ";"
        // or the end.
        if (i < Text.size() && Text[i] == '{') {
            ++i;
            for (;; ++i) {
                if (i >= Text.size()) throw std::invalid_argument("unterminated {...} value for '" + key + "'");
                if (Text[i] == '}') {
                    if (i + 1 < Text.size() && Text[i + 1] == '}') {
                        value += '}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += Text[i];
            }
            skipSpaces();
            if (i < Text.size() && Text[i] != ';')
                throw std::invalid_argument("';' expected after {...} value of '" + key + "'");
        } else {
            // An unbraced value runs to the next ";" (or the end) and is trimmed. i is left on the
            // ";" for the step below to pass.
            size_t semi = Text.find(';', i);
            value = Trim(Text.substr(i, semi == std::string::npos ? std::string::npos : semi - i));
            i = semi == std::string::npos ? Text.size() : semi;
        }
        if (i < Text.size() && Text[i] == ';') ++i;
        // Aliases name the same key: the second of them would silently win.
        const std::string canonical = key == "db"    ? "database"
                                      : key == "uid" ? "user"
                                      : key == "pwd" ? "password"
                                                     : key;
        // "db=x;database=y" throws here, because both keys map to "database".
        if (!canonical.empty() && !seen.insert(canonical).second)
            throw std::invalid_argument("the key '" + canonical + "' is given twice");
        if (key == "server") {
            spec.Server = value;
            hasServer = true;
        } else if (key == "database" || key == "db") {
            spec.Database = value;
        } else if (key == "user" || key == "uid") {
            spec.User = value;
        } else if (key == "password" || key == "pwd") {
            spec.Password = value;
        } else if (key == "timeout") {
            try {
                size_t used = 0;
                // stoi throws when there are no digits or the number is out of range. The used
                // check refuses trailing text such as "10s", or a blank kept at the end of a
                // braced value. Every failure ends in the same message.
                spec.TimeOut = std::stoi(value, &used);
                if (used != value.size() || spec.TimeOut < 0) throw std::invalid_argument("");
            } catch (const std::exception&) {
                throw std::invalid_argument("timeout must be a whole number of seconds, not '" + value + "'");
            }
        } else if (key == "ntauth") {
            // Any other value, "0" or "no" included, means false. The optional is set either way,
            // so AssignConnParams does not fall back to the user-name rule.
            spec.NTAuth = value == "1" || SameText(value, "true") || SameText(value, "yes");
        } else if (key == "snapshot") {
            if (!AllowSnapshot) throw std::invalid_argument("snapshot= is only allowed for the source");
            spec.Snapshot = value;
        } else if (!key.empty()) {
            throw std::invalid_argument("unknown key '" + key + "'");
        }
    }
    // A snapshot source needs neither server nor database, so those checks are skipped.
    if (!spec.Snapshot.empty()) return spec;
    if (!hasServer || IsBlank(spec.Server)) throw std::invalid_argument("server= is missing");
    if (IsBlank(spec.Database)) throw std::invalid_argument("database= is missing");
    return spec;
}

void AssignConnParams(TSQLConnect& Connect, const TConnParams& Spec) {
    Connect.Server = Spec.Server;
    Connect.UserName = Spec.User;
    Connect.TimeOut = Spec.TimeOut;
    // With no ntauth= in the text, Windows authentication is chosen exactly when no user name was
    // given.
    Connect.NTAuth = Spec.NTAuth.value_or(Spec.User.empty());
    if (Spec.Password) Connect.Password = *Spec.Password;
}

std::string SnapshotFolderFor(const std::string& Server, const std::string& DataFolder) {
    if (IsSandboxServerName(Server)) return Server.substr(8) + "/Snapshot";
    return AddBackslash(DataFolder) + "Snapshot";
}

}  // namespace qm
