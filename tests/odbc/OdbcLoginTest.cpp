// Logins through the real FreeTDS driver against a fake TDS peer on loopback
// (tests/odbc/fake/fake_tds.py): what the driver puts into LOGIN7 for values a
// connection string could misread, which drivers an options file may name,
// and how a login to a server that accepts and never answers ends. Skipped
// where FreeTDS is not registered.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/server/Cancel.h"
#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcBackend.h"
#include "engine/server/odbc/OdbcConnection.h"

namespace qm::odbc {
namespace {

// The fake server as a child process; its stdout gives the port, then (in
// "login" mode) one JSON line per LOGIN7 received.
class TFakeTds {
public:
    explicit TFakeTds(const char* mode) {
        int fds[2];
        if (pipe(fds) != 0) return;
        Pid_ = fork();
        if (Pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(QUILLMERE_PYTHON3, QUILLMERE_PYTHON3, QUILLMERE_FAKE_TDS, mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        Out_ = fds[0];
        Port = ReadLine();
    }
    ~TFakeTds() {
        if (Pid_ > 0) {
            kill(Pid_, SIGTERM);
            waitpid(Pid_, nullptr, 0);
        }
        if (Out_ >= 0) close(Out_);
    }
    // One line of the server's output; empty when it ends or says nothing for
    // a long while (a guard against a hung test, not a timing check).
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (true) {
            pollfd p{Out_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0 || read(Out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }
    std::string Port;

private:
    pid_t Pid_ = -1;
    int Out_ = -1;
};

// The value of a JSON string field, with the escapes json.dumps writes for
// the characters used here.
std::string JsonField(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": \"";
    size_t p = json.find(tag);
    if (p == std::string::npos) return "<missing>";
    std::string v;
    for (p += tag.size(); p < json.size() && json[p] != '"'; ++p) {
        if (json[p] == '\\' && p + 1 < json.size()) ++p;
        v += json[p];
    }
    return v;
}

bool FreeTdsRegistered() {
    for (const auto& d : OdbcDrivers())
        if (d == "FreeTDS") return true;
    return false;
}

class OdbcLogin : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"QUILLMERE_ODBC_DRIVER", "QUILLMERE_ODBC_TDS_VERSION"}) {
            if (const char* s = std::getenv(v)) Saved_.emplace_back(v, s);
            unsetenv(v);
        }
        if (!FreeTdsRegistered()) GTEST_SKIP() << "the FreeTDS ODBC driver is not registered";
    }
    void TearDown() override {
        for (const auto& [k, v] : Saved_) setenv(k.c_str(), v.c_str(), 1);
    }
    // The failure text of a login, or "" when it succeeded.
    static std::string LoginError(IServer& server, const std::string& address, const std::string& user,
                                  const std::string& password) {
        try {
            server.Connect(address, user, password);
        } catch (const EServerError& e) {
            return e.what();
        }
        return {};
    }

private:
    std::vector<std::pair<std::string, std::string>> Saved_;
};

// A "}" in a value must neither rewrite the login nor reach the server
// changed: FreeTDS keeps "}}" doubled, so such values are refused before the
// driver sees them, and the next login is the first the server receives.
// Values with ";", "{", "=" and blanks arrive byte for byte.
TEST_F(OdbcLogin, ValuesArriveAsGivenOrAreRefused) {
    struct TCase {
        std::string User, Password;
        const char* Refused;  // the value the refusal names, or nullptr
    };
    const TCase cases[] = {
        {"alice};UID=mallory;X={", "pw", "user name"},
        {"sa", "x};DATABASE=other;X={", "password"},
        {"sa", "ends in a brace}", "password"},
        {"al;ice{=1 ", " p;w{d=2;APP=x", nullptr},
        {"plain", "s3cret", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.User + " / " + c.Password);
        TFakeTds fake("login");
        ASSERT_FALSE(fake.Port.empty());
        auto server = CreateOdbcServer({"FreeTDS", ""});
        server->SetLoginTimeOut(5);
        const std::string address = "127.0.0.1," + fake.Port;
        const std::string error = LoginError(*server, address, c.User, c.Password);
        EXPECT_FALSE(error.empty());  // the fake server never lets a login in
        if (c.Refused) {
            EXPECT_NE(error.find(std::string("The ") + c.Refused + " holds \"}\""), std::string::npos) << error;
            EXPECT_EQ(error.find(c.Password), std::string::npos) << error;
            LoginError(*server, address, "probe", "probe");
            const std::string got = fake.ReadLine();
            EXPECT_EQ(JsonField(got, "user"), "probe") << got;
        } else {
            const std::string got = fake.ReadLine();
            EXPECT_EQ(JsonField(got, "user"), c.User) << got;
            EXPECT_EQ(JsonField(got, "password"), c.Password) << got;
            EXPECT_EQ(JsonField(got, "app"), "Quillmere") << got;
        }
    }
}

// Only drivers the driver manager has registered are taken; a path or an
// unknown name is refused before anything is loaded, naming the key and the
// drivers there are. A registered name in another letter case is taken.
TEST_F(OdbcLogin, OnlyRegisteredDriversAreTaken) {
    const std::string lib = ::testing::TempDir() + "/quillmere_not_a_driver.so";
    std::ofstream(lib) << "not a library\n";
    for (const std::string& driver : {lib, std::string("./libtdsodbc.so"), std::string("libtdsodbc.so"),
                                      std::string("Quillmere No Such Driver")}) {
        SCOPED_TRACE(driver);
        auto server = CreateOdbcServer({driver, ""});
        server->SetLoginTimeOut(2);
        const std::string error = LoginError(*server, "127.0.0.1,1", "sa", "pw");
        EXPECT_NE(error.find("OdbcDriver = \"" + driver + "\" is not an ODBC driver registered"), std::string::npos)
            << error;
        EXPECT_NE(error.find("registered: "), std::string::npos) << error;
        EXPECT_NE(error.find("FreeTDS"), std::string::npos) << error;
    }
    std::remove(lib.c_str());

    TFakeTds fake("login");
    ASSERT_FALSE(fake.Port.empty());
    auto server = CreateOdbcServer({"freetds", ""});
    server->SetLoginTimeOut(5);
    LoginError(*server, "127.0.0.1," + fake.Port, "reached", "pw");
    EXPECT_EQ(JsonField(fake.ReadLine(), "user"), "reached");
}

// A server that accepts and never answers: the pinned TDS version lets the
// driver's own time-out end the login; left to probe, FreeTDS would go on
// with another login that may never end, which the bound ends instead.
TEST_F(OdbcLogin, SilentServerEndsWithNoAnswer) {
    for (const std::string& tds : {std::string(""), std::string("auto")}) {
        SCOPED_TRACE("TDS version '" + tds + "'");
        TFakeTds fake("silent");
        ASSERT_FALSE(fake.Port.empty());
        auto server = CreateOdbcServer({"FreeTDS", tds});
        server->SetLoginTimeOut(2);
        const std::string error = LoginError(*server, "127.0.0.1," + fake.Port, "sa", "pw");
        EXPECT_NE(error.find("no answer from the server within 2 s"), std::string::npos) << error;
    }
}

// With no time-out the login waits without bound, and a cancel request (what
// the first Ctrl+C makes) ends it.
TEST_F(OdbcLogin, CancelEndsAWaitingLogin) {
    TFakeTds fake("silent");
    ASSERT_FALSE(fake.Port.empty());
    TCancelFlag flag;
    TOdbcConnection conn;
    std::thread later([&flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flag.Request();
    });
    std::string error;
    try {
        conn.Open("Driver={FreeTDS};Server=127.0.0.1;Port=" + fake.Port + ";TDS_Version=7.4;UID=sa;PWD=pw;", 0,
                  "pw", &flag);
    } catch (const EServerError& e) {
        error = e.what();
    }
    later.join();
    EXPECT_EQ(error, CancelledText);
    EXPECT_FALSE(conn.IsOpen());
}

}  // namespace
}  // namespace qm::odbc
