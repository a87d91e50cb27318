#pragma once
// A script taken apart into the batches a client sends one at a time, with
// what each batch may leave behind when it runs outside a transaction.

#include <string>
#include <vector>

namespace qm {

struct TScriptBatch {
    std::string Text;       // the batch without its "GO" line
    int Line = 1;           // the script's first line of it that is neither blank nor a "--" comment
    std::string FirstLine;  // that line, without blanks around it (empty when there is none)
    // What its words say, read without running it; a batch that cannot be
    // read counts as doing all three.
    bool Changes = true;          // a statement that may change data or schema
    bool ChangesOutsideTran = true;  // such a statement before a BEGIN TRAN of its own
    bool Commits = true;          // a COMMIT
    bool OneChange = false;       // a single such statement: when the batch fails, that one failed
};

// The batches of a text split on lines reading "GO", as the servers split
// it; batches holding only blanks and comments are left out.
std::vector<TScriptBatch> SplitScriptBatches(const std::string& Text);

}  // namespace qm
