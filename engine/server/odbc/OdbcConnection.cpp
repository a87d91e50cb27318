/*
 * Wraps the ODBC driver manager for the backend: one process-wide environment, a connection handle
 * whose login runs on a helper thread so the wait can be cut short, and statement execution that
 * turns driver diagnostics into text. Text is converted with ICU to UTF-16 before each W call and
 * back to UTF-8 after it, with invalid sequences becoming U+FFFD. Diagnostic records are read one
 * by one, the login secret is masked in them, and they are sorted into errors and messages by
 * SQLSTATE class. Open must succeed before RunBatch or Query, and Close or the destructor releases
 * the handle.
 */
#include "engine/server/odbc/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/server/Cancel.h"
#include "engine/server/ObjectModel.h"
#include "engine/server/odbc/OdbcText.h"

namespace qm::odbc {

// The reinterpret_casts between char16_t and SQLWCHAR buffers below depend on this.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 2-byte SQLWCHAR");

namespace {

std::u16string ToUtf16(const std::string& s) {
    std::u16string r;
    if (s.empty()) return r;
    // A UTF-8 string never needs more UTF-16 units than it has bytes, so s.size() is always enough
    // room; on an ICU failure the result is empty rather than partial.
    r.resize(s.size());
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &len, s.data(), static_cast<int32_t>(s.size()),
                         0xFFFD, nullptr, &err);
    r.resize(U_SUCCESS(err) ? static_cast<size_t>(len) : 0);
    return r;
}

std::string ToUtf8(const char16_t* s, size_t n) {
    std::string r;
    if (n == 0) return r;
    // Each UTF-16 unit yields at most three UTF-8 bytes, and a surrogate pair's two units yield
    // four, so n * 3 always fits; on failure the result is empty.
    r.resize(n * 3);
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(r.data(), static_cast<int32_t>(r.size()), &len, s, static_cast<int32_t>(n), 0xFFFD, nullptr,
                       &err);
    r.resize(U_SUCCESS(err) ? static_cast<size_t>(len) : 0);
    return r;
}

SQLWCHAR* W(std::u16string& s) {
    // The driver writes into or reads from the string's own buffer, so the string must outlive the
    // call and must not be resized during it.
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// One process-wide environment handle, ODBC 3 behaviour.
SQLHENV Environment() {
    static std::once_flag once;
    static SQLHENV env = SQL_NULL_HENV;
    // call_once makes concurrent first callers share one allocation.
    std::call_once(once, [] {
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        else
            env = SQL_NULL_HENV;
    });
    // A failed first allocation is not retried, so every later call throws here too.
    if (env == SQL_NULL_HENV) throw EServerError("[Quillmere]The ODBC driver manager could not be initialised.");
    return env;
}

struct TDiag {
    // The five-character SQLSTATE, which Classify and the HYT00 and HY010 checks compare against.
    std::string State;
    std::string Text;  // "[SQLSTATE] message"
};

std::vector<TDiag> Diagnostics(SQLSMALLINT type, SQLHANDLE h, const std::string& secret) {
    std::vector<TDiag> r;
    // Records are numbered from 1, and reading stops at the first number for which SQLGetDiagRecW
    // no longer succeeds (SQL_NO_DATA after the last record).
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        std::u16string msg(1024, u'\0');
        SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &len);
        // A message longer than the 1024-unit buffer comes back truncated with
        // SQL_SUCCESS_WITH_INFO and its full length in len, so the record is read again with len +
        // 1 units to leave room for the terminator.
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.assign(static_cast<size_t>(len) + 1, u'\0');
            rc = SQLGetDiagRecW(type, h, i, state, &native, W(msg), static_cast<SQLSMALLINT>(msg.size()), &len);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        const std::string st = ToUtf8(reinterpret_cast<const char16_t*>(state), 5);
        // The min keeps the copy inside the buffer should len still exceed it after the second
        // read; trailing CR and LF are then stripped.
        std::string text = ToUtf8(msg.data(), std::min<size_t>(static_cast<size_t>(len), msg.size()));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Scrubbing here means the secret does not appear in any text built from diagnostics.
        r.push_back({st, ScrubSecret("[" + st + "] " + text, secret)});
    }
    return r;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string r;
    for (const auto& l : lines) {
        if (!r.empty()) r += '\n';
        r += l;
    }
    return r;
}

