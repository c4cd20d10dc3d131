// Every field name that the application writes as a text names a field that the table
// component it is used on declares (stored or calculated), and every index name a tag of its
// table: a misspelt name would otherwise fail only when a user reaches that line, and a
// misspelt index name would leave the table in record order without a word.
//
// The test reads the application's sources (comments and #include lines left out) and maps
// each name to its component in two ways:
//  - At a call whose receiver it can read, the receiver decides: t->FieldByName("X"),
//    t.FindField("X"), t->Locate("X", ...), t->SetIndexName("x"), t.SetFilter("x = ..."),
//    Text(t, "X") and Stored(t, "X") (the files' own field readers),
//    BindData(control, source, "X") and SetupListGrid(grid, source, {{"X", ...}, ...}).
//    A receiver is followed through the local references and pointers declared in the
//    enclosing blocks (TDataSet& t = *table1; Tvarosok* towns = varosok;) to a member or
//    global, which the file's entry in kFiles maps to its components: "A & B" when the code
//    runs on each of them (the name must be declared by all), "A | B" when it runs on one
//    of them (the domestic and the foreign-currency forms share their code; the name must
//    be declared by one). A receiver that the entry does not know fails the test.
//  - Every other text that reads as a name (one identifier, or several joined by ";") is a
//    name carried to a call through a table of controls and fields, a list that a loop
//    walks, or a lambda: it must be a field or tag of one of the file's components, the
//    name of a form, component or data source, or one of the file's other words (texts that
//    are no field names, such as "xxx"; "SZIN0*" stands for a prefix of field names that
//    the code completes).
// Every source of app/ that reaches fields by name must have an entry (or a reason to be
// left out), and every receiver and other word of an entry must still occur in its file.
#include <gtest/gtest.h>

#include "platform/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/table_layouts.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ the map

struct TReceiver {
  const char* name;        // as the code writes it after aliases: "table1", "list_.table1", "Header()"
  const char* components;  // "Owner.name", a table file "varosok.dbf", joined by " & " or " | "
};

struct TFileEntry {
  const char* file;                         // relative to the repository root
  std::vector<TReceiver> receivers;
  std::vector<const char*> alsoComponents;  // reached only through names carried in lists
  std::vector<const char*> otherWords;
};

const char* const kEladasokHeader = "Teladasok.table1 | Teladasok_deviza.table1";
const char* const kEntryLines = "Tszamlaimp1.table1 | Tszamlaimp1_deviza.table1";
const char* const kTypeAheadLists[] = {"Tfforaktar.table1", "Tfugyfelek.table1", "Tvarosok.table1",
                                       "Titjsztj.table1", "Tnaptar.table1"};

