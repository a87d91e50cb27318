/*
 * Unit tests of the ODBC text helpers: reading the server names users type, bracing
 * connection-string values, building connection strings for host, FreeTDS-server and DSN targets,
 * splitting scripts at GO lines, masking a password in messages, reading section names from
 * freetds.conf, and the order in which the environment, the settings and the defaults choose the
 * driver and TDS version. Most tests are tables of cases run in a loop, with the input streamed
 * into each failure message so it names the case that broke. Two tests reach the real driver
 * manager, one with a login to port 1 and one with FREETDSCONF pointing at a temporary file. The
 * tests that clear a QUILLMERE_ODBC_ variable put back any value it had.
 */
#include <gtest/gtest.h>

#include "engine/server/odbc/OdbcBackend.h"
#include "engine/server/odbc/OdbcServer.h"
#include "engine/server/odbc/OdbcSettings.h"
#include "engine/server/odbc/OdbcText.h"

namespace qm::odbc {
namespace {

TEST(ParseServerName, FormsUsersWrite) {
    struct Case {
        const char* in;
        const char* host;
        const char* instance;
        const char* port;
    } cases[] = {
        {"db1", "db1", "", ""},
        {"db1\\SQL2000", "db1", "SQL2000", ""},
        {"db1,1433", "db1", "", "1433"},
        {" db1 , 14330 ", "db1", "", "14330"},
        {"db1\\inst,2000", "db1", "inst", "2000"},
        {"(local)", "localhost", "", ""},
        {"(LOCAL)\\dev", "localhost", "dev", ""},
        {".", "localhost", "", ""},
        {"10.0.0.5,1500", "10.0.0.5", "", "1500"},
    };
    for (const auto& c : cases) {
        const TServerAddress a = ParseServerName(c.in);
        EXPECT_EQ(a.Host, c.host) << c.in;
        EXPECT_EQ(a.Instance, c.instance) << c.in;
        EXPECT_EQ(a.Port, c.port) << c.in;
    }
}

// A value is braced only when it holds ';', a brace or a blank at either end; '=', inner spaces
// and the empty value stay bare. Inside the braces each '}' is doubled, so "x}}y" becomes
// "{x}}}}y}".
TEST(ConnectionValue, BracesWhatOdbcRequires) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"with space inside", "with space inside"},
        {"a=b", "a=b"},
        {"semi;colon", "{semi;colon}"},
        {"{braced}", "{{braced}}}"},
        {"}", "{}}}"},
        {"x}}y", "{x}}}}y}"},
        {" lead", "{ lead}"},
        {"trail\t", "{trail\t}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionValue(c.in), c.out) << c.in;
}

// Returns the value ParseConnectionString decodes for the first matching key, or "<absent>", so a
// missing key can't pass for the empty password of the last case.
std::string ValueOf(const std::string& connectionString, const std::string& key) {
    for (const auto& [k, v] : ParseConnectionString(connectionString))
        if (k == key) return v;
    return "<absent>";
}

// Each awkward value goes into both UID (after "user") and PWD and must parse back unchanged. A
// ';' or "PWD=z" that escaped its braces would add keys and push the count past six.
TEST(BuildConnectionString, AwkwardPasswordsAndLoginsSurviveTheRoundTrip) {
    const char* values[] = {"p;w", "{p}", "}", "a}b;c{", " blank ", "x=y;PWD=z", "πß€", "'quote\"", ""};
    for (const char* v : values) {
        TLogin l;
        l.Driver = "FreeTDS";
        l.Server = "db1";
        l.Login = std::string("user") + v;
        l.Password = v;
        const std::string cs = BuildConnectionString(l);
        EXPECT_EQ(ValueOf(cs, "PWD"), v) << cs;
        EXPECT_EQ(ValueOf(cs, "UID"), l.Login) << cs;
        EXPECT_EQ(ValueOf(cs, "Server"), "db1") << cs;
        // Nothing the value holds may add keys of its own.
        EXPECT_EQ(ParseConnectionString(cs).size(), 6u) << cs;
    }
}

// In these cases FreeTDS on a host target gets Server and Port as separate keys plus
// ClientCharset=UTF-8, and TDS_Version appears only for the 7.1 and auto cases. Secure drops UID
// and PWD for Trusted_Connection=Yes. Another driver gets the server text as typed, a FreeTDS
// server name goes under Servername, and a DSN target writes DSN= with no Driver key and no
// braces, even around a blank.
TEST(BuildConnectionString, TargetsAndDrivers) {
    struct Case {
        const char* driver;
        const char* server;
        TTarget target;
        bool secure;
        const char* tds;
        const char* expected;
    } cases[] = {
        {"FreeTDS", "db1,1500", TTarget::Host, false, "",
         "Driver={FreeTDS};Server=db1;Port=1500;ClientCharset=UTF-8;UID=sa;PWD=pw;APP=Quillmere;"},
        {"FreeTDS", "(local)\\SQL2000", TTarget::Host, false, "7.1",
         "Driver={FreeTDS};Server=localhost\\SQL2000;ClientCharset=UTF-8;TDS_Version=7.1;UID=sa;PWD=pw;APP=Quillmere;"},
        {"FreeTDS", "db1", TTarget::Host, true, "auto",
         "Driver={FreeTDS};Server=db1;ClientCharset=UTF-8;TDS_Version=auto;Trusted_Connection=Yes;APP=Quillmere;"},
        {"FreeTDS", "egServer73", TTarget::FreeTdsServer, false, "7.4",
         "Driver={FreeTDS};Servername=egServer73;ClientCharset=UTF-8;UID=sa;PWD=pw;APP=Quillmere;"},
        {"ODBC Driver 18 for SQL Server", "db1,1500", TTarget::Host, false, "7.4",
         "Driver={ODBC Driver 18 for SQL Server};Server=db1,1500;UID=sa;PWD=pw;APP=Quillmere;"},
        {"ODBC Driver 18 for SQL Server", "db1\\inst", TTarget::Host, true, "",
         "Driver={ODBC Driver 18 for SQL Server};Server=db1\\inst;Trusted_Connection=Yes;APP=Quillmere;"},
        {"FreeTDS", "Accounts DSN", TTarget::Dsn, false, "7.4", "DSN=Accounts DSN;UID=sa;PWD=pw;APP=Quillmere;"},
    };
    for (const auto& c : cases) {
        TLogin l;
        l.Driver = c.driver;
        l.Server = c.server;
        l.Target = c.target;
        l.Secure = c.secure;
        l.Login = "sa";
        l.Password = "pw";
        l.TdsVersion = c.tds;
        EXPECT_EQ(BuildConnectionString(l), c.expected) << c.server;
    }
}

// Flattens each batch into its text and first line, so whole results compare with one EXPECT_EQ.
std::vector<std::pair<std::string, int>> Batches(const std::string& text) {
    std::vector<std::pair<std::string, int>> r;
    for (const auto& b : SplitBatches(text)) r.emplace_back(b.Text, b.FirstLine);
    return r;
}

TEST(SplitBatches, LinesReadingGoSeparate) {
    using B = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* name;
        std::string text;
        B expected;
    } cases[] = {
        {"plain", "select 1\nGO\nselect 2\nGO\n", B{{"select 1\n", 1}, {"select 2\n", 3}}},
        {"letter case", "select 1\ngo\nselect 2\nGo\nselect 3\ngO\n",
         B{{"select 1\n", 1}, {"select 2\n", 3}, {"select 3\n", 5}}},
        {"blanks around", "a\n  GO \t\nb\n\tgo\n", B{{"a\n", 1}, {"b\n", 3}}},
        {"CR LF", "a\r\nGO\r\nb\r\nGO\r\n", B{{"a\r\n", 1}, {"b\r\n", 3}}},
        {"inside a longer line", "GOTO x\nselect 'GO'\n-- GO\nGO 2\nexec go\n",
         B{{"GOTO x\nselect 'GO'\n-- GO\nGO 2\nexec go\n", 1}}},
        {"last batch without GO", "a\nGO\nb", B{{"a\n", 1}, {"b", 3}}},
        {"GO on the last line without a break", "a\nGO", B{{"a\n", 1}}},
        {"empty batches skipped", "GO\n\nGO\n  \nGO\na\nGO\nGO\n", B{{"a\n", 6}}},
        {"nothing", "", B{}},
        {"only blanks", " \n\t\n", B{}},
    };
    for (const auto& c : cases) EXPECT_EQ(Batches(c.text), c.expected) << c.name;
}

