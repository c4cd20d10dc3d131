// A table of the program that cannot be used because its index file is damaged: the user is
// asked whether to rebuild the index from the table's records (the damaged file is kept
// beside it), or is told what to do instead; and a table whose memo file is missing is said
// when it opens.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace app {

enum class TIndexRecovery {
  NotDamaged,  // the error is not a damaged index of the program's tables: nothing was shown
  Rebuilt,     // the index was made anew; what failed may be done again
  NotRebuilt   // declined or failed: the user has been told what to do
};

// The question asked before a rebuild.
std::string RebuildQuestion(const std::string& indexFile, const std::string& setAside);
// What the user can do when the index is not rebuilt.
std::string NotRebuiltAdvice(const std::string& indexFile);
// Said after a rebuild that the damage found in the middle of some work asked for.
std::string RebuiltNote(const std::string& indexFile, const std::string& setAside);
// Said when a table opens whose memo file is missing.
std::string MissingMemoText(const std::string& memoFile);

// For an error that names a damaged production index of one of the program's tables: asks,
// and on yes closes every table component of the program over that table, rebuilds, and
// opens them again as they were (a record being edited or added with what was entered);
// on no, or when the rebuild fails, says what to do and leaves the damage mark beside the
// index, so that every later open of the table, here and at the next start, asks again.
TIndexRecovery OfferIndexRebuild(const std::exception& error);

// Runs action; when it fails on a damaged index that the user lets the program rebuild, runs
// it again (each index file is offered once). False when an index was not rebuilt (the user
// has been told); other errors pass through.
bool RunWithIndexRecovery(const std::function<void()>& action);

// From here on, damage found in the middle of any work leads to the same question where it
// is found (the error display's handler, platform::SetErrorHandler): after a rebuild the
// user is told that the interrupted work may be done again; an index the user declined
// once in this run is shown as the error it is. And a table component that opens without
// its memo file says so, once per file in a run.
void InstallDamageHandling();

}  // namespace app
