// Every Qt test program checks, at its end, that no message the program showed through the
// scripted message service (TScriptedDialogs::Shown) holds an English sentence: the user sees
// Hungarian only. Linked into the test programs as the object library kv_message_check.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kv_test {

// The English words of text when they make it an English sentence (at least two distinct
// words that only English uses), else nothing. Quoted parts („…”, "…", '…') are the
// user's or the files' own texts and do not count; Hungarian words that English shares
// ("a", "is", "be", "no", "has", "ok") never count.
std::vector<std::string> EnglishWords(const std::string& text);

// The English words of a caption (a label, a button, a cell of a dialog): a caption may be a
// single word, so one word that only English uses is enough.
std::vector<std::string> EnglishCaptionWords(const std::string& text);

// Every text a window offers its user, hidden parts included (a dialog's folded options):
// its title, labels, buttons, group boxes, tabs, combo items, placeholders, tool tips, and
// the headers and cells of its views.
std::vector<std::string> ShownTexts(const QWidget& window);

}  // namespace kv_test
