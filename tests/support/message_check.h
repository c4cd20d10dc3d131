// Every Qt test program checks, at its end, that no message the program showed through the
// scripted message service (TScriptedDialogs::Shown) holds an English sentence: the user sees
// Hungarian only. Linked into the test programs as the object library kv_message_check.
#pragma once

#include <string>
#include <vector>

namespace kv_test {

// The English words of text when they make it an English sentence (at least two distinct
// words that only English uses), else nothing. Quoted parts („…”, "…", '…') are the
// user's or the files' own texts and do not count; Hungarian words that English shares
// ("a", "is", "be", "no", "has", "ok") never count.
std::vector<std::string> EnglishWords(const std::string& text);

}  // namespace kv_test
