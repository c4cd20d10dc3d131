// A table of the program that cannot be used because its index file is damaged: the user is
// asked whether to rebuild the index from the table's records (the damaged file is kept
// beside it), or is told what to do instead.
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

// For an error that names a damaged production index of one of the program's tables: asks,
// and rebuilds on yes; on no, or when the rebuild fails, says what to do.
TIndexRecovery OfferIndexRebuild(const std::exception& error);

// Runs action; when it fails on a damaged index that the user lets the program rebuild, runs
// it again (each index file is offered once). False when an index was not rebuilt (the user
// has been told); other errors pass through.
bool RunWithIndexRecovery(const std::function<void()>& action);

}  // namespace app
