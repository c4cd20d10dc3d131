/*
 * Detects English in texts the test programs show, and checks it through gtest hooks.
 * EnglishWordsAtLeast removes the quoted parts with Unquoted, splits the rest into ASCII letter
 * runs, lower-cases them, and keeps those found in either English-only set but not among the
 * shared Hungarian words. EnglishWords needs two distinct such words and EnglishCaptionWords one.
 * ShownTexts gathers a window's strings for a caller to pass to these. A global environment checks
 * the program's recorded messages, questions and errors once every test has run, and a listener
 * appended at static initialisation checks, test by test, only the records added since that test
 * started.
 */
#include "tests/support/message_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "platform/ui/dialogs.h"

namespace kv_test {

namespace {

// Words of English sentences that are no Hungarian words: function words, and the words
// of the error texts of the engine, the dataset framework, the report engine, the system
// and Qt's own dialogs.
const std::set<std::string, std::less<>>& EnglishOnly() {
  // Lookups use the lower-cased word, so every entry must be lower case; a capitalised entry would
  // never match.
  static const std::set<std::string, std::less<>> words = {
      "the", "not", "of", "to", "and", "or", "an", "in", "on", "at", "by", "for", "with", "from", "into",
      "cannot", "can", "could", "was", "were", "have", "been", "does", "did", "must", "should", "will",
      "would", "this", "that", "these", "those", "there", "which", "while", "when", "than", "too", "many",
      "only", "already", "longer", "invalid", "valid", "found", "failed", "error", "occurred",
      "missing", "unknown", "exists", "exist", "allowed", "supported", "set", "up", "default", "printer",
      "file", "files", "record", "field", "value", "dataset", "locked", "open", "opened", "write", "writing",
      "read", "reading", "denied", "such", "directory", "space", "left", "device", "operation", "permitted",
      "empty", "range", "out", "key", "violation", "table", "select", "color", "colors", "colour", "basic",
      "custom", "cancel", "yes", "please", "save", "print", "page", "report", "template", "line", "date",
      "time", "number", "integer", "floating", "point", "boolean", "type", "name", "are", "create", "created",
      "blob", "stream", "tag", "header", "expression", "result", "long", "operator", "between", "nested",
      "deeply", "function", "argument", "arguments", "bracket", "brackets", "variable", "constant", "string",
      "mismatch", "unterminated", "unequal", "few", "full", "itself", "points", "entry", "room", "deeper",
      "beyond", "end", "free", "next", "lies", "whole", "outside", "holds", "impossible", "count",
      "characters", "limit", "position", "exclusive", "exclusively", "access", "required", "use", "user",
      "another", "shared", "safely", "locks", "request", "size", "disk", "division", "zero", "prepared",
      "loaded", "started", "answer", "take", "folder", "temporary", "make", "refused", "reported",
      "printing", "document", "expected", "needs", "fit", "width", "bound", "class", "typecast", "bounds",
      "list", "duplicate", "definitions", "changed", "rows", "stored", "convert", "array", "mode",
      "insert", "modified", "modify", "perform", "inactive", "active", "directly", "adding", "records",
      "bookmark", "current", "defined", "locate", "one", "data", "such", "some", "any", "all", "it", "its",
      "then", "after", "before", "here", "why", "what", "how", "more", "less", "leaf", "leaves", "child",
      "pointer", "above", "below", "although", "lost", "short", "block", "blocks", "claims", "bytes",
      "reaches", "tree", "length", "format", "counts", "ends"};
  return words;
}

// More of them: the words of the report templates' errors and of Qt's print and file dialogs.
const std::set<std::string, std::less<>>& EnglishOnlyOfReportsAndDialogs() {
  // Counted exactly like EnglishOnly at the check below; a word may sit in either set.
  static const std::set<std::string, std::less<>> words = {
      "attribute", "band",       "bands",     "kind",    "second",  "without", "inside",    "element",
      "object",    "unexpected", "pages",     "off",     "side",    "binding", "double",    "sided",
      "drive",     "advanced",   "conflicts", "options", "specify", "ranges",  "separated", "commas"};
  return words;
}

// Hungarian words that English also writes: never evidence of English.
bool SharedWithHungarian(std::string_view word) {
  // The transparent comparator lets count take the string_view without building a string. This
  // test comes first at the check below, so a word that is also in an English set still never
  // counts.
  static const std::set<std::string, std::less<>> shared = {"a", "is", "be", "no", "has", "had", "ok", "el", "meg"};
  return shared.count(word) > 0;
}

// The text without its quoted parts.
std::string Unquoted(const std::string& text) {
  std::string out;
  size_t i = 0;
  // Returns the index just past the closing mark, or npos when the quote never closes; an unclosed
  // opening mark is then copied as an ordinary character, and the text after it is still scanned.
  auto skipTo = [&](std::string_view close, size_t from) {
    const size_t end = text.find(close, from);
    return end == std::string::npos ? std::string::npos : end + close.size();
  };
  const std::string_view lowOpen = "\xE2\x80\x9E", rightClose = "\xE2\x80\x9D";  // „ ”
  while (i < text.size()) {
    size_t next = std::string::npos;
    // The low opening mark closes only at the right closing mark. Example: in "user's 'x' name"
    // the first ' follows a letter and stays, while the ' before x opens a quote that ends after
    // x.
    if (text.compare(i, lowOpen.size(), lowOpen) == 0) next = skipTo(rightClose, i + lowOpen.size());
    else if (text[i] == '"') next = skipTo("\"", i + 1);
    else if (text[i] == '\'' && (i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1]))))
      next = skipTo("'", i + 1);  // not an apostrophe inside a word
    if (next != std::string::npos) {
      // One space stands for the whole quoted part, so the words on either side stay apart: "file
      // „a.txt” missing" becomes "file   missing".
      out += ' ';
      i = next;
      continue;
    }
    // Bytes are copied one at a time, so a multi-byte UTF-8 letter passes through unchanged.
    out += text[i++];
  }
  return out;
}