// Each occurrence becomes eight asterisks whatever the secret's length (hunter2 has seven
// letters). The braced form "{a;b}" is masked as one piece, braces included, and an empty secret
// leaves the text as it is.
TEST(ScrubSecret, MasksEveryOccurrenceAndTheBracedForm) {
    EXPECT_EQ(ScrubSecret("login sa/hunter2 failed; hunter2!", "hunter2"), "login sa/******** failed; ********!");
    EXPECT_EQ(ScrubSecret("PWD={a;b}; and a;b", "a;b"), "PWD=********; and ********");
    EXPECT_EQ(ScrubSecret("untouched", ""), "untouched");
}

// Only bracketed section lines count, trimmed of blanks, and lines starting with '#' or ';' are
// ignored. "global" is left out in any letter case, and a name repeated in another case
// ("egserver50") is kept once in its first spelling.
TEST(FreeTdsServerNames, SectionsWithoutGlobal) {
    const std::string conf =
        "# comment [notasection]\n"
        "[global]\n\ttds version = auto\n"
        "[egServer50]\n\thost = symachine\n"
        "  [ Prod Box ]  \n\tport = 1433\n"
        "; [commented]\n"
        "[GLOBAL]\n"
        "[egserver50]\n";
    EXPECT_EQ(FreeTdsServerNames(conf), (std::vector<std::string>{"egServer50", "Prod Box"}));
}

