/*
 * Builds, once per process, the stored layout of each table file (its fields in file order and its
 * index tags) and the declaration of each table component the forms and data modules use.
 * BuildTables lists the layouts. BuildComponents derives every component's declared fields from
 * its file's layout through Declaring, which copies the stored fields with the kinds they read
 * back as and then narrows, reorders or overrides them. Both lists are function-local statics,
 * built on the first call to AllTableLayouts or AllComponents. Building the components looks
 * layouts up, so it builds the layouts first. Every lookup by file, owner or name is case-blind,
 * and an unknown one throws std::out_of_range.
 */
#include "app/data/table_layouts.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "platform/text/text.h"

namespace app {
namespace {

using platform::TFieldType;
using namespace platform;  // field type names

// Builders of one stored field by its type letter; only C and N take a length, and I, L, M and D
// get the fixed lengths 4, 1, 10 and 8.
FieldLayout C(const char* n, int len) { return {n, 'C', len, 0}; }
FieldLayout N(const char* n, int len, int dec) { return {n, 'N', len, dec}; }
FieldLayout I(const char* n) { return {n, 'I', 4, 0}; }
FieldLayout L(const char* n) { return {n, 'L', 1, 0}; }
FieldLayout M(const char* n) { return {n, 'M', 10, 0}; }
FieldLayout D(const char* n) { return {n, 'D', 8, 0}; }
// The auto-increment field, always named ID; the CUSTID tag below indexes it.
FieldLayout AutoId() { return {"ID", '+', 4, 0}; }

// An expression tag whose key is `expr`; CustId is the only tag built here that is also marked
// primary.
TagLayout Tag(const char* name, const char* expr) { return {name, expr, tagExpression}; }
TagLayout CustId() { return {"CUSTID", "ID", tagPrimary | tagExpression}; }

void Append(std::vector<FieldLayout>& to, const std::vector<FieldLayout>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The order of this list is the stored field order, and declarations made with All keep it.
std::vector<FieldLayout> SettingsFields() {
  return {AutoId(), C("AKTEV", 4), C("AKTHO", 2), C("TULAJDONOS", 50), C("ADOSZAM", 13), C("CIM", 40),
          C("BANK", 40), C("SZAMLASZAM", 5), C("VAROS", 20), C("IRSZAM", 6), C("BDENEV", 20),
          C("BDEUTVONAL", 40), C("ALAIRAS", 40), L("KELLOGO"), L("KELLSOUND"), L("KELLJELSZO"),
          L("KELLKESES"), M("SZ_SZOVEG"), M("K_SZOVEG"), C("JELSZO", 8), L("KELLSZOVEG"),
          C("TULAJDON1", 50), L("LEPORELLO"), N("PELDANYSZ", 4, 0), C("AKK_TAM", 3), C("TELEFON", 40),
          C("FAX", 40), C("EMAIL", 40), C("WEB", 40), C("ENG_SZ", 40), C("BF_SZAM", 40), C("EUBANK", 30),
          C("KS_SZAMLA", 5), C("KS_DSZAMLA", 5), C("KS_AJANLAT", 5), C("IBAN_CODE", 40),
          C("SWIFTKOD", 40), L("KELLLOGO"), L("LOGIKA1"), L("LOGIKA2"), L("LOGIKA3"), L("LOGIKA4"),
          C("SZOVEG1", 40), C("SZOVEG2", 40), C("SZOVEG3", 40), L("LOGIKA5"), C("SZOVEG4", 40),
          C("SZOVEG5", 40), C("SZOVEG6", 40), C("SZOVEG7", 40), C("EUADOSZAM", 13), C("BANK1", 40),
          C("BANK2", 40), C("EUBANK1", 40), C("EUBANK2", 40), C("VALLIGSZ", 40), C("TELEPHELYKOD", 4),
          N("SZAMLATETELSZAM", 18, 8)};
}

// The colour texts are 25 wide, not 12: the longest colour identifier the colour form can
// write ("clGradientInactiveCaption") has 25 characters.
std::vector<FieldLayout> ColourFields() {
  std::vector<FieldLayout> f{AutoId()};
  for (int i = 1; i <= 10; ++i) {
    // Pads the number to two digits: i = 3 gives "SZIN03" and i = 10 gives "SZIN10", so ten fields
    // SZIN01 to SZIN10 follow ID.
    std::string n = std::string("SZIN") + (i < 10 ? "0" : "") + std::to_string(i);
    f.push_back(C(n.c_str(), 25));
  }
  return f;
}

// Nine fields each of LOGIKA, SZAM, MEMO and SOR, numbered 1 to 9, with ID stored between the
// memos and the SOR lines, in the order pushed.
std::vector<FieldLayout> PrintParameterFields() {
  std::vector<FieldLayout> f;
  for (int i = 1; i <= 9; ++i) f.push_back(L(("LOGIKA" + std::to_string(i)).c_str()));
  for (int i = 1; i <= 9; ++i) f.push_back(N(("SZAM" + std::to_string(i)).c_str(), 18, 8));
  for (int i = 1; i <= 9; ++i) f.push_back(M(("MEMO" + std::to_string(i)).c_str()));
  f.push_back(AutoId());
  for (int i = 1; i <= 9; ++i) f.push_back(C(("SOR" + std::to_string(i)).c_str(), 180));
  return f;
}

// ID comes last here, so a declaration made with First(n) for n up to 21 leaves it out.
std::vector<FieldLayout> ArticleFields() {
  return {C("KOD", 5), C("NEV", 50), L("SZURO"), M("INFORMACIO"), C("AFA", 2), I("KESZLET"),
          N("BESZAR", 18, 2), N("ELADAR", 18, 2), C("ITJSZTJ", 12), C("MEGYSEG", 5), I("OKESZLET"),
          I("SZAM"), N("ERTEK", 18, 2), N("OERTEK", 18, 2), N("EGYSEGAR", 18, 2), N("MAXBESZAR", 18, 2),
          N("UTBESZAR", 18, 2), L("BIZOMANYOS"), I("FKOD"), L("BIZOMANYOST"), C("VONALKOD", 13), AutoId()};
}

// FIZMOD is 20 wide: "Bankkártya" takes 11 bytes in UTF-8.
std::vector<FieldLayout> CustomerFields() {
  return {C("KOD", 5), C("IRSZAM", 4), N("TAVOLSAG", 4, 0), C("VAROS", 20), C("PENZ_INTEZ", 15),
          C("SZAMLASZAM", 30), C("TELEFON", 15), C("TELEFAX", 15), N("F_KOD", 4, 0), L("SZURO"),
          M("INFORMACIO"), C("FIZMOD", 20), N("ATUT_HAT", 4, 0), C("KEDVEZMENY", 2), I("FKOD"), AutoId(),
          C("BANK", 50), C("MAIL", 20), C("WEB", 20), C("ADOSZAM", 20), C("NEV1", 80), C("NEV2", 80),
          C("CIM", 80)};
}

std::vector<FieldLayout> EventCardFields() {
  return {AutoId(), C("IDOKOD", 13), C("DATUM", 12), C("MOZGASNEM", 3), C("MOZGASNEV", 20),
          C("VEVOKOD", 5), C("VEVONEV", 40), N("BE_KESZLET", 18, 8), N("BE_KIKESZLET", 18, 8),
          N("BE_EGYSEGAR", 18, 8), N("KI_EGYSEGAR", 18, 8), N("EGYENLEG_KESZLET", 18, 8),
          N("EGYENLEG_ERTEK", 18, 8), C("KOD", 10)};
}

// The first 38 fields are the ones the data module and the report module declare.
std::vector<FieldLayout> HeaderFields() {
  // Holds 44 fields; the 38th is ALAP25.
  return {AutoId(), C("KOD", 10), C("NEV", 1), C("AVKOD", 5), C("UIKOD", 3), L("EGYEDIVEVO"),
          C("BIZSZAM", 20), N("AFA_ERTEK", 18, 0), N("SZAMLFT", 18, 0), N("KEDVEZMENY", 4, 0),
          N("POTL_FT", 18, 8), L("POTL_NKELL"), C("DATUM", 12), C("TELJ_DAT", 12), C("FIZ_HAT", 12),
          C("FIZMOD", 20), C("RENDMOD", 20), C("RENDNEV", 20), C("DCSEKKSZAM", 20), C("SZLSZAM", 20),
          I("FKOD"), L("SZURO"), D("TELJESITVE"), C("LEZARVA", 1), C("STORNO", 10), C("AVNEV1", 50),
          C("AVNEV2", 50), C("AVCIM", 50), C("AVIRSZAM", 6), M("MEGJEGYZES"), N("NY_PLDANY", 18, 8),
          C("AVVAROS", 30), N("MINDOSSZESEN", 18, 8), C("AVADOSZAM", 20), N("ALAP0", 18, 8),
          N("ALAP5", 18, 8), N("ALAP18", 18, 8), N("ALAP25", 18, 8), D("POTL_DATUM"), C("DRENDNEV", 10),
          L("F_KOD"), N("NY_PELDANY", 4, 0), C("STELJESITVE", 12), C("BANK", 50)};
}
// First(38) takes ID through ALAP25. POTL_DATUM, DRENDNEV, F_KOD, NY_PELDANY, STELJESITVE and BANK
// follow it and are added by Only where a module needs them, so moving a field across this
// boundary changes what the modules declare.
constexpr int kModuleHeaderFields = 38;

// A domestic invoice keeps whether its payable was rounded to five forints when it was
// stored, so that every copy shows the payable of the original whatever the setting is
// later. Header tables made before have no such field; their invoices follow the setting.
std::vector<FieldLayout> DomesticHeaderFields() {
  auto f = HeaderFields();
  FieldLayout rounded = L("KEREKITVE");
  // Stored copies the optional flag into the declaration, so components over this file carry
  // KEREKITVE as optional.
  rounded.optional = true;
  f.push_back(rounded);
  return f;
}

// A foreign-currency invoice's net and VAT are in cents of its currency. Tables made before
// with whole-number fields still open: the fields bind by name whatever their decimals.
std::vector<FieldLayout> ForeignHeaderFields() {
  auto f = HeaderFields();
  // With decimals 2 the fields are N(18,2), so StoredKind gives ftFloat instead of ftLargeint,
  // which N(18,0) gives.
  for (FieldLayout& field : f)
    if (field.name == "AFA_ERTEK" || field.name == "SZAMLFT") field.decimals = 2;
  // Appended after BANK, so these three are the last fields of the foreign-currency header file.
  Append(f, {C("NYELV", 20), N("ARFOLYAM", 18, 8), C("DEVIZAKOD", 6)});
  return f;
}

// One layout shared by the four line files, domestic and foreign, stored and work.
std::vector<FieldLayout> LineFields() {
  return {AutoId(), C("KOD", 10), C("NEV", 50), C("ITJ", 20), C("RAKKOD", 3), C("AVKOD", 5),
          C("GYARTO", 2), C("SZALLITO", 3), C("SORSZAM", 5), N("KESZLET", 18, 8), N("BESZAR", 18, 8),
          N("EGYSEGAR", 18, 8), C("VEVOKOD", 3), I("AFA"), C("DOLGOZO1", 3), N("SZAZALEK1", 18, 8),
          C("DOLGOZO2", 3), N("SZAZALEK2", 18, 8), C("DOLGOZO3", 3), N("SZAZALEK3", 18, 8),
          L("EGYEDIVEVO"), C("MEGYSEG", 20), C("CIKKSZAM", 5), N("ERTEK", 18, 8), L("SZURO"),
          N("AFAERTEK", 18, 8), N("KEDVEZMENY", 18, 8), N("TELADADAR", 18, 8), C("DATUM", 12),
          C("TELJ_DAT", 12), C("FIZHAT", 12), C("VONALKOD", 20)};
}

// KOD and CKOD index the same expression, as do NEV and CNEV; they differ only in name.
std::vector<TagLayout> HeaderTags() {
  return {Tag("KOD", "KOD"), Tag("NEV", "NEV"), CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV"),
          Tag("CSZLSZAM", "SZLSZAM"), Tag("CAVKOD", "AVKOD")};
}

std::vector<TagLayout> LineTags() {
  return {Tag("KOD", "KOD"), Tag("CIKKSZAM", "CIKKSZAM"), CustId(), Tag("CKOD", "KOD"),
          Tag("CNEV", "NEV"), Tag("CAVKOD", "AVKOD"), Tag("CCVONALKOD", "VONALKOD"),
          Tag("CCIKKSZAM", "CIKKSZAM")};
}

std::vector<TableLayout> BuildTables() {
  std::vector<TableLayout> t;
  // Each entry gives file name, table level, fields and tags. hang.dbf alone has level 4 and no
  // CUSTID tag. TableLayoutOf searches this list in order.
  t.push_back({"System.DBF", 7, SettingsFields(), {CustId()}});
  t.push_back({"szinek.dbf", 7, ColourFields(), {CustId()}});
  t.push_back({"hang.dbf", 4,
               {C("KOD", 8), C("NEV", 40), C("HANGFILE", 60), N("HANGERO", 9, 0)},
               {Tag("NEV", "NEV"), Tag("KOD", "KOD")}});
  t.push_back({"ptabla.dbf", 7, PrintParameterFields(), {CustId()}});
  // The NEV tag of this table and of varosok.dbf keys on UPPER(NEV), not on the field as stored.
  t.push_back({"naptar1.dbf", 7,
               {C("KOD", 5), C("NEV", 25), M("INFORMACIO"), L("SZURO"), AutoId(), I("FKOD")},
               {Tag("NEV", "UPPER(NEV)"), Tag("KOD", "KOD"), CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV")}});
  t.push_back({"cikktorzs.dbf", 7, ArticleFields(),
               {Tag("KOD", "KOD"), Tag("NEV", "NEV"), CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV"),
                Tag("CVONALKOD", "VONALKOD")}});
  t.push_back({"ugyfelek.dbf", 7, CustomerFields(),
               {Tag("KOD", "KOD"), Tag("NEV1", "NEV1"), CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV1")}});
  // The NEV tag's key is ours to choose: like the article table's.
  t.push_back({"itjsztj.dbf", 7,
               {C("KOD", 16), C("NEV", 40), M("INFORMACIO"), L("SZURO"), I("FKOD"), AutoId()},
               {CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV"), Tag("NEV", "NEV"), Tag("KOD", "KOD")}});
  t.push_back({"varosok.dbf", 7,
               {C("KOD", 4), C("NEV", 25), C("SKOD", 3), N("TAVOLSAG", 4, 0), N("F_KOD", 4, 0),
                M("INFORMACIO"), L("SZURO"), AutoId()},
               {Tag("NEV", "UPPER(NEV)"), Tag("KOD", "KOD"), CustId(), Tag("CKOD", "KOD"), Tag("CNEV", "NEV")}});
  t.push_back({"forg100.dbf", 7, EventCardFields(),
               {CustId(), Tag("IDOKOD", "IDOKOD"), Tag("VEVOKOD", "VEVOKOD")}});
  t.push_back({"mszkifej.dbf", 7, DomesticHeaderFields(), HeaderTags()});
  t.push_back({"mktet.dbf", 7, LineFields(), LineTags()});
  t.push_back({"mktetwork.dbf", 7, LineFields(), LineTags()});
  t.push_back({"mszkifej_deviza.dbf", 7, ForeignHeaderFields(), HeaderTags()});
  t.push_back({"mktet_deviza.dbf", 7, LineFields(), LineTags()});
  t.push_back({"mktetwork_deviza.dbf", 7, LineFields(), LineTags()});
  return t;
}

// Declares stored fields as the kinds they read back as; `only` limits and orders them,
// `skip` leaves some out; `changes` overrides single declarations by name.
struct Declaring {
  // Refers into the static list of AllTableLayouts, which lives for the whole process.
  const TableLayout& table;
  // Declarations in the order appended: each chained call adds at the end, so calculated fields
  // and Only fields follow those from All or First.
  std::vector<DeclaredField> out;

  // Throws std::out_of_range for a file without a layout.
  explicit Declaring(std::string_view file) : table(TableLayoutOf(file)) {}

  // Size is set only for strings and precision only for floats. N("BESZAR", 18, 2) gives ftFloat
  // with precision 2, while N("PELDANYSZ", 4, 0) gives ftSmallint and keeps the default size and
  // precision.
  DeclaredField Stored(const FieldLayout& f) const {
    DeclaredField d;
    d.name = f.name;
    d.kind = StoredKind(f);
    if (d.kind == ftString) d.size = f.length;
    if (d.kind == ftFloat) d.precision = f.decimals;
    d.optional = f.optional;
    return d;
  }
  Declaring& All(std::initializer_list<const char*> skip = {}) {
    for (const auto& f : table.fields) {
      // Skip names are matched case-blind, and a name the layout lacks is passed over: the
      // domestic header file has no DEVIZAKOD, so skipping it there does nothing.
      bool skipped = std::any_of(skip.begin(), skip.end(), [&](const char* s) { return SameAsciiText(s, f.name); });
      if (!skipped) out.push_back(Stored(f));
    }
    return *this;
  }
  Declaring& First(int count) {
    // at() throws std::out_of_range when count exceeds the number of stored fields.
    for (int i = 0; i < count; ++i) out.push_back(Stored(table.fields.at(i)));
    return *this;
  }
  Declaring& Only(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      // Appends in the listed order; a name the layout lacks throws std::logic_error.
      const FieldLayout* f = table.Field(n);
      if (!f) throw std::logic_error(std::string("no field ") + n + " in " + table.fileName);
      out.push_back(Stored(*f));
    }
    return *this;
  }
  // Finds the first declaration of that name, case-blind. The overrides below therefore work only
  // on a name already appended; one left out by All, or not yet added by Calc, throws
  // std::logic_error.
  DeclaredField& At(const char* name) {
    for (auto& d : out)
      if (SameAsciiText(d.name, name)) return d;
    throw std::logic_error(std::string("field not declared: ") + name);
  }
  Declaring& Str(const char* name, int size) { At(name).kind = ftString; At(name).size = size; return *this; }
  // Size is reset to 0, so a string redeclared as a number carries no length; this reads a stored
  // number as another kind, as with AFA_ERTEK as ftLargeint for the list and ftFloat for the
  // modules.
  Declaring& Kind(const char* name, TFieldType kind, int precision = 0) {
    auto& d = At(name);
    d.kind = kind;
    d.size = 0;
    d.precision = precision;
    return *this;
  }
  Declaring& Format(const char* name, const char* format) { At(name).displayFormat = format; return *this; }
  Declaring& Money(const char* name) { At(name).currency = true; return *this; }
  Declaring& Precision(const char* name, int p) { At(name).precision = p; return *this; }
  // A calculated field has no stored counterpart and is appended whatever the layout holds; once
  // appended, At finds it, so Format can then apply to it.
  Declaring& Calc(const char* name, TFieldType kind, int size = 0, const char* format = "") {
    DeclaredField d;
    d.name = name;
    d.kind = kind;
    d.size = size;
    d.displayFormat = format;
    d.calculated = true;
    out.push_back(d);
    return *this;
  }
};

// Every tag of the file, in layout order.
std::vector<std::string> TagNames(std::string_view file) {
  std::vector<std::string> names;
  for (const auto& t : TableLayoutOf(file).tags) names.push_back(t.name);
  return names;
}

// The remaining members keep their defaults, so a component made here alone has no tags, index
// name, master link or filter.
ComponentDecl Make(const char* owner, const char* name, const char* file, std::vector<DeclaredField> fields) {
  ComponentDecl c;
  c.owner = owner;
  c.name = name;
  c.fileName = file;
  c.fields = std::move(fields);
  return c;
}

// DEVIZAKOD, NYELV and ARFOLYAM exist only in the foreign-currency file, so one call serves both
// sides. On the domestic side the optional KEREKITVE comes along through All.
std::vector<DeclaredField> HeaderListFields(const char* file) {
  Declaring d(file);
  // Texts are declared at their stored lengths: what an edit box accepts is what is stored
  // (shorter declarations cut the buyer's address and postcode, "Bankkártya" and the like).
  d.All({"DEVIZAKOD", "NYELV", "ARFOLYAM"})
      .Kind("AFA_ERTEK", ftLargeint).Kind("SZAMLFT", ftLargeint).Kind("KEDVEZMENY", ftSmallint)
      .Precision("POTL_FT", 2).Kind("TELJESITVE", ftDate);
  // afa_osszesen: the VAT total as the printed invoice shows it (the stored AFA_ERTEK of an
  // older foreign-currency table is whole units).
  for (const char* calc :
       {"brutto_ertek", "afa_osszesen", "afa0", "afa5", "afa18", "afa25", "ossz0", "ossz5", "ossz18", "ossz25"})
    d.Calc(calc, ftCurrency);
  d.Calc("cteljesitve", ftString, 20);
  return d.out;
}

// Returns the same object, so callers can chain Only after it to add fields beyond the 38th.
Declaring& ModuleHeader(Declaring& d) {
  d.First(kModuleHeaderFields)
      .Kind("AFA_ERTEK", ftFloat, 8).Kind("SZAMLFT", ftFloat, 8).Kind("KEDVEZMENY", ftFloat, 8)
      .Kind("TELJESITVE", ftDateTime);
  return d;
}

// The paper's formats of a line's unit price and quantity.
constexpr const char* kUnitPriceFormat = "#,##0.00######";
constexpr const char* kQuantityFormat = "#,##0.########";

std::vector<DeclaredField> LineListFields(const char* file) {
  Declaring d(file);
  // ITJ and MEGYSEG at their stored lengths, as the entry form's grid takes them: a unit
  // typed there ("alkalom") is stored whole.
  d.All({"ID", "ERTEK"});
  for (const char* f : {"KESZLET", "BESZAR", "EGYSEGAR", "SZAZALEK1", "SZAZALEK2", "SZAZALEK3"})
    d.Precision(f, 4);
  // Money and quantities as the paper prints them: thousands grouped; a unit price with two
  // decimals at least, and every further decimal that is stored.
  d.Format("EGYSEGAR", kUnitPriceFormat).Format("KESZLET", kQuantityFormat).Precision("AFAERTEK", 2);
  d.Calc("ertek", ftCurrency).Calc("brutto_ertek", ftCurrency).Calc("cafa", ftString, 20);
  return d.out;
}

std::vector<DeclaredField> EntryLineFields(const char* file) {
  Declaring d(file);
  // Seven stored fields are left out; as in the list, the stored ERTEK gives way to a calculated
  // "ertek".
  d.All({"ERTEK", "KEDVEZMENY", "TELADADAR", "DATUM", "TELJ_DAT", "FIZHAT", "VONALKOD"});
  d.Format("EGYSEGAR", kUnitPriceFormat).Format("KESZLET", kQuantityFormat);
  d.Calc("ssz", ftInteger).Calc("ssz1", ftInteger).Calc("ertek", ftCurrency).Calc("szertek", ftCurrency)
      .Calc("nevugrato", ftString, 20).Calc("itjugrato", ftString, 20);
  return d.out;
}

// Adds five components for one side: the list form's headers (table1), stored lines (table2) and
// work lines (table3), the entry form's table1 over the work file, and a Tadat component over the
// lines.
void AddInvoiceSide(std::vector<ComponentDecl>& c, bool foreign) {
  const char* list = foreign ? "Teladasok_deviza" : "Teladasok";
  const char* entry = foreign ? "Tszamlaimp1_deviza" : "Tszamlaimp1";
  const char* headers = foreign ? "mszkifej_deviza.dbf" : "mszkifej.dbf";
  const char* lines = foreign ? "mktet_deviza.dbf" : "mktet.dbf";
  const char* work = foreign ? "mktetwork_deviza.dbf" : "mktetwork.dbf";

  auto headerFields = HeaderListFields(headers);
  // Starts from the list declarations and raises AFA_ERTEK and SZAMLFT to floats of precision 15.
  // Only then appends the three fields HeaderListFields skipped, so they come after the calculated
  // fields.
  if (foreign) {
    Declaring d(headers);
    d.out = headerFields;
    d.Kind("AFA_ERTEK", ftFloat, 15).Kind("SZAMLFT", ftFloat, 15);
    // brutto_ertek and afa_osszesen are calculated fields of HeaderListFields, and At finds them
    // here because they are already in out.
    d.Format("AFA_ERTEK", "0.00").Format("SZAMLFT", "0.00").Format("MINDOSSZESEN", "0.00").Format("brutto_ertek", "0.00");
    d.Format("afa_osszesen", "0.00");
    for (const char* calc : {"szamlft_ft", "afa_ertek_ft", "mindosszesen_ft", "brutto_ertek_ft"}) d.Calc(calc, ftCurrency);
    d.Only({"NYELV", "ARFOLYAM", "DEVIZAKOD"});
    headerFields = d.out;
  }
  auto h = Make(list, "table1", headers, headerFields);
  h.tags = TagNames(headers);
  h.indexName = "kod";
  h.opensAtCreation = true;
  c.push_back(h);

  auto stored = Make(list, "table2", lines, LineListFields(lines));
  stored.tags = TagNames(lines);
  stored.indexName = "kod";
  stored.opensAtCreation = true;
  // table2 and table3 are details of the source Datasource1, linked on kod; the link is set only
  // when the owner holds a source of that name.
  stored.masterSource = "Datasource1";
  stored.masterFields = "kod";
  c.push_back(stored);

  Declaring w(work);
  w.All();
  auto workList = Make(list, "table3", work, w.out);
  workList.tags = TagNames(work);
  workList.indexName = "kod";
  workList.opensAtCreation = true;
  workList.masterSource = "Datasource1";
  workList.masterFields = "kod";
  c.push_back(workList);

  auto e = Make(entry, "table1", work, EntryLineFields(work));
  // Only three of the work file's eight tags are listed for the entry form.
  e.tags = {"KOD", "CIKKSZAM", "CUSTID"};
  c.push_back(e);

  Declaring ml(lines);
  ml.All();
  // Declares every stored line field and no tags, so this component gets no index definitions.
  c.push_back(Make("Tadat", foreign ? "tmktet_deviza" : "tmktet", lines, ml.out));
}

// ComponentOf returns the first entry of this list that matches owner and name.
std::vector<ComponentDecl> BuildComponents() {
  std::vector<ComponentDecl> c;
  {
    Declaring d("System.DBF");
    auto m = Make("Tfomenu", "table1", "System.DBF", d.All().out);
    m.tags = {"CUSTID"};
    m.opensAtCreation = true;
    c.push_back(m);
    Declaring r("System.DBF");
    auto s = Make("Tregisztracio1", "table1", "System.DBF",
                  r.All({"SZOVEG2", "SZOVEG3", "SZOVEG4", "SZOVEG5", "SZOVEG6", "SZOVEG7", "LOGIKA5"}).out);
    s.tags = {"CUSTID"};
    c.push_back(s);
  }
  {
    // Both forms declare the colour texts 12 long; the stored fields are wider.
    auto twelve = [](Declaring& d) {
      for (auto& f : d.out)
        if (f.kind == ftString) f.size = 12;
      return d.out;
    };
    Declaring d("szinek.dbf");
    // The menu's component drops SZIN10 but keeps ID; the colour form's component below drops ID
    // but keeps all ten colours.
    d.All({"SZIN10"});
    c.push_back(Make("Tfomenu", "tszinek", "szinek.dbf", twelve(d)));
    Declaring e("szinek.dbf");
    e.All({"ID"});
    auto f = Make("Tszinbeallitas", "table1", "szinek.dbf", twelve(e));
    f.opensAtCreation = true;
    c.push_back(f);
  }
  {
    Declaring d("hang.dbf");
    auto s = Make("Tfomenu", "dbsound", "hang.dbf", d.All().out);
    s.tags = TagNames("hang.dbf");
    c.push_back(s);
    Declaring p("ptabla.dbf");
    auto t = Make("Tfomenu", "tptabla", "ptabla.dbf", p.All().out);
    t.tags = {"CUSTID"};
    c.push_back(t);
  }
  {
    Declaring d("naptar1.dbf");
    auto n = Make("Tnaptar", "table1", "naptar1.dbf", d.All().out);
    n.tags = TagNames("naptar1.dbf");
    n.indexName = "kod";
    n.opensAtCreation = true;
    c.push_back(n);
  }
  {
    Declaring d("cikktorzs.dbf");
    d.All().Format("ELADAR", "0.00").Money("ELADAR");
    d.Calc("brutto_egysegar", ftCurrency, 0, "0.00");
    auto a = Make("Tfforaktar", "table1", "cikktorzs.dbf", d.out);
    a.tags = TagNames("cikktorzs.dbf");
    a.opensAtCreation = true;
    // The only component here with autoCreate set.
    a.autoCreate = true;
    c.push_back(a);
    Declaring m("cikktorzs.dbf");
    // The first 18 fields run KOD through BIZOMANYOS; FKOD, BIZOMANYOST and ID are left out and
    // VONALKOD is added after them.
    m.First(18).Only({"VONALKOD"});
    auto t = Make("Tadat", "tcikktorzs", "cikktorzs.dbf", m.out);
    t.tags = {"KOD", "NEV"};
    c.push_back(t);
  }
  {
    Declaring d("ugyfelek.dbf");
    auto u = Make("Tfugyfelek", "table1", "ugyfelek.dbf", d.All().out);
    u.tags = TagNames("ugyfelek.dbf");
    u.indexName = "kod";
    u.opensAtCreation = true;
    c.push_back(u);
    // Never opened: these declarations never bind.
    Declaring m("ugyfelek.dbf");
    m.Only({"ID", "KOD", "NEV1", "NEV2", "IRSZAM", "TAVOLSAG", "VAROS", "CIM", "BANK", "TELEFON", "TELEFAX",
            "MAIL", "WEB", "SZURO", "FKOD", "INFORMACIO", "FIZMOD", "ATUT_HAT", "KEDVEZMENY", "ADOSZAM"})
        .Str("IRSZAM", 6).Kind("TAVOLSAG", ftInteger).Str("VAROS", 40).Str("TELEFON", 20).Str("TELEFAX", 20)
        .Str("MAIL", 40).Str("WEB", 40).Str("FIZMOD", 20).Kind("ATUT_HAT", ftFloat, 8)
        .Kind("KEDVEZMENY", ftFloat, 8);
    c.push_back(Make("Tadat", "tugyfelek", "ugyfelek.dbf", m.out));
  }
  {
    Declaring d("itjsztj.dbf");
    auto i = Make("Titjsztj", "table1", "itjsztj.dbf", d.All({"ID"}).out);
    // Four of the file's five tags; the KOD tag is not listed.
    i.tags = {"CUSTID", "CKOD", "CNEV", "NEV"};
    i.opensAtCreation = true;
    c.push_back(i);
    Declaring v("varosok.dbf");
    auto t = Make("Tvarosok", "table1", "varosok.dbf", v.All({"ID"}).out);
    t.tags = TagNames("varosok.dbf");
    t.indexName = "kod";
    t.opensAtCreation = true;
    c.push_back(t);
  }
  {
    Declaring d("forg100.dbf");
    auto f = Make("Tforakkarton", "table1", "forg100.dbf", d.All().out);
    f.tags = TagNames("forg100.dbf");
    f.opensAtCreation = true;
    c.push_back(f);
    Declaring m("forg100.dbf");
    c.push_back(Make("Tadat", "tforg100", "forg100.dbf", m.All().out));
  }
  AddInvoiceSide(c, false);
  AddInvoiceSide(c, true);
  {
    Declaring d("mszkifej.dbf");
    // Takes every tag of the header file, so all seven index definitions are filled.
    auto m = Make("Tadat", "tmszkifej", "mszkifej.dbf", ModuleHeader(d).out);
    m.tags = TagNames("mszkifej.dbf");
    c.push_back(m);
    Declaring r("mszkifej.dbf");
    // The 38 module fields plus STELJESITVE and BANK, with a filter text ConfigureTable applies as
    // given.
    ModuleHeader(r).Only({"STELJESITVE", "BANK"});
    auto rep = Make("Tnyomtatasok", "tmszkifej", "mszkifej.dbf", r.out);
    rep.tags = TagNames("mszkifej.dbf");
    rep.opensAtCreation = true;
    rep.filter = "steljesitve = ''";
    c.push_back(rep);
    Declaring f("mszkifej_deviza.dbf");
    // Adds NYELV and ARFOLYAM but not DEVIZAKOD, so that stored field is not declared here.
    ModuleHeader(f).Only({"STELJESITVE", "BANK", "NYELV", "ARFOLYAM"});
    c.push_back(Make("Tadat", "tmszkifej_deviza", "mszkifej_deviza.dbf", f.out));
  }
  return c;
}

}  // namespace

// The first field with that name, case-blind; null when there is none.
const FieldLayout* TableLayout::Field(std::string_view n) const {
  for (const auto& f : fields)
    if (SameAsciiText(f.name, n)) return &f;
  return nullptr;
}

// The first tag with that name, case-blind; null when there is none.
const TagLayout* TableLayout::Tag(std::string_view n) const {
  for (const auto& t : tags)
    if (SameAsciiText(t.name, n)) return &t;
  return nullptr;
}

platform::TFieldType StoredKind(const FieldLayout& f) {
  switch (f.type) {
    case 'C': return ftString;
    case 'N':
    case 'F':
      // Numbers with decimals read back as floats. Otherwise the length picks the integer kind:
      // N(4,0) gives ftSmallint, N(9,0) ftInteger and N(18,0) ftLargeint.
      if (f.decimals > 0) return ftFloat;
      if (f.length <= 4) return ftSmallint;
      if (f.length <= 9) return ftInteger;
      return ftLargeint;
    case 'I': return ftInteger;
    case 'L': return ftBoolean;
    case 'M': return ftMemo;
    case '+': return ftAutoInc;
    case 'D': return ftDate;
    case '@': return ftDateTime;
    // A type letter with no case here gives ftUnknown.
    default: return ftUnknown;
  }
}

const std::vector<TableLayout>& AllTableLayouts() {
  // Built on the first call; the reference, and every pointer into the list, stays valid for the
  // rest of the process.
  static const std::vector<TableLayout> tables = BuildTables();
  return tables;
}

const TableLayout& TableLayoutOf(std::string_view fileName) {
  // Linear and case-blind, so "system.dbf" finds System.DBF.
  for (const auto& t : AllTableLayouts())
    if (SameAsciiText(t.fileName, fileName)) return t;
  throw std::out_of_range("unknown table " + std::string(fileName));
}

const std::vector<ComponentDecl>& AllComponents() {
  // Building the components calls TableLayoutOf, so the first call here also builds the layouts.
  // If building throws std::logic_error, the static stays unset and the next call builds again.
  static const std::vector<ComponentDecl> components = BuildComponents();
  return components;
}

const ComponentDecl& ComponentOf(std::string_view owner, std::string_view name) {
  for (const auto& c : AllComponents())
    if (SameAsciiText(c.owner, owner) && SameAsciiText(c.name, name)) return c;
  throw std::out_of_range("unknown component " + std::string(owner) + "." + std::string(name));
}

}  // namespace app
