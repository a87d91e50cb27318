/*
 * Gives each compare/sync test a fake world holding two databases, Src and Dst, reached through
 * one connection to server "srv". That connection serves both as the source and as the
 * destination. Bind points a comparer or generator at that connection and at the two database
 * names. It also routes the object's progress, process, log and error callbacks into Ev, so tests
 * can assert on the events in order. Add and Col build fake objects and column definitions for the
 * tests to fill in.
 */
#pragma once
// A source and a destination database on one fake server, and helpers to
// bind comparers and generators to them and record their events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/server/SQLDBO.h"
#include "engine/server/TextHelpers.h"
#include "tests/support/FakeObjectModel.h"

namespace qm::test {

// Each vector keeps its events in arrival order. Tests reset them with Ev = {} before the call
// under test.
struct Events {
    std::vector<int> Progress;
    std::vector<std::string> Process;
    std::vector<std::string> Logs;
    std::vector<std::pair<std::string, std::string>> Errors;  // program, system message
};

struct TwoDatabases : ::testing::Test {
    // World is declared first so it exists when Factory, Src and Dst are initialised from it in
    // declaration order.
    std::shared_ptr<fake::FakeWorld> World = std::make_shared<fake::FakeWorld>();
    fake::FakeFactory Factory{World};
    TSQLConnect Conn{&Factory};
    // Src and Dst are references to databases held by World. Tests add to them or clear them
    // directly.
    fake::FakeDatabase& Src = World->AddDatabase("Src");
    fake::FakeDatabase& Dst = World->AddDatabase("Dst");
    Events Ev;

    void SetUp() override {
        Conn.Server = "srv";
        // Connects before the test body runs, so any object bound afterwards finds an open
        // connection.
        Conn.Connect();
    }

    void Bind(TSQLDBOClass& c) {
        c.SetSrcConnect(&Conn);
        c.SetDstConnect(&Conn);
        c.SetSrcDBName("Src");
        c.SetDstDBName("Dst");
        // The handlers capture this, so the fixture must outlive any object bound to it.
        c.OnProgress = [this](TSQLBaseClass*, int p) {
            Ev.Progress.push_back(p);
        };
        c.OnProcess = [this](TSQLBaseClass*, const std::string& m) {
            Ev.Process.push_back(m);
        };
        c.OnLog = [this](TSQLBaseClass*, const std::string& m) {
            Ev.Logs.push_back(m);
        };
        c.OnError = [this](TSQLBaseClass*, const std::string& p, const std::string& s) {
            Ev.Errors.push_back({p, s});
        };
    }

    // Adds an object of the kind to a database.
    static fake::FakeObject& Add(fake::FakeDatabase& db, TObjectKind kind, const std::string& name,
                                 const std::string& script = "", bool system = false) {
        // Only the four listed kinds are handled; any other value falls through to a table.
        switch (kind) {
            case TObjectKind::okTable: return db.AddTable(name, script, system);
            case TObjectKind::okView: return db.AddView(name, script, system);
            case TObjectKind::okStoredProc: return db.AddProcedure(name, script, system);
            case TObjectKind::okUDF: return db.AddFunction(name, script, system);
        }
        return db.AddTable(name, script, system);
    }
};

inline TColumnsDef Col(const std::string& name, const std::string& type, int length = 0, int precision = 0,
                       int scale = 0) {
    // Length, precision and scale default to zero for types that do not use them.
    TColumnsDef c;
    c.Name = name;
    c.Datatype = type;
    c.Length = length;
    c.NumericPrecision = precision;
    c.NumericScale = scale;
    return c;
}

}  // namespace qm::test