const std::vector<TFileEntry>& Files() {
  static const std::vector<TFileEntry> files = {
      {"app/common/app_state.cpp", {{"table1", "Tfomenu.table1"}}, {}, {}},
      // The store of one invoice and its journal: the header and line tables of either kind on
      // handles of its own; the journal's own words.
      {"app/common/invoice_store.cpp",
       {{"state_.tables.lines", "Teladasok.table2 | Teladasok_deviza.table2"}},
       {"Teladasok.table1", "Teladasok_deviza.table1"},
       {"KVSZAMLA", "_DBASELOCK", "header", "line", "T", "N", "H", "L", "O", "R", "F", "M"}},
      // The clearing of the invoices and its journal: the four invoice tables on handles of its
      // own, fields unread; the journal's own words.
      {"app/common/invoice_clearing.cpp",
       {},
       {"Tadat.tmktet", "Tadat.tmktet_deviza", "Tadat.tmszkifej", "Tadat.tmszkifej_deviza"},
       {"KVTORLES", "T"}},
      {"app/data/data_module.cpp", {}, {}, {"dmszkifej"}},
      {"app/data/main_tables.cpp", {}, {}, {}},
      {"app/data/delivered_set.cpp",
       // The starter rows of the towns and the name days, through the tables' default fields.
       {{"table", "varosok.dbf & naptar1.dbf"}},
       {},
       {"RIFF", "WAVE", "data"}},
      {"app/invoice/eladasok.cpp",
       {{"table1", kEladasokHeader},
        {"header", kEladasokHeader},
        {"numbers_", kEladasokHeader},
        {"Datasource1", kEladasokHeader},
        {"table2", "Teladasok.table2 | Teladasok_deviza.table2"},
        {"Datasource2", "Teladasok.table2 | Teladasok_deviza.table2"},
        {"table3", "Teladasok.table3 | Teladasok_deviza.table3"},
        {"entry.table1", kEntryLines},
        // A stored line as the invoice's store composes it.
        {"line", "Teladasok.table2 | Teladasok_deviza.table2"},
        {"MainTables().tptabla", "Tfomenu.tptabla"}},
       {},
       {"afa*", "ossz*", "INS", "MOD", "xxx", "L", "F", "P", "Kelt", "Neve", "System", "ptabla"}},
      // The backup's hold on the invoices: the header and work tables of both kinds, fields unread.
      {"app/invoice/store_hold.cpp",
       {},
       {"Teladasok.table1", "Teladasok_deviza.table1", "Teladasok.table3", "Teladasok_deviza.table3"},
       {}},
      {"app/invoice/szamlaimp1.cpp",
       {{"table1", kEntryLines},
        {"Header()", kEladasokHeader},
        {"list_.Datasource1", kEladasokHeader},
        {"fugyfelek.table1", "Tfugyfelek.table1"},
        // ArticleFill takes the article list's current article or the barcode's.
        {"article", "Tfforaktar.table1 & Tadat.tcikktorzs"},
        {"adat.tcikktorzs", "Tadat.tcikktorzs"},
        {"itjsztj.table1", "Titjsztj.table1"}},
       {},
       {"INS", "xxx", "ed_nyelv", "ed_arfolyam", "ed_arfolyam1", "ed_bank"}},
      {"app/invoice/rules/invoice_rules.cpp",
       {{"header", kEladasokHeader},
        {"lines", "Teladasok.table2 & Teladasok_deviza.table2 & Tszamlaimp1.table1 & Tszamlaimp1_deviza.table1"}},
       {},
       {"TAM"}},
      {"app/kelvaran_main.cpp", {{"fforaktar.table1", "Tfforaktar.table1"}}, {}, {}},
      {"app/lists/fcikkimp.cpp",
       {{"list_.table1", "Tfforaktar.table1"},
        {"list_.Datasource1", "Tfforaktar.table1"},
        {"itjsztj.table1", "Titjsztj.table1"}},
       {},
       {"xxx"}},
      {"app/lists/fforaktar.cpp",
       {{"table1", "Tfforaktar.table1"}, {"Datasource1", "Tfforaktar.table1"}, {"t", "Tfforaktar.table1"}},
       {},
       {"INS", "MOD", "xxx", "ures", "soka"}},
      {"app/lists/fugyfelek.cpp",
       {{"table1", "Tfugyfelek.table1"},
        {"Datasource1", "Tfugyfelek.table1"},
        {"list_.table1", "Tfugyfelek.table1"},
        {"table", "Tfugyfelek.table1"},
        {"varosok.table1", "Tvarosok.table1"}},
       {},
       {"INS", "MOD", "xxx", "Csekk", "Neve"}},
      // A new article's or customer's code, checked when it is stored.
      {"app/lists/list_support.cpp",
       {{"table", "Tfforaktar.table1 & Tfugyfelek.table1"}, {"codes", "Tfforaktar.table1 & Tfugyfelek.table1"}},
       {std::begin(kTypeAheadLists), std::end(kTypeAheadLists)},
       {}},
      {"app/lists/naptar.cpp", {{"table1", "Tnaptar.table1"}, {"Datasource1", "Tnaptar.table1"}}, {}, {"Nap"}},
      {"app/lists/reference_lists.cpp",
       // One form class for the towns and the classification numbers.
       {{"table1", "Tvarosok.table1 & Titjsztj.table1"}, {"Datasource1", "Tvarosok.table1 & Titjsztj.table1"}},
       {},
       {}},
      {"app/lists/type_ahead.cpp", {}, {std::begin(kTypeAheadLists), std::end(kTypeAheadLists)}, {}},
      {"app/main/fomenu.cpp",
       {{"table1", "Tfomenu.table1"}, {"settings", "Tfomenu.table1"}},
       {"Tfomenu.tszinek"},
       {"SZIN0*", "play"}},
      {"app/main/regisztracio1.cpp", {{"table1", "Tregisztracio1.table1"}}, {}, {}},
      {"app/main/szinbeallitas.cpp",
       {},
       {"Tszinbeallitas.table1"},
       {"SZIN0*", "C0C0C0", "C0DCC0", "F0CAA6", "F0FBFF", "A4A0A0", "FF0000", "FF00FF", "FFFF00", "FFFFFF"}},
      {"app/reports/forakkarton.cpp",
       {{"table1", "Tforakkarton.table1"},
        {"lines", "Tadat.tmktet & Tadat.tmktet_deviza"},
        {"dataSet", "Tadat.tmktet & Tadat.tmktet_deviza"},
        {"headers", "Tadat.tmszkifej & Tadat.tmszkifej_deviza"},
        {"adat.tmktet", "Tadat.tmktet"},
        {"adat.tmktet_deviza", "Tadat.tmktet_deviza"}},
       {},
       {}},
      {"app/reports/list_reports.cpp", {}, {"Tnyomtatasok.tmszkifej"}, {"System"}},
      {"app/reports/nyomtatasok.cpp", {}, {}, {"dmszkifej"}},
  };
  return files;
}