// QUILLMERE_ODBC_DRIVER beats the setting, and the setting beats the FreeTDS default. The variable
// is cleared first so an outside value can't decide the first two checks.
TEST(OdbcSettings, EnvironmentThenSettingThenFreeTds) {
    const char* saved = std::getenv("QUILLMERE_ODBC_DRIVER");
    const std::string keep = saved ? saved : "";
    unsetenv("QUILLMERE_ODBC_DRIVER");
    EXPECT_EQ(OdbcDriverName({}), "FreeTDS");
    EXPECT_EQ(OdbcDriverName({"ODBC Driver 18 for SQL Server", ""}), "ODBC Driver 18 for SQL Server");
    setenv("QUILLMERE_ODBC_DRIVER", "Other", 1);
    EXPECT_EQ(OdbcDriverName({"ODBC Driver 18 for SQL Server", ""}), "Other");
    if (saved)
        setenv("QUILLMERE_ODBC_DRIVER", keep.c_str(), 1);
    else
        unsetenv("QUILLMERE_ODBC_DRIVER");
}

// With no setting the version is pinned to 7.4; a setting of "auto" is kept, and
// QUILLMERE_ODBC_TDS_VERSION beats the setting. The first field of the settings is the driver and
// the second the TDS version.
TEST(OdbcSettings, TdsVersionPinnedUnlessSet) {
    const char* saved = std::getenv("QUILLMERE_ODBC_TDS_VERSION");
    const std::string keep = saved ? saved : "";
    unsetenv("QUILLMERE_ODBC_TDS_VERSION");
    EXPECT_EQ(OdbcTdsVersion({}), "7.4");
    EXPECT_EQ(OdbcTdsVersion({"", "auto"}), "auto");
    setenv("QUILLMERE_ODBC_TDS_VERSION", "7.1", 1);
    EXPECT_EQ(OdbcTdsVersion({"", "auto"}), "7.1");
    if (saved)
        setenv("QUILLMERE_ODBC_TDS_VERSION", keep.c_str(), 1);
    else
        unsetenv("QUILLMERE_ODBC_TDS_VERSION");
}