// Warnings (class 01) and success records are messages; everything else is an error.
void Classify(const std::vector<TDiag>& diags, SQLRETURN rc, TBatchResult& out) {
    bool anyError = false;
    for (const auto& d : diags) {
        // rfind at position 0 is a prefix test: "01004" becomes a message and "42S02" an error.
        if (d.State.rfind("01", 0) == 0 || d.State.rfind("00", 0) == 0) {
            out.Messages.push_back(d.Text);
        } else {
            out.Errors.push_back(d.Text);
            anyError = true;
        }
    }
    // SQL_ERROR with only warnings, or with no records at all, still produces one error, so a
    // caller that checks Errors does not miss a failure.
    if (rc == SQL_ERROR && !anyError) out.Errors.push_back("[HY000] The statement failed without a message.");
}

// Owns one statement handle for the length of a call; the cursor is closed before the handle is
// freed, and copying is deleted so the handle is freed only once.
class TStatement {
public:
    explicit TStatement(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &H)))
            throw EServerError("[Quillmere]Could not allocate an ODBC statement handle.");
    }
    ~TStatement() {
        SQLFreeStmt(H, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, H);
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    SQLHSTMT H = SQL_NULL_HSTMT;
};

// Sorts what the last call reported, then calls SQLMoreResults until the
// batch is exhausted.
void DrainResults(SQLHSTMT h, SQLRETURN rc, TBatchResult& out, const std::string& secret) {
    // Counts consecutive SQL_ERROR answers from SQLMoreResults, ending the loop after 1000 of them
    // when a driver keeps failing without ever reaching SQL_NO_DATA.
    int stuck = 0;
    for (;;) {
        // Plain SQL_SUCCESS carries no records worth reading; SQL_SUCCESS_WITH_INFO, SQL_ERROR and
        // the other codes are examined.
        if (rc != SQL_NO_DATA && rc != SQL_SUCCESS) {
            const auto diags = Diagnostics(SQL_HANDLE_STMT, h, secret);
            // A driver that has nothing more to give may answer with a
            // sequence error instead of SQL_NO_DATA.
            for (const auto& d : diags)
                if (d.State == "HY010") return;
            Classify(diags, rc, out);
        }
        if (rc == SQL_INVALID_HANDLE) return;
        rc = SQLMoreResults(h);
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) return;
        stuck = rc == SQL_ERROR ? stuck + 1 : 0;
        if (stuck > 1000) return;
    }
}

std::optional<std::string> ReadValue(SQLHSTMT h, SQLUSMALLINT col, const std::string& secret) {
    std::u16string acc;
    // The value is read in pieces: each SQLGetData call fills up to 4095 units plus a terminator
    // and answers SQL_SUCCESS_WITH_INFO while more remains.
    char16_t buf[4096];
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(h, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
            std::vector<std::string> lines;
            for (const auto& d : Diagnostics(SQL_HANDLE_STMT, h, secret)) lines.push_back(d.Text);
            throw EServerError(lines.empty() ? "[HY000] Could not read a value." : JoinLines(lines));
        }
        // NULL is reported on the first piece, before anything has been appended.
        if (ind == SQL_NULL_DATA) return std::nullopt;
        const size_t room = sizeof buf / sizeof(char16_t) - 1;  // one place for the terminator
        // ind is the byte count still left, or SQL_NO_TOTAL; when more is left than fits, the
        // buffer holds exactly room units. Example: a 5000-character value gives ind 10000 and a
        // 4095-unit first piece, then ind 1810, that is 905 units, with SQL_SUCCESS.
        size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(char16_t) > room)
                         ? room
                         : static_cast<size_t>(ind) / sizeof(char16_t);
        acc.append(buf, got);
        if (rc == SQL_SUCCESS) break;
    }
    return ToUtf8(acc.data(), acc.size());
}

}  // namespace

TOdbcConnection::TOdbcConnection() = default;