// Sources that name fields without being checked here, and why.
const std::map<std::string, std::string>& LeftOut() {
  static const std::map<std::string, std::string> files = {
      {"app/data/table_layouts.cpp", "the layouts themselves"},
      {"app/data/table_layouts.h", "the layouts themselves"},
      {"app/data/table_factory.cpp", "takes every name from the layouts"},
      {"app/data/table_factory.h", "takes every name from the layouts"},
      {"app/data/data.h", "the folder's table of contents"},
      {"app/lists/list_support.h", "declarations; the callers' names are checked"},
  };
  return files;
}

// Words that, outside a comment, show that a source reaches fields or tags by name.
const std::set<std::string, std::less<>> kReachesFields = {
    "FieldByName", "FindField",     "Locate",   "SetIndexName", "SetFilter", "SetMasterFields",
    "SetDataField", "BindData",     "SetupListGrid", "FieldName", "MakeTable"};

// ------------------------------------------------------------------ names of the components

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// The field and tag names (upper case) of one component or one table file.
struct TNames {
  std::string label;
  std::set<std::string> fields;
  std::set<std::string> tags;
};

TNames NamesOf(const std::string& ref) {
  TNames names;
  names.label = ref;
  std::string fileName;
  if (ref.size() > 4 && Upper(ref.substr(ref.size() - 4)) == ".DBF") {
    fileName = ref;
    for (const FieldLayout& f : TableLayoutOf(ref).fields) names.fields.insert(Upper(f.name));
  } else {
    const size_t dot = ref.find('.');
    const ComponentDecl& decl = ComponentOf(ref.substr(0, dot), ref.substr(dot + 1));
    fileName = decl.fileName;
    for (const DeclaredField& f : decl.fields) names.fields.insert(Upper(f.name));
  }
  // An index name selects a tag of the production index, which holds every tag of the table.
  for (const TagLayout& t : TableLayoutOf(fileName).tags) names.tags.insert(Upper(t.name));
  return names;
}

// The components of a receiver: all of them ("&"), or one of them ("|").
struct TComponentSet {
  bool anyOf = false;
  std::vector<TNames> members;
};

TComponentSet ParseComponents(const std::string& text) {
  TComponentSet set;
  set.anyOf = text.find('|') != std::string::npos;
  for (const std::string& part : Split(text, set.anyOf ? '|' : '&'))
    set.members.push_back(NamesOf(platform::TrimBlanks(part)));
  return set;
}

// ------------------------------------------------------------------ reading the sources

struct TToken {
  enum Kind { kIdentifier, kString, kNumber, kPunct } kind;
  std::string text;  // a string's content without its quotes
  int line;
};