// The English-only words of text when there are at least `enough` of them, else nothing.
std::vector<std::string> EnglishWordsAtLeast(const std::string& text, size_t enough) {
  const std::string plain = Unquoted(text);
  // A set keeps each word once: "the file of the file" yields three distinct words, not five.
  std::set<std::string> found;
  size_t i = 0;
  while (i < plain.size()) {
    // A word is a run of letters; one with a letter beyond ASCII is not English.
    size_t end = i;
    bool ascii = true;
    // Bytes from 0x80 up stay inside the word, so "hibás" is read as one non-ASCII run and skipped
    // whole, instead of leaving "hib" and "s" behind to be looked up.
    while (end < plain.size()) {
      const unsigned char c = static_cast<unsigned char>(plain[end]);
      if (c >= 0x80) ascii = false;
      else if (!std::isalpha(c)) break;
      ++end;
    }
    // plain[i] is an ASCII non-letter (digit, space, punctuation), so step over it.
    if (end == i) {
      ++i;
      continue;
    }
    std::string word = plain.substr(i, end - i);
    i = end;
    if (!ascii) continue;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "10 in", "(in)": the inch's unit symbol (Qt's paper sizes), not the English word.
    if (word == "in") {
      // Spaces are skipped back from the word's start: for "10 in", start is 3, before ends at 2,
      // and plain[1] is a digit, so the word is dropped. "in 10" still counts.
      const size_t start = end - word.size();
      size_t before = start;
      while (before > 0 && plain[before - 1] == ' ') --before;
      const bool afterNumber =
          before < start && before > 0 && std::isdigit(static_cast<unsigned char>(plain[before - 1]));
      const bool bracketed = start > 0 && plain[start - 1] == '(' && end < plain.size() && plain[end] == ')';
      if (afterNumber || bracketed) continue;
    }
    if (!SharedWithHungarian(word) && (EnglishOnly().count(word) || EnglishOnlyOfReportsAndDialogs().count(word)))
      found.insert(word);
  }
  // A text below the threshold yields nothing, not a shorter list. Example: "Nincs file" finds
  // only "file", so EnglishWords returns nothing and EnglishCaptionWords returns {"file"}.
  if (found.size() < enough) return {};
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace

