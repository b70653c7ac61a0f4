#pragma once

#include <string>
#include <vector>

#include "platform/data_directory.h"
#include "platform/day_number.h"

namespace kestrova::test {

// What writeDemoData put into a data directory, for tests that compare what a program
// loads from it.
struct DemoDataSummary {
    std::vector<std::string> accountNames;  // in slot order
    int keys = 0;
    int enabledKeys = 0;
    int disabledKeys = 0;
    int expiredKeys = 0;
    int temporaryKeys = 0;
    int known = 0;
    int welcomeRules = 0;
    int regexRules = 0;
    int blockEntries = 0;
    int quarantine = 0;
    int candidates = 0;
    int trashFiles = 0;
    int incomingLogLines = 0;
    int outgoingLogLines = 0;
    // Every message a writer showed while the files were written; empty when all went well.
    std::vector<std::string> problems;
};

// Fills `dir` (created when missing) with a small but varied user's data: three
// accounts, keys of every state and type, known addressees with Unicode names (some
// holding several keys), "Welcome" rules (some regular expressions), block entries, a
// quarantine with stored headers in every state, candidates, kept trash messages and
// both logs. Dates are relative to `now`, so nothing has expired when a program starts
// on the directory that day. The start mode is "Stop" and FirstRun is off, so a program
// started on it opens no port and adds no keys of its own. Same `now`, same files.
DemoDataSummary writeDemoData(const DataDirectory& dir, DayNumber now = nowDayNumber());

}  // namespace kestrova::test