// C++ tokens without comments, preprocessor lines and character literals.
std::vector<TToken> Tokenize(const std::string& source) {
  std::vector<TToken> tokens;
  int line = 1;
  bool lineStart = true;
  size_t i = 0;
  const size_t n = source.size();
  while (i < n) {
    const char c = source[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' && lineStart) {
      while (i < n && source[i] != '\n') {
        if (source[i] == '\\' && i + 1 < n && source[i + 1] == '\n') ++line, ++i;
        ++i;
      }
    } else if (source.compare(i, 2, "//") == 0) {
      while (i < n && source[i] != '\n') ++i;
    } else if (source.compare(i, 2, "/*") == 0) {
      const size_t end = source.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      line += static_cast<int>(std::count(source.begin() + i, source.begin() + stop, '\n'));
      i = stop;
    } else if (c == '"' || c == '\'') {
      std::string text;
      size_t j = i + 1;
      while (j < n && source[j] != c) {
        if (source[j] == '\\' && j + 1 < n) text += source[j++];
        text += source[j++];
      }
      if (c == '"') tokens.push_back({TToken::kString, text, line});
      i = j + 1;
      lineStart = false;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(source[j])) || source[j] == '_')) ++j;
      tokens.push_back({TToken::kIdentifier, source.substr(i, j - i), line});
      i = j;
      lineStart = false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(source[j])) || source[j] == '.' || source[j] == '\''))
        ++j;
      tokens.push_back({TToken::kNumber, source.substr(i, j - i), line});
      i = j;
      lineStart = false;
    } else {
      std::string punct(1, c);
      for (const char* two : {"->", "::", "&&", "||", "==", "!=", "<=", ">=", "+=", "-="})
        if (source.compare(i, 2, two) == 0) punct = two;
      tokens.push_back({TToken::kPunct, punct, line});
      i += punct.size();
      lineStart = false;
    }
  }
  return tokens;
}

class TFileCheck {
 public:
  TFileCheck(std::string file, const std::string& source, const TFileEntry& entry)
      : file_(std::move(file)), entry_(entry), t_(Tokenize(source)) {
    MatchBraces();
    FindAliases();
    for (const TReceiver& r : entry_.receivers) receivers_[r.name] = ParseComponents(r.components);
    for (const auto& [name, set] : receivers_)
      for (const TNames& names : set.members) fileNames_.push_back(names);
    for (const char* ref : entry_.alsoComponents) fileNames_.push_back(NamesOf(ref));
  }

  // Problems found, one line each.
  std::vector<std::string> Run() {
    CheckCalls();
    CheckEveryName();
    for (const auto& [name, set] : receivers_)
      if (!usedReceivers_.count(name)) Problem(0, "receiver \"" + name + "\" of the map is no longer used");
    for (const char* word : entry_.otherWords)
      if (!usedWords_.count(word)) Problem(0, "other word \"" + std::string(word) + "\" no longer occurs");
    return problems_;
  }

 private:
  struct TAlias {
    std::string name;
    std::string target;  // normalized receiver
    size_t from;         // token index of the declaration
    size_t to;           // token index of the end of its block
  };

  const TToken& At(size_t i) const {
    static const TToken none{TToken::kPunct, "", 0};
    return i < t_.size() ? t_[i] : none;
  }
  bool Is(size_t i, std::string_view text) const { return i < t_.size() && t_[i].kind != TToken::kString && t_[i].text == text; }

  void Problem(int line, const std::string& what) {
    problems_.push_back(file_ + (line ? ":" + std::to_string(line) : std::string()) + ": " + what);
  }

