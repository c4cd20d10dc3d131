// The Hungarian form of the texts that the table engine, the dataset framework, the report
// engine and the system raise in English. The raising code keeps its English texts (its
// tools and tests compare them); every place that shows an error to the user passes the
// error through UserText. All of these texts live in one table in user_texts.cpp: a new
// text raised anywhere below the forms gets its Hungarian form there.
//
// An entry is the English text with placeholders, as the raising code formats it:
//   %s  any text, shown unchanged (a file, field or tag name, a typed value)
//   %d  an integer (digits, an optional minus sign)
//   %x  a hexadecimal integer
//   %m  a nested message (a system error, a reason), itself put into Hungarian
// and its Hungarian form, where %1 .. %9 stand for the placeholders in their order, %n1 .. %n9
// for the name of a placeholder's file without its folder, %p1 .. %p9 for its folder, and
// %c1 .. %c9 for where a good copy of that program file lies (SetGoodCopiesFolder). A text that names no
// file ("Record locked.") may have a second Hungarian form naming the file that the error
// carries (platform::EDatabaseError::FileName), where %f stands for that file's name.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

// What a restore of the latest backup replaces besides the damaged table, said after every
// message that sends the user to it.
#define KV_RESTORE_REPLACES_ALL                                                                                           \
  "A visszatöltés a mentés minden tábláját lecseréli: ami a mentés óta bármelyik táblába került (például " \
  "az azóta kiállított számlák), azt a mentes mappába teszi félre, és újra fel kell vinni."

namespace platform {

inline constexpr const char* RestoreReplacesAllText = KV_RESTORE_REPLACES_ALL;

// The Hungarian form of an English text raised below the forms; a text that the table does
// not know (already Hungarian, or new) comes back unchanged.
std::string UserText(const std::string& text);
// An error that carries its file is shown naming it where the text does not.
std::string UserText(const std::exception& error);

// An everyday event rather than a failure (a record being edited at another workstation):
// the error display shows it as a plain message, without the failure's headline.
bool IsEverydayEvent(const std::exception& error);

// The folder that holds good copies of the program's own files (its report templates), named
// in the advice for a damaged or missing one when it holds the file; empty: none known.
void SetGoodCopiesFolder(const std::string& folder);

// True when the table knows the text (for the tests that keep it complete).
bool HasUserText(const std::string& text);

// The whole table: each English text with its Hungarian forms (for the tests).
std::vector<std::pair<std::string, std::string>> UserTextTable();

}  // namespace platform