TOdbcConnection::~TOdbcConnection() {
    Close();
}

namespace {

// One login on its own thread, so that the caller's wait can end whatever the
// driver does. Whoever finishes last (the caller giving up, or the driver
// returning) releases the handle.
struct TLoginCall {
    // M guards Done, Abandoned and Rc; Open writes In before the thread starts, so only the thread
    // touches it afterwards.
    std::mutex M;
    std::condition_variable Cv;
    bool Done = false;
    bool Abandoned = false;
    SQLRETURN Rc = SQL_ERROR;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    std::u16string In;
};

// Runs on its own thread and owns a share of the call, so the call object stays alive after Open
// has returned or thrown.
void RunLogin(const std::shared_ptr<TLoginCall>& call) {
    // No completed connection string is asked for: it would hold the password.
    const SQLRETURN rc = SQLDriverConnectW(call->Dbc, nullptr, W(call->In), static_cast<SQLSMALLINT>(call->In.size()),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    std::lock_guard<std::mutex> lock(call->M);
    // The copy of the connection string, password included, is zeroed as soon as the driver is
    // done with it.
    std::fill(call->In.begin(), call->In.end(), u'\0');
    // Open has already given up and will not touch the handle again, so this thread disconnects
    // (only after a successful login) and frees it.
    if (call->Abandoned) {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(call->Dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, call->Dbc);
        return;
    }
    call->Rc = rc;
    call->Done = true;
    call->Cv.notify_all();
}

}  // namespace

void TOdbcConnection::Open(const std::string& connectionString, int loginTimeOut, const std::string& secret,
                           const TCancelFlag* interrupt) {
    // A reopen first releases any handle already held.
    Close();
    Secret_ = secret;
    auto call = std::make_shared<TLoginCall>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &call->Dbc)))
        throw EServerError("[Quillmere]Could not allocate an ODBC connection handle.");
    // A time-out of 0 leaves the driver's own login time-out in place and also disables the local
    // deadline below.
    if (loginTimeOut > 0)
        SQLSetConnectAttr(call->Dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeOut)), 0);
    call->In = ToUtf16(connectionString);
    std::thread(RunLogin, call).detach();

    // Example: a time-out of 10 s gives a deadline 13 s from now with the 3-second margin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(loginTimeOut + LoginMarginSeconds);
    std::unique_lock<std::mutex> lock(call->M);
    bool cancelled = false, late = false;
    while (!call->Done && !cancelled && !late) {
        // Neither a cancel request nor the deadline signals Cv, so the wait wakes every 100 ms to
        // poll both.
        call->Cv.wait_for(lock, std::chrono::milliseconds(100));
        cancelled = interrupt && interrupt->Requested();
        late = loginTimeOut > 0 && std::chrono::steady_clock::now() >= deadline;
    }
    if (!call->Done) {
        // Set under the lock, so RunLogin either has already finished (and Done would be true) or
        // will see Abandoned and free the handle itself.
        call->Abandoned = true;
        if (cancelled) throw EServerError(CancelledText);
        throw EServerError("[HYT00] no answer from the server within " + std::to_string(loginTimeOut) + " s");
    }
    SQLHDBC dbc = call->Dbc;
    // The diagnostics are read before the handle is freed, since they live on it.
    if (!SQL_SUCCEEDED(call->Rc)) {
        std::vector<std::string> lines;
        bool timedOut = false;
        for (const auto& d : Diagnostics(SQL_HANDLE_DBC, dbc, secret)) {
            lines.push_back(d.Text);
            timedOut = timedOut || d.State == "HYT00";
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // The driver's own time-out says the same in its words; ours leads.
        if (timedOut)
            lines.insert(lines.begin(), "[HYT00] no answer from the server within " + std::to_string(loginTimeOut) + " s");
        throw EServerError(lines.empty() ? std::string("[08001] The login failed without a message.")
                                         : JoinLines(lines));
    }
    Dbc_ = dbc;
}