  void MatchBraces() {
    closeOf_.assign(t_.size(), t_.size());
    std::vector<size_t> open;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (Is(i, "{")) open.push_back(i);
      if (Is(i, "}") && !open.empty()) {
        closeOf_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  // The end of the innermost block around token i.
  size_t BlockEnd(size_t i) const {
    int depth = 0;
    for (size_t j = i; j-- > 0;) {
      if (Is(j, "}")) ++depth;
      if (Is(j, "{")) {
        if (depth == 0) return closeOf_[j];
        --depth;
      }
    }
    return t_.size();
  }

  // A receiver read forwards from token i: [*] unit {(. | -> | ::) unit}; unit = name or name().
  // Namespace qualifiers are dropped. Returns the token after it, or i when there is none.
  size_t ReadForward(size_t i, std::string& out) const {
    size_t j = i;
    if (Is(j, "*") || Is(j, "&")) ++j;
    std::string text;
    for (;;) {
      if (At(j).kind != TToken::kIdentifier) return i;
      std::string unit = At(j).text;
      ++j;
      if (Is(j, "(") && Is(j + 1, ")")) unit += "()", j += 2;
      if (Is(j, "::")) {
        text.clear();
        ++j;
        continue;
      }
      text += unit;
      if (Is(j, ".") || Is(j, "->")) {
        text += ".";
        ++j;
        continue;
      }
      out = text;
      return j;
    }
  }

  // The receiver that ends just before token `end` (which is "." or "->"), read backwards.
  bool ReadBackward(size_t end, std::string& out) const {
    std::vector<std::string> units;
    size_t j = end;
    for (;;) {
      if (j >= 3 && Is(j - 1, ")") && Is(j - 2, "(") && At(j - 3).kind == TToken::kIdentifier) {
        units.push_back(At(j - 3).text + "()");
        j -= 3;
      } else if (j >= 1 && At(j - 1).kind == TToken::kIdentifier) {
        units.push_back(At(j - 1).text);
        j -= 1;
      } else {
        return false;
      }
      if (j >= 1 && (Is(j - 1, ".") || Is(j - 1, "->"))) {
        --j;
        continue;
      }
      break;  // a "::" before it is a namespace: dropped
    }
    out.clear();
    for (auto u = units.rbegin(); u != units.rend(); ++u) out += (out.empty() ? "" : ".") + *u;
    return true;
  }

  // References and pointers declared from a receiver: "T& name = *receiver;",
  // "T* name = receiver;".
  void FindAliases() {
    for (size_t i = 1; i + 3 < t_.size(); ++i) {
      if (!(Is(i, "&") || Is(i, "*"))) continue;
      if (!(At(i - 1).kind == TToken::kIdentifier || Is(i - 1, ">"))) continue;
      if (At(i + 1).kind != TToken::kIdentifier || !Is(i + 2, "=")) continue;
      std::string target;
      const size_t after = ReadForward(i + 3, target);
      if (after == i + 3 || !Is(after, ";")) continue;
      aliases_.push_back({At(i + 1).text, target, i, BlockEnd(i)});
    }
  }

  // A receiver as the map names it: aliases in force at token `at` replaced by their targets.
  std::string Resolve(std::string receiver, size_t at) const {
    for (int round = 0; round < 8; ++round) {
      const size_t dot = receiver.find('.');
      const std::string head = receiver.substr(0, dot);
      const TAlias* found = nullptr;
      for (const TAlias& a : aliases_)
        if (a.name == head && a.from < at && at < a.to && (!found || a.from > found->from)) found = &a;
      if (!found) return receiver;
      receiver = found->target + (dot == std::string::npos ? "" : receiver.substr(dot));
    }
    return receiver;
  }

  enum TNameKind { kField, kTag, kFilter };

  void CheckAt(size_t at, const std::string& rawReceiver, const std::string& text, TNameKind kind) {
    if (text.empty()) return;  // no index, no filter
    const std::string receiver = Resolve(rawReceiver, at);
    const auto r = receivers_.find(receiver);
    const int line = At(at).line;
    if (r == receivers_.end()) {
      Problem(line, "\"" + text + "\" is used on \"" + rawReceiver + "\"" +
                        (receiver != rawReceiver ? " (" + receiver + ")" : "") +
                        ", which the map does not know");
      return;
    }
    usedReceivers_.insert(receiver);
    std::vector<std::string> names;
    if (kind == kFilter) {
      names = FilterWords(text);
    } else {
      names = Split(text, ';');
    }
    for (const std::string& name : names) {
      const std::string key = Upper(name);
      int declaring = 0;
      std::string missing;
      for (const TNames& c : r->second.members) {
        const bool has = kind == kTag ? c.tags.count(key) > 0 : c.fields.count(key) > 0;
        declaring += has;
        if (!has) missing += (missing.empty() ? "" : ", ") + c.label;
      }
      const bool ok = r->second.anyOf ? declaring > 0 : missing.empty();
      if (!ok)
        Problem(line, std::string(kind == kTag ? "index \"" : "field \"") + name + "\" on " + receiver +
                          " is not " + (kind == kTag ? "a tag of the table of " : "declared by ") + missing);
    }
  }

  // The names in a filter expression: identifiers outside quotes that call nothing.
  static std::vector<std::string> FilterWords(const std::string& expression) {
    std::vector<std::string> words;
    char quote = 0;
    for (size_t i = 0; i < expression.size();) {
      const char c = expression[i];
      if (quote) {
        if (c == quote) quote = 0;
        ++i;
      } else if (c == '\'' || c == '"') {
        quote = c;
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < expression.size() && (std::isalnum(static_cast<unsigned char>(expression[j])) || expression[j] == '_')) ++j;
        size_t k = j;
        while (k < expression.size() && expression[k] == ' ') ++k;
        const std::string word = expression.substr(i, j - i);
        const std::string upper = Upper(word);
        if ((k >= expression.size() || expression[k] != '(') && upper != "AND" && upper != "OR" && upper != "NOT")
          words.push_back(word);
        i = j;
      } else {
        ++i;
      }
    }
    return words;
  }

  // The token after the first top-level comma from token i (inside a call's parentheses).
  size_t AfterComma(size_t i) const {
    int depth = 0;
    for (size_t j = i; j < t_.size(); ++j) {
      if (Is(j, "(") || Is(j, "{") || Is(j, "[")) ++depth;
      if (Is(j, ")") || Is(j, "}") || Is(j, "]")) {
        if (depth == 0) return t_.size();
        --depth;
      }
      if (Is(j, ",") && depth == 0) return j + 1;
    }
    return t_.size();
  }

  // A literal name at token i: a string followed by "," or ")" (not the start of a longer
  // expression, whose name the code builds: those are checked as other words).
  bool LiteralAt(size_t i, std::string& text) const {
    if (At(i).kind != TToken::kString || !(Is(i + 1, ",") || Is(i + 1, ")"))) return false;
    text = At(i).text;
    return true;
  }

  void CheckCalls() {
    for (size_t i = 0; i < t_.size(); ++i) {
      if (At(i).kind != TToken::kIdentifier || !Is(i + 1, "(")) continue;
      const std::string& name = At(i).text;
      std::string receiver, text;
      if ((name == "FieldByName" || name == "FindField" || name == "Locate" || name == "SetIndexName" ||
           name == "SetFilter") &&
          i >= 1 && (Is(i - 1, ".") || Is(i - 1, "->"))) {
        size_t arg = i + 2;
        if (name == "SetFilter") {
          // SetFilter("expr") or SetFilter(std::string("expr") + ...)
          if (Is(arg, "std") && Is(arg + 1, "::") && Is(arg + 2, "string") && Is(arg + 3, "(")) arg += 4;
          if (At(arg).kind != TToken::kString) continue;
          text = At(arg).text;
        } else if (!LiteralAt(arg, text)) {
          continue;
        }
        if (!ReadBackward(i - 1, receiver)) {
          Problem(At(i).line, "cannot read the receiver of " + name + "(\"" + text + "\")");
          continue;
        }
        CheckAt(i, receiver, text,
                name == "SetIndexName" ? kTag : name == "SetFilter" ? kFilter : kField);
      } else if (name == "Text" || name == "Stored") {
        const size_t after = ReadForward(i + 2, receiver);
        if (after != i + 2 && Is(after, ",") && LiteralAt(after + 1, text)) CheckAt(i, receiver, text, kField);
      } else if (name == "BindData" || name == "SetupListGrid") {
        const size_t second = AfterComma(i + 2);
        const size_t after = ReadForward(second, receiver);
        if (second >= t_.size() || after == second || !Is(after, ",")) continue;
        if (name == "BindData") {
          if (LiteralAt(after + 1, text)) CheckAt(i, receiver, text, kField);
        } else if (Is(after + 1, "{")) {
          // {{"FIELD", title, width}, ...}: the first text of each column.
          for (size_t j = after + 2; j < closeOf_[after + 1]; ++j)
            if (Is(j, "{") && LiteralAt(j + 1, text)) CheckAt(j + 1, receiver, text, kField);
        }
      }
    }
  }

  bool KnownToFile(const std::string& name) const {
    const std::string key = Upper(name);
    return std::any_of(fileNames_.begin(), fileNames_.end(),
                       [&](const TNames& c) { return c.fields.count(key) || c.tags.count(key); });
  }

  static bool IsPartName(const std::string& name) {
    static const std::set<std::string> parts = [] {
      std::set<std::string> s;
      for (const ComponentDecl& c : AllComponents()) {
        s.insert(c.owner);
        s.insert(c.name);
        if (!c.masterSource.empty()) s.insert(c.masterSource);
      }
      return s;
    }();
    if (parts.count(name)) return true;
    return name.rfind("Datasource", 0) == 0 && name.size() > 10 &&
           std::all_of(name.begin() + 10, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  }

  void CheckEveryName() {
    for (const char* word : entry_.otherWords) {
      std::string w = word;
      if (!w.empty() && w.back() == '*') {
        w.pop_back();
        const std::string prefix = Upper(w);
        const bool begins = std::any_of(fileNames_.begin(), fileNames_.end(), [&](const TNames& c) {
          return std::any_of(c.fields.begin(), c.fields.end(), [&](const std::string& f) { return f.rfind(prefix, 0) == 0; });
        });
        if (!begins) Problem(0, "other word \"" + std::string(word) + "\" begins no field of the file's components");
      } else if (KnownToFile(w) || IsPartName(w)) {
        Problem(0, "other word \"" + w + "\" is a name the file's components know: leave it out of the list");
      }
    }
    for (const TToken& token : t_) {
      if (token.kind != TToken::kString) continue;
      const std::vector<std::string> parts = Split(token.text, ';');
      if (!std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return IsIdentifier(p); })) continue;
      for (const std::string& name : parts) {
        const auto listed = std::find_if(entry_.otherWords.begin(), entry_.otherWords.end(), [&](const char* w) {
          const std::string_view word(w);
          return word == name || (word.size() > 1 && word.back() == '*' && word.substr(0, word.size() - 1) == name);
        });
        if (listed != entry_.otherWords.end()) {
          usedWords_.insert(*listed);
          continue;
        }
        if (KnownToFile(name) || IsPartName(name)) continue;
        Problem(token.line, "\"" + name + "\" is no field or tag of the file's components (" + ComponentList() +
                                "): a misspelt name, or a word to list among the file's other words");
      }
    }
  }