// Which value a FreeTDS login cannot carry; other drivers undo "}}".
TEST(OdbcText, BracesFreeTdsCannotCarry) {
    // ValueFreeTdsCannotCarry names the field that holds a '}', or gives "" when none does. A
    // driver given as a path to libtdsodbc.so is still treated as FreeTDS, the server name is
    // named only in the FreeTdsServer case, and another driver gives "" even with braces in both
    // user and password.
    struct Case {
        const char* driver;
        TTarget target;
        const char* server;
        const char* user;
        const char* password;
        const char* expected;
    } cases[] = {
        {"FreeTDS", TTarget::Host, "db1", "sa", "pw", ""},
        {"FreeTDS", TTarget::Host, "db1", "a}b", "pw", "user name"},
        {"FreeTDS", TTarget::Host, "db1", "sa", "p};UID=x", "password"},
        {"FreeTDS", TTarget::FreeTdsServer, "srv}", "sa", "pw", "server name"},
        {"FreeTDS", TTarget::Dsn, "My DSN", "sa", "x}", "password"},
        {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", TTarget::Dsn, "My DSN", "a}", "pw", "user name"},
        {"ODBC Driver 18 for SQL Server", TTarget::Host, "db1", "a}b", "p}w", ""},
    };
    for (const auto& c : cases) {
        TLogin l;
        l.Driver = c.driver;
        l.Target = c.target;
        l.Server = c.server;
        l.Login = c.user;
        l.Password = c.password;
        EXPECT_EQ(ValueFreeTdsCannotCarry(l), c.expected) << c.driver << " " << c.user << " " << c.password;
    }
}

// Refused logins through the real driver manager, against this machine only:
// nothing listens on port 1, and the second driver does not exist.
TEST(OdbcLogin, RefusedLoginRaisesDriverTextWithoutThePassword) {
    // FreeTDS cannot carry a "}" in a connection string: that password is
    // refused before the driver sees it, still without showing it.
    struct Case {
        // The first password has ';' and '{' but no '}', so it reaches FreeTDS and fails with a
        // connection-class SQLSTATE text holding "[08". The second holds '}' and is refused before
        // the driver sees it. The third names a driver that doesn't exist.
        const char* driver;
        const char* password;
        const char* state;
    } cases[] = {{"FreeTDS", "Tr0ub4dor;{&3", "[08"},
                 {"FreeTDS", "Tr0ub4dor;{&}3", "The password holds"},
                 {"Quillmere No Such Driver", "Tr0ub4dor;{&}3", "Quillmere No Such Driver"}};
    // Cleared because the variable would override c.driver, as EnvironmentThenSettingThenFreeTds
    // shows.
    const char* saved = std::getenv("QUILLMERE_ODBC_DRIVER");
    const std::string keep = saved ? saved : "";
    unsetenv("QUILLMERE_ODBC_DRIVER");
    for (const auto& c : cases) {
        const std::string password = c.password;
        auto server = CreateOdbcServer({c.driver, ""});
        server->SetLoginTimeOut(3);
        // With the secure login off, the password goes into the connection string, where a leak
        // would come from.
        server->SetLoginSecure(false);
        try {
            server->Connect("127.0.0.1,1", "sa", password);
            ADD_FAILURE() << "login to a closed port succeeded";
        } catch (const EServerError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.state), std::string::npos) << text;
            EXPECT_EQ(text.find(password), std::string::npos) << text;
            // The prefix check catches a partial leak, such as the part of the password before its
            // ';' or a brace.
            EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << text;
        }
        // A failed Connect leaves no open connection, so a catalog call must throw as well.
        EXPECT_THROW(server->Databases(), EServerError);
    }
    if (saved) setenv("QUILLMERE_ODBC_DRIVER", keep.c_str(), 1);
}

TEST(OdbcRegisteredServers, IncludesFreeTdsConfSections) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/quillmere_freetds.conf";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[global]\n[QuillmereTestServer]\n\thost = 127.0.0.1\n", f);
        std::fclose(f);
    }
    // FREETDSCONF is cleared and the file removed before the checks, so a failed EXPECT leaves
    // neither behind.
    setenv("FREETDSCONF", path.c_str(), 1);
    const auto names = OdbcRegisteredServers();
    unsetenv("FREETDSCONF");
    std::remove(path.c_str());
    EXPECT_NE(std::find(names.begin(), names.end(), "QuillmereTestServer"), names.end());
    // The file has a [global] section, yet "global" must not appear among the server names.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n == "global"; }), 0);
}

}  // namespace
}  // namespace qm::odbc