void TOdbcConnection::Close() {
    // Returns at once when no handle is held, so it may be called again after Close or after a
    // failed Open.
    if (!Dbc_) return;
    SQLDisconnect(static_cast<SQLHDBC>(Dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(Dbc_));
    Dbc_ = nullptr;
}

TBatchResult TOdbcConnection::RunBatch(const std::string& sql) {
    if (!Dbc_) throw EServerError("[Quillmere]The connection is not open.");
    TStatement st(static_cast<SQLHDBC>(Dbc_));
    std::u16string text = ToUtf16(sql);
    TBatchResult out;
    // The length is given in UTF-16 units, matching the W call.
    const SQLRETURN rc = SQLExecDirectW(st.H, W(text), static_cast<SQLINTEGER>(text.size()));
    DrainResults(st.H, rc, out, Secret_);
    return out;
}

TRows TOdbcConnection::Query(const std::string& sql) {
    if (!Dbc_) throw EServerError("[Quillmere]The connection is not open.");
    TStatement st(static_cast<SQLHDBC>(Dbc_));
    std::u16string text = ToUtf16(sql);
    TBatchResult out;
    TRows rows;
    SQLRETURN rc = SQLExecDirectW(st.H, W(text), static_cast<SQLINTEGER>(text.size()));
    // Skip results without columns (row counts) up to the first result set.
    for (;;) {
        // Diagnostics are read for every answer other than plain success or no data; any error
        // stops the search for a result set.
        if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Classify(Diagnostics(SQL_HANDLE_STMT, st.H, Secret_), rc, out);
        if (!out.Errors.empty() || rc == SQL_INVALID_HANDLE) break;
        SQLSMALLINT cols = 0;
        // A zero column count means the current result is a row count or similar, so the loop
        // moves on with SQLMoreResults.
        if (rc != SQL_NO_DATA) SQLNumResultCols(st.H, &cols);
        if (cols > 0) {
            for (;;) {
                const SQLRETURN f = SQLFetch(st.H);
                if (f == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(f)) {
                    Classify(Diagnostics(SQL_HANDLE_STMT, st.H, Secret_), f, out);
                    break;
                }
                TRow row;
                row.reserve(static_cast<size_t>(cols));
                // Columns are read in ascending order, one value at a time, into a row of cols
                // entries.
                for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c)
                    row.push_back(ReadValue(st.H, c, Secret_));
                rows.push_back(std::move(row));
            }
            break;
        }
        rc = SQLMoreResults(st.H);
        if (rc == SQL_NO_DATA) break;
    }
    // The results after the first set are drained so that errors raised later in the batch still
    // make the query throw; messages are dropped.
    if (out.Errors.empty()) DrainResults(st.H, SQLMoreResults(st.H), out, Secret_);
    if (!out.Errors.empty()) throw EServerError(JoinLines(out.Errors));
    return rows;
}

// Lists drivers with SQL_FETCH_FIRST and then SQL_FETCH_NEXT until a call no longer succeeds; a
// name longer than the buffer is kept truncated.
std::vector<std::string> OdbcDrivers() {
    std::vector<std::string> r;
    SQLHENV env = Environment();
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {};
        SQLCHAR attrs[2048] = {};
        SQLSMALLINT nameLen = 0, attrsLen = 0;
        const SQLRETURN rc = SQLDrivers(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen);
        if (!SQL_SUCCEEDED(rc)) break;
        r.emplace_back(reinterpret_cast<const char*>(name));
        dir = SQL_FETCH_NEXT;
    }
    return r;
}

std::vector<std::pair<std::string, std::string>> OdbcDataSources() {
    std::vector<std::pair<std::string, std::string>> r;
    SQLHENV env = Environment();
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    for (;;) {
        // Names are fetched in the same FETCH_FIRST and FETCH_NEXT order, each paired with its
        // description.
        SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLCHAR desc[512] = {};
        SQLSMALLINT nameLen = 0, descLen = 0;
        const SQLRETURN rc = SQLDataSources(env, dir, name, sizeof name, &nameLen, desc, sizeof desc, &descLen);
        if (!SQL_SUCCEEDED(rc)) break;
        r.emplace_back(reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(desc));
        dir = SQL_FETCH_NEXT;
    }
    return r;
}

}  // namespace qm::odbc