std::vector<std::string> EnglishWords(const std::string& text) { return EnglishWordsAtLeast(text, 2); }

// Only a leading '/' marks a path, and such a caption is never checked, whatever words follow.
std::vector<std::string> EnglishCaptionWords(const std::string& text) {
  // A path names folders and files: the user's and the system's own names.
  if (!text.empty() && text[0] == '/') return {};
  return EnglishWordsAtLeast(text, 1);
}

std::vector<std::string> ShownTexts(const QWidget& window) {
  std::vector<std::string> texts;
  auto add = [&](const QString& text) {
    if (!text.trimmed().isEmpty()) texts.push_back(text.toStdString());
  };
  add(window.windowTitle());
  // findChildren walks all descendants, hidden ones included. The window is put first so that its
  // own tool tip and, if it is a label or button, its text are read too.
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(const_cast<QWidget*>(&window));
  for (QWidget* widget : widgets) {
    add(widget->toolTip());
    // The casts are tested independently, so a widget matching several kinds adds the text of
    // each.
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit->placeholderText());
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
    if (auto* combo = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      const QAbstractItemModel* model = view->model();
      if (!model) continue;
      const QModelIndex root = view->rootIndex();
      // Only horizontal headers, and only the rows directly under the view's root, are read, at
      // most 200 per column. Cells use the default display role.
      for (int c = 0; c < model->columnCount(root); ++c) {
        add(model->headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < std::min(model->rowCount(root), 200); ++r) add(model->index(r, c, root).data().toString());
      }
    }
  }
  return texts;
}

namespace {

// At the end of the program: every message, question and error shown is Hungarian.
class NoEnglishMessages : public ::testing::Environment {
 public:
  void TearDown() override {
    // Runs after every test, over the records of the whole program. Only the three message kinds
    // are tested, with the two-word threshold, and each offending record adds its own failure, so
    // one run reports them all.
    for (const platform::TScriptedDialogs::TRecord& record : platform::TScriptedDialogs::Shown()) {
      if (record.Kind != "message" && record.Kind != "question" && record.Kind != "error") continue;
      const std::vector<std::string> words = EnglishWords(record.Text);
      if (words.empty()) continue;
      std::string list;
      // Joins the words as "a, b, c" for the failure text.
      for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
      ADD_FAILURE() << "an English " << record.Kind << " was shown (" << list << "):\n" << record.Text;
    }
  }
};

::testing::Environment* const check = ::testing::AddGlobalTestEnvironment(new NoEnglishMessages);

// After every test: a modal form that a scripted driver (OnModal) left open did not close,
// whatever the test went on to assume.
class NoModalFormLeftOpen : public ::testing::EmptyTestEventListener {
 public:
  // Records from index first_ onward are taken as the ones this test produced.
  void OnTestStart(const ::testing::TestInfo&) override { first_ = platform::TScriptedDialogs::Shown().size(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto& shown = platform::TScriptedDialogs::Shown();
    for (size_t i = first_; i < shown.size(); ++i)
      if (shown[i].LeftOpen)
        ADD_FAILURE() << "the modal form " << shown[i].Text << " was still open when its driver returned";
  }

 private:
  size_t first_ = 0;
};

// The lambda runs during static initialisation, so the listener is in place before the first test;
// gtest takes ownership of appended listeners.
const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new NoModalFormLeftOpen);
  return true;
}();

}  // namespace

}  // namespace kv_test