  std::string ComponentList() const {
    std::set<std::string> labels;
    for (const TNames& c : fileNames_) labels.insert(c.label);
    std::string out;
    for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + l;
    return out.empty() ? "none" : out;
  }

  std::string file_;
  const TFileEntry& entry_;
  std::vector<TToken> t_;
  std::vector<size_t> closeOf_;
  std::vector<TAlias> aliases_;
  std::map<std::string, TComponentSet> receivers_;
  std::vector<TNames> fileNames_;
  std::set<std::string> usedReceivers_;
  std::set<std::string> usedWords_;
  std::vector<std::string> problems_;
};

std::vector<std::string> Check(const std::string& file, const std::string& source, const TFileEntry& entry) {
  return TFileCheck(file, source, entry).Run();
}

fs::path SourceRoot() {
  if (const char* dir = std::getenv("KV_SOURCE_DIR"); dir && *dir) return dir;
  return fs::path(__FILE__).parent_path() / "../../..";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ------------------------------------------------------------------ tests

TEST(FieldNamesTest, EveryNameInTheApplicationIsDeclaredWhereItIsUsed) {
  std::vector<std::string> problems;
  for (const TFileEntry& entry : Files()) {
    const fs::path path = SourceRoot() / entry.file;
    ASSERT_TRUE(fs::exists(path)) << entry.file << " is gone: update the map";
    for (const std::string& p : Check(entry.file, ReadFile(path), entry)) problems.push_back(p);
  }
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(FieldNamesTest, EverySourceThatReachesFieldsByNameIsMapped) {
  std::set<std::string> mapped;
  for (const TFileEntry& entry : Files()) mapped.insert(entry.file);
  std::vector<std::string> unmapped;
  for (const auto& item : fs::recursive_directory_iterator(SourceRoot() / "app")) {
    const std::string ext = item.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string file = fs::relative(item.path(), SourceRoot()).generic_string();
    if (mapped.count(file) || LeftOut().count(file)) continue;
    for (const TToken& token : Tokenize(ReadFile(item.path()))) {
      if (token.kind == TToken::kIdentifier && kReachesFields.count(token.text)) {
        unmapped.push_back(file + ":" + std::to_string(token.line) + ": " + token.text);
        break;
      }
    }
  }
  EXPECT_TRUE(unmapped.empty()) << "sources that reach fields by name but have no entry in the map:\n"
                                << Joined(unmapped);
  for (const auto& [file, why] : LeftOut()) EXPECT_TRUE(fs::exists(SourceRoot() / file)) << file << " is gone";
}

// The check itself: a misspelt name is found wherever the code writes it, a name of another
// component is found at a call, and the same code with the right names passes.
TEST(FieldNamesTest, TheCheckFindsAMisspeltNameInEveryPlaceANameIsWritten) {
  const TFileEntry entry{"form.cpp",
                         {{"table1", "Teladasok.table1 | Teladasok_deviza.table1"},
                          {"Datasource1", "Teladasok.table1"},
                          {"varosok.table1", "Tvarosok.table1"},
                          {"article", "Tfforaktar.table1 & Tadat.tcikktorzs"}},
                         {},
                         {"xxx", "afa*"}};
  const std::string right = R"(
    #include "app/lists/fugyfelek.h"  // "NOFIELD" in an include or a comment is no name
    void T::A(TDataSet& article) {
      table1->FieldByName("KOD")->SetAsString(Text(article, "NEV"));
      Tvarosok* towns = varosok;
      TDataSet& t = *table1;
      t.FindField("NYELV");  /* only the foreign-currency header has it: one of the two */
      towns->table1->Locate("kod;nev", Value(""), 0);
      towns->table1->SetIndexName("nev");
      table1->SetFilter(std::string("steljesitve = ") + "''");
      BindData(*DBMemo1, *Datasource1, "MEGJEGYZES");
      SetupListGrid(*DBGrid1, *Datasource1, {{"KOD", "Számlaszám", 90}, {"AVNEV1", "Neve x", 200}});
      const struct { const char* to; const char* from; } copies[] = {{"AVKOD", "KOD"}};
      if (editMode == "xxx") t.FindField("afa" + rate);
    }
  )";
  EXPECT_EQ(Check("form.cpp", right, entry), std::vector<std::string>{});

  const struct {
    const char* wrong;
    const char* replaced;
    const char* found;
  } cases[] = {
      {"table1->FieldByName(\"KOD\")", "table1->FieldByName(\"KDO\")", "field \"KDO\""},
      {"Text(article, \"NEV\")", "Text(article, \"NEV1\")", "not declared by Tfforaktar.table1, Tadat.tcikktorzs"},
      // ITJSZTJ is a field of the articles, not of the town list: found at the call.
      {"towns->table1->Locate(\"kod;nev\"", "towns->table1->Locate(\"kod;itjsztj\"", "field \"itjsztj\""},
      {"t.FindField(\"NYELV\")", "t.FindField(\"NYLEV\")", "field \"NYLEV\""},
      {"SetIndexName(\"nev\")", "SetIndexName(\"nevv\")", "index \"nevv\""},
      {"\"steljesitve = \"", "\"stelsejitve = \"", "field \"stelsejitve\""},
      {"\"MEGJEGYZES\"", "\"MEGJEGYZESS\"", "field \"MEGJEGYZESS\""},
      {"{\"AVNEV1\"", "{\"AVNEV\"", "field \"AVNEV\""},
      {"{\"AVKOD\"", "{\"AVKDO\"", "\"AVKDO\" is no field or tag"},
      {"\"afa\" + rate", "\"afaa\" + rate", "\"afaa\" is no field or tag"},
      {"Tvarosok* towns = varosok;", "Tvarosok* towns = ivarosok;", "which the map does not know"},
  };
  for (const auto& c : cases) {
    std::string wrong = right;
    const size_t at = wrong.find(c.wrong);
    ASSERT_NE(at, std::string::npos) << c.wrong;
    wrong.replace(at, std::string(c.wrong).size(), c.replaced);
    const std::string problems = Joined(Check("form.cpp", wrong, entry));
    EXPECT_NE(problems.find(c.found), std::string::npos) << c.replaced << " gave:\n" << problems;
  }
}

}  // namespace
}  // namespace app
