/*
 * Checks the stored table layouts and the component declarations made over them. Every check looks
 * entries up by file, owner, field or tag name through the layout and component lookups. The
 * checks cover each table's level, its identity field and tag, and that field names are unique and
 * every tag key names a field. They also check that fixed texts fit their fields, how stored type
 * letters map to field kinds, and the places where a component's declaration deliberately differs
 * from the stored layout.
 */
#include "app/data/table_layouts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace app {
namespace {

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
// Multibyte UTF-8 letters pass through unchanged.
std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(TableLayouts, SixteenTablesWithTheirLevelsAndIdentityTags) {
  const auto& tables = AllTableLayouts();
  ASSERT_EQ(tables.size(), 16u);
  std::set<std::string> names;
  for (const auto& t : tables) {
    // Names are collected upper-cased, so the final count of 16 also fails if two files differ
    // only in letter case.
    names.insert(Upper(t.fileName));
    SCOPED_TRACE(t.fileName);
    if (t.fileName == "hang.dbf") {
      EXPECT_EQ(t.level, 4);
      EXPECT_EQ(t.Field("ID"), nullptr);
      EXPECT_EQ(t.Field("HANGERO")->type, 'N');
      EXPECT_EQ(t.Field("HANGERO")->length, 9);
      continue;
    }
    EXPECT_EQ(t.level, 7);
    ASSERT_NE(t.Field("ID"), nullptr);
    EXPECT_EQ(t.Field("ID")->type, '+');
    // Both "custid" and "CUSTID" are expected to find the tag, so tag lookup must ignore case.
    // ASSERT stops the loop before the next lines dereference a null tag.
    ASSERT_NE(t.Tag("custid"), nullptr);
    EXPECT_EQ(t.Tag("CUSTID")->expression, "ID");
    EXPECT_EQ(t.Tag("CUSTID")->options, unsigned(tagPrimary | tagExpression));
  }
  EXPECT_EQ(names.size(), 16u);
}

TEST(TableLayouts, FieldNamesAreUniqueAndTagKeysNameFields) {
  for (const auto& t : AllTableLayouts()) {
    SCOPED_TRACE(t.fileName);
    std::set<std::string> seen;
    // Starts at 1 to count one byte per record beyond its fields. The total must stay below 65536
    // so it fits a 16-bit count.
    int recordLength = 1;
    for (const auto& f : t.fields) {
      EXPECT_TRUE(seen.insert(Upper(f.name)).second) << f.name;
      EXPECT_LE(f.name.size(), 31u);
      recordLength += f.length;
    }
    EXPECT_LT(recordLength, 65536);
    for (const auto& tag : t.tags) {
      std::string key = tag.expression;
      // Strips the UPPER( wrapper from a tag key. For example, "UPPER(NEV1)" has size 11, so
      // substr(6, 4) gives "NEV1".
      if (key.rfind("UPPER(", 0) == 0) key = key.substr(6, key.size() - 7);
      EXPECT_NE(t.Field(key), nullptr) << tag.name << " " << tag.expression;
    }
  }
}

TEST(TableLayouts, FixedPaymentModesFitTheirStoredFields) {
  // "Bankkártya" is 11 bytes in UTF-8.
  for (const char* file : {"ugyfelek.dbf", "mszkifej.dbf", "mszkifej_deviza.dbf"}) {
    const auto* f = TableLayoutOf(file).Field("FIZMOD");
    ASSERT_NE(f, nullptr);
    // Compares byte lengths, not letters, since each accented letter takes two bytes in UTF-8.
    for (const char* mode : {"Készpénz", "Átutalás", "Csekk", "Bankkártya"})
      EXPECT_LE(std::string(mode).size(), size_t(f->length)) << file << " " << mode;
  }
}

TEST(TableLayouts, ColourTextsFitTheLongestColourIdentifier) {
  const auto& t = TableLayoutOf("szinek.dbf");
  for (int i = 1; i <= 10; ++i) {
    // Builds two-digit names: i=3 gives "SZIN03", and i=10 gives "SZIN10" with no padding.
    std::string name = std::string("SZIN") + (i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_NE(t.Field(name), nullptr) << name;
    // Each stored colour field must hold the 25-byte identifier.
    EXPECT_GE(t.Field(name)->length, int(std::string("clGradientInactiveCaption").size())) << name;
  }
  for (const char* owner : {"Tfomenu", "Tszinbeallitas"}) {
    // The two owners name their colour component differently, and each declared string field is
    // expected at size 12, independent of the stored lengths checked above.
    for (const auto& f : ComponentOf(owner, owner == std::string("Tfomenu") ? "tszinek" : "table1").fields)
      if (f.kind == platform::ftString) {
        EXPECT_EQ(f.size, 12) << owner << " " << f.name;
      }
  }
}

TEST(TableLayouts, StoredKinds) {
  struct Case { FieldLayout f; platform::TFieldType kind; };
  // For 'N', the kind follows the length and the fourth value: a length of 4 gives Smallint, 9
  // gives Integer, and 18 gives Largeint. A fourth value of 8 turns the 18-long field into Float.
  const Case cases[] = {
      {{"A", 'C', 10, 0}, platform::ftString},   {{"A", 'N', 4, 0}, platform::ftSmallint},
      {{"A", 'N', 9, 0}, platform::ftInteger},   {{"A", 'N', 18, 0}, platform::ftLargeint},
      {{"A", 'N', 18, 8}, platform::ftFloat},    {{"A", 'I', 4, 0}, platform::ftInteger},
      {{"A", 'L', 1, 0}, platform::ftBoolean},   {{"A", 'M', 10, 0}, platform::ftMemo},
      {{"A", '+', 4, 0}, platform::ftAutoInc},   {{"A", 'D', 8, 0}, platform::ftDate},
      {{"A", '@', 8, 0}, platform::ftDateTime},
  };
  for (const auto& c : cases) EXPECT_EQ(StoredKind(c.f), c.kind) << c.f.type << c.f.length;
}

TEST(Components, DeclaredDataFieldsExistInTheirTables) {
  for (const auto& c : AllComponents()) {
    SCOPED_TRACE(c.owner + "." + c.name);
    const auto& t = TableLayoutOf(c.fileName);
    for (const auto& d : c.fields) {
      // Calculated fields are not stored, so only the others must exist in the table.
      if (!d.calculated) {
        EXPECT_NE(t.Field(d.name), nullptr) << d.name;
      }
    }
    for (const auto& tag : c.tags) EXPECT_NE(t.Tag(tag), nullptr) << tag;
    // An empty index name means the component sets none, so only a named one is looked up.
    if (!c.indexName.empty()) {
      EXPECT_NE(t.Tag(c.indexName), nullptr);
    }
  }
}

TEST(Components, DeclarationsThatDifferFromTheStoredLayout) {
  const auto& list = ComponentOf("Teladasok", "table1");
  const auto& module = ComponentOf("Tadat", "tmszkifej");
  // Throwing on an absent name fails the test with that name instead of returning a reference to
  // nothing.
  auto find = [](const ComponentDecl& c, const char* n) -> const DeclaredField& {
    for (const auto& f : c.fields)
      if (f.name == n) return f;
    throw std::out_of_range(n);
  };
  // The same stored fields are declared as Largeint and Date by one component and as Float and
  // DateTime by the other.
  EXPECT_EQ(find(list, "AFA_ERTEK").kind, platform::ftLargeint);
  EXPECT_EQ(find(module, "AFA_ERTEK").kind, platform::ftFloat);
  EXPECT_EQ(find(list, "TELJESITVE").kind, platform::ftDate);
  EXPECT_EQ(find(module, "TELJESITVE").kind, platform::ftDateTime);
  // Texts the invoice writes are declared at their stored lengths, so nothing typed is cut.
  for (const char* text : {"AVCIM", "AVIRSZAM", "FIZMOD", "RENDMOD"})
    EXPECT_EQ(find(list, text).size, TableLayoutOf("mszkifej.dbf").Field(text)->length) << text;
  for (const char* text : {"ITJ", "MEGYSEG"})
    EXPECT_EQ(find(ComponentOf("Teladasok", "table2"), text).size, 20) << text;
  EXPECT_EQ(module.fields.size(), 38u);
  EXPECT_EQ(ComponentOf("Tnyomtatasok", "tmszkifej").filter, "steljesitve = ''");
  EXPECT_EQ(ComponentOf("Tadat", "tmszkifej_deviza").fields.size(), 42u);
  EXPECT_TRUE(ComponentOf("Tfforaktar", "table1").autoCreate);
  EXPECT_EQ(ComponentOf("Teladasok_deviza", "table2").masterFields, "kod");
  // An unknown owner makes ComponentOf throw out_of_range.
  EXPECT_THROW(ComponentOf("Tnothing", "table1"), std::out_of_range);
}

}  // namespace
}  // namespace app
