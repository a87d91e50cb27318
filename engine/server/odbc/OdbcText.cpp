/*
 * Text helpers for the ODBC backend that need no driver: they parse server names and connection
 * strings, build a login connection string, split scripts on GO lines, mask a secret in messages
 * and list freetds.conf sections. Values placed in a connection string are braced when needed by
 * ConnectionValue, and ParseConnectionString reads that same quoting back, with "}}" standing for
 * "}". ScrubSecret masks both the braced and the plain spelling of a secret, so it also covers
 * text that echoes a connection string.
 */
#include "engine/server/odbc/OdbcText.h"

#include <algorithm>

#include "engine/server/TextHelpers.h"

namespace qm::odbc {

namespace {

bool IsBlankChar(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& s) {
    // Strips spaces, tabs, CR and LF from both ends, whereas IsBlankChar covers only space and
    // tab.
    size_t b = 0, e = s.size();
    while (b < e && (IsBlankChar(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (IsBlankChar(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains from is not
    // matched again.
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

void Append(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += ConnectionValue(value);
    out += ';';
}

}  // namespace

TServerAddress ParseServerName(const std::string& server) {
    TServerAddress a;
    std::string rest = TrimBlanks(server);
    // The last comma separates the port and the first backslash separates the instance. Example: "
    // srv\inst, 1433 " gives host "srv", instance "inst" and port "1433".
    if (const size_t comma = rest.rfind(','); comma != std::string::npos) {
        a.Port = TrimBlanks(rest.substr(comma + 1));
        rest = TrimBlanks(rest.substr(0, comma));
    }
    if (const size_t slash = rest.find('\\'); slash != std::string::npos) {
        a.Instance = TrimBlanks(rest.substr(slash + 1));
        rest = TrimBlanks(rest.substr(0, slash));
    }
    const std::string lower = AsciiLowerCase(rest);
    // An empty name and the local aliases, compared in lower case, all become "localhost".
    a.Host = (lower.empty() || lower == "(local)" || lower == "." || lower == "(localhost)") ? std::string("localhost")
                                                                                             : rest;
    return a;
}

bool IsFreeTdsDriver(const std::string& driver) {
    const std::string d = AsciiLowerCase(driver);
    // Matches substrings in lower case, so any driver name containing these words counts.
    return d.find("freetds") != std::string::npos || d.find("tdsodbc") != std::string::npos;
}

bool IsSqlServerDriver(const std::string& driver) {
    const std::string d = AsciiLowerCase(driver);
    return IsFreeTdsDriver(driver) || d.find("sql server") != std::string::npos ||
           d.find("sqlserver") != std::string::npos || d.find("mssql") != std::string::npos ||
           d.find("sqlncli") != std::string::npos;
}

std::string ConnectionValue(const std::string& value) {
    // A value is braced when it holds ';', '{' or '}' or starts or ends with a space or tab, and
    // each '}' inside is doubled. Example: "a;b}" becomes "{a;b}}}".
    const bool braces = value.find_first_of(";{}") != std::string::npos ||
                        (!value.empty() && (IsBlankChar(value.front()) || IsBlankChar(value.back())));
    if (!braces) return value;
    std::string r = "{";
    for (char c : value) {
        r += c;
        if (c == '}') r += '}';
    }
    r += '}';
    return r;
}

std::string BuildConnectionString(const TLogin& l) {
    std::string out;
    // Example: a FreeTDS host login to "db\inst,1433" at TDS 7.4 with user sa gives
    // "Driver={FreeTDS};Server=db\inst;Port=1433;ClientCharset=UTF-8;TDS_Version=7.4;UID=sa;PWD=...;APP=Quillmere;",
    // while other drivers get "Server=db\inst,1433" instead.
    const bool freeTds = l.Target != TTarget::Dsn && IsFreeTdsDriver(l.Driver);
    if (l.Target == TTarget::Dsn) {
        Append(out, "DSN", l.Server);
    } else {
        // Driver names are conventionally braced, blanks and all.
        out += "Driver={";
        for (char c : l.Driver) {
            out += c;
            if (c == '}') out += '}';
        }
        out += "};";
        if (l.Target == TTarget::FreeTdsServer) {
            Append(out, "Servername", l.Server);
        } else {
            const TServerAddress a = ParseServerName(l.Server);
            std::string host = a.Host;
            if (!a.Instance.empty()) host += "\\" + a.Instance;
            if (freeTds) {
                Append(out, "Server", host);
                if (!a.Port.empty()) Append(out, "Port", a.Port);
            } else {
                Append(out, "Server", a.Port.empty() ? host : host + "," + a.Port);
            }
        }
    }
    if (freeTds) {
        // Text travels as UTF-8 between us and the driver.
        Append(out, "ClientCharset", "UTF-8");
        // The TDS version is written only for a Host target.
        if (l.Target == TTarget::Host && !l.TdsVersion.empty()) Append(out, "TDS_Version", l.TdsVersion);
    }
    if (l.Secure) {
        Append(out, "Trusted_Connection", "Yes");
    } else {
        Append(out, "UID", l.Login);
        Append(out, "PWD", l.Password);
    }
    Append(out, "APP", "Quillmere");
    return out;
}

std::string ValueFreeTdsCannotCarry(const TLogin& l) {
    // Returns the label of the first of the four values, in the order listed, that holds a '}',
    // and an empty string when none does or the driver is not FreeTDS.
    if (!IsFreeTdsDriver(l.Driver)) return {};
    const std::pair<const char*, const std::string*> values[] = {
        {l.Target == TTarget::Dsn ? "data source name" : "server name", &l.Server},
        {"user name", &l.Login},
        {"password", &l.Password},
        {"TDS version", &l.TdsVersion},
    };
    for (const auto& [what, value] : values)
        if (value->find('}') != std::string::npos) return what;
    return {};
}

// Repeated keys are all kept in their order of appearance. Example: "DSN=x; PWD={a;b}}c};" gives
// ("DSN", "x") and ("PWD", "a;b}c").
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> r;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        while (p < n && (text[p] == ';' || IsBlankChar(text[p]))) ++p;
        if (p >= n) break;
        const size_t eq = text.find('=', p);
        // Text with no '=' left ends the parse, and that text is dropped.
        if (eq == std::string::npos) break;
        std::string key = TrimBlanks(text.substr(p, eq - p));
        p = eq + 1;
        std::string value;
        if (p < n && text[p] == '{') {
            ++p;
            while (p < n) {
                if (text[p] == '}') {
                    if (p + 1 < n && text[p + 1] == '}') {
                        value += '}';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += text[p++];
            }
            // Anything between the closing brace and the next ";" is ignored.
            const size_t semi = text.find(';', p);
            p = semi == std::string::npos ? n : semi + 1;
        } else {
            const size_t semi = text.find(';', p);
            const size_t end = semi == std::string::npos ? n : semi;
            value = TrimBlanks(text.substr(p, end - p));
            p = end == n ? n : end + 1;
        }
        r.emplace_back(std::move(key), std::move(value));
    }
    return r;
}

std::vector<TBatch> SplitBatches(const std::string& text) {
    std::vector<TBatch> batches;
    size_t batchStart = 0;
    int batchLine = 1;
    int line = 1;
    auto flush = [&](size_t end) {
        std::string part = text.substr(batchStart, end - batchStart);
        // Batches that are only whitespace are dropped, but their lines still count towards the
        // next batch's start line.
        if (!qm::IsBlank(part)) batches.push_back({std::move(part), batchLine});
    };
    size_t p = 0;
    while (p <= text.size()) {
        size_t eol = text.find_first_of("\r\n", p);
        const size_t contentEnd = eol == std::string::npos ? text.size() : eol;
        size_t next = contentEnd;
        if (eol != std::string::npos) {
            next = eol + 1;
            if (text[eol] == '\r' && next < text.size() && text[next] == '\n') ++next;
        }
        size_t b = p, e = contentEnd;
        while (b < e && IsBlankChar(text[b])) ++b;
        while (e > b && IsBlankChar(text[e - 1])) --e;
        if (e - b == 2 && (text[b] == 'G' || text[b] == 'g') && (text[b + 1] == 'O' || text[b + 1] == 'o')) {
            flush(p);
            batchStart = next;
            batchLine = line + 1;
        }
        if (eol == std::string::npos) break;
        p = next;
        ++line;
    }
    if (batchStart < text.size()) flush(text.size());
    return batches;
}

std::string ScrubSecret(std::string text, const std::string& secret) {
    // Masking the braced spelling first matters: the secret "a}b" appears in a connection string
    // as "{a}}b}", which does not contain "a}b".
    if (secret.empty()) return text;
    static const std::string mask = "********";
    const std::string braced = ConnectionValue(secret);
    if (braced != secret) ReplaceAll(text, braced, mask);
    ReplaceAll(text, secret, mask);
    return text;
}

std::vector<std::string> FreeTdsServerNames(const std::string& confText) {
    std::vector<std::string> names;
    size_t p = 0;
    while (p < confText.size()) {
        size_t eol = confText.find('\n', p);
        if (eol == std::string::npos) eol = confText.size();
        const std::string line = TrimBlanks(confText.substr(p, eol - p));
        p = eol + 1;
        // A header needs at least three characters, such as "[x]".
        if (line.size() < 3 || line.front() != '[') continue;
        const size_t close = line.find(']');
        if (close == std::string::npos) continue;
        std::string name = TrimBlanks(line.substr(1, close - 1));
        // The "global" section is skipped, and a name seen before in any case is skipped too, so
        // the first spelling is kept.
        if (name.empty() || AsciiLowerCase(name) == "global") continue;
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return AsciiLowerCase(n) == AsciiLowerCase(name); });
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace qm::odbc
