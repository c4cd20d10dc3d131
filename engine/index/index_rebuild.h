// Rewriting a whole index file: renumbering (every tree copied page by page,
// pages numbered consecutively in tree order: a page before its children,
// children in entry order) and densifying (every tree rebuilt from its keys into
// full pages). Both write a new file under a free numbered name, check every
// write, flush it to disk and only then replace the old file by one atomic
// rename; a failure before the rename leaves the old file untouched (the new one
// is removed) and raises the error. Pages are read raw, so a key range that is
// in force on a tag does not limit what is copied.
//
// Page layouts: index_page.h; headers: index_tag.h. The new MDX file gets the old
// file header (next free page and last update date renewed, tag header pages
// renumbered); each tag gets its old tag header with the new root page.
#pragma once

#include <functional>
#include <string>

namespace dbf {

class TMaintainedIndex;

// Both need the index file (and so its table) in exclusive use; EDbfError
// "Exclusive access is required for this operation." otherwise. The file is left
// open on the new contents with the same tag current.
void CopyTreesRenumbered(TMaintainedIndex& index);
void CopyTreesDensified(TMaintainedIndex& index);

// Tests: called between the steps of a rewrite (index rebuilds and table
// rewrites) with the step's name, so that a test can end the process there.
using TRewriteStepHook = std::function<void(const std::string& step)>;
void SetRewriteStepHook(TRewriteStepHook hook);
void RewriteStep(const std::string& step);

}  // namespace dbf
