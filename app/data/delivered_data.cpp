/*
 * Supplies two fixed data sets: a name-day calendar and a list of towns. Twelve per-month arrays
 * of names are checked for their day counts at compile time; AddMonth turns each entry into a row
 * keyed "MM.DD", and BuildNameDays joins the months in order. DeliveredNameDays builds that vector
 * once, on its first call, and hands out a reference to it; DeliveredTowns returns a fixed vector
 * of code and town pairs the same way.
 */
#include "app/data/delivered_data.h"

#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace app {
namespace {

// The main names of each day, month by month, as in a common year; the 29th of February,
// which only a leap year has, carries no name of its own.
const char* const kJanuary[] = {
    "Fruzsina", "Ábel", "Genovéva, Benjámin", "Titusz, Leona", "Simon", "Boldizsár",
    "Attila, Ramóna", "Gyöngyvér", "Marcell", "Melánia", "Ágota", "Ernő", "Veronika", "Bódog",
    "Lóránt, Loránd", "Gusztáv", "Antal, Antónia", "Piroska", "Sára, Márió", "Fábián, Sebestyén",
    "Ágnes", "Vince, Artúr", "Zelma, Rajmund", "Timót", "Pál", "Vanda, Paula", "Angelika",
    "Károly, Karola", "Adél", "Martina, Gerda", "Marcella"};
// Holds 29 entries: the last is a marker text, not a name, so AddMonth gives it the code "02.29"
// and the calendar reaches 366 rows.
const char* const kFebruary[] = {
    "Ignác", "Karolina, Aida", "Balázs", "Ráhel, Csenge", "Ágota, Ingrid", "Dorottya, Dóra",
    "Tódor, Rómeó", "Aranka", "Abigél, Alex", "Elvira", "Bertold, Marietta", "Lívia, Lídia",
    "Ella, Linda", "Bálint, Valentin", "Kolos, Georgina", "Julianna, Lilla", "Donát",
    "Bernadett", "Zsuzsanna", "Aladár, Álmos", "Eleonóra", "Gerzson", "Alfréd", "Mátyás",
    "Géza", "Edina", "Ákos, Bátor", "Elemér", "(szökőnap)"};
// Entry index i becomes day i+1: "Albin" is coded "03.01" and the last of the 31 entries "03.31".
const char* const kMarch[] = {
    "Albin", "Lujza", "Kornélia", "Kázmér", "Adorján, Adrián", "Leonóra, Inez", "Tamás",
    "Zoltán", "Franciska, Fanni", "Ildikó", "Szilárd", "Gergely", "Krisztián, Ajtony", "Matild",
    "Kristóf", "Henrietta", "Gertrúd, Patrik", "Sándor, Ede", "József, Bánk", "Klaudia",
    "Benedek", "Beáta, Izolda", "Emőke", "Gábor, Karina", "Irén, Írisz", "Emánuel", "Hajnalka",
    "Gedeon, Johanna", "Auguszta", "Zalán", "Árpád"};
// April has 30 entries; dropping or adding one would shift every later name of the month by a day,
// which the static_assert below rejects at compile time.
const char* const kApril[] = {
    "Hugó", "Áron", "Buda, Richárd", "Izidor", "Vince", "Vilmos, Bíborka", "Herman", "Dénes",
    "Erhard", "Zsolt", "Leó, Szaniszló", "Gyula", "Ida", "Tibor", "Anasztázia, Tas", "Csongor",
    "Rudolf", "Andrea, Ilma", "Emma", "Tivadar", "Konrád", "Csilla, Noémi", "Béla", "György",
    "Márk", "Ervin", "Zita", "Valéria", "Péter", "Katalin, Kitti"};
// An entry may hold several names in one comma-separated string; it is still one day and one row.
const char* const kMay[] = {
    "Fülöp, Jakab", "Zsigmond", "Tímea, Irma", "Mónika, Flórián", "Györgyi", "Ivett, Frida",
    "Gizella", "Mihály", "Gergely", "Ármin, Pálma", "Ferenc", "Pongrác", "Szervác, Imola",
    "Bonifác", "Zsófia, Szonja", "Mózes, Botond", "Paszkál", "Erik, Alexandra", "Ivó, Milán",
    "Bernát, Felícia", "Konstantin", "Júlia, Rita", "Dezső", "Eszter, Eliza", "Orbán",
    "Fülöp, Evelin", "Hella", "Emil, Csanád", "Magdolna", "Janka, Zsanett",
    "Angéla, Petronella"};
// A name may recur on several days, as "Pál" does on the 26th, 29th and 30th; each occurrence is a
// separate row under its own day.
const char* const kJune[] = {
    "Tünde", "Kármen, Anita", "Klotild", "Bulcsú", "Fatime", "Norbert, Cintia", "Róbert",
    "Medárd", "Félix", "Margit, Gréta", "Barnabás", "Villő", "Antal, Anett", "Vazul",
    "Jolán, Vid", "Jusztin", "Laura, Alida", "Arnold, Levente", "Gyárfás", "Rafael",
    "Alajos, Leila", "Paulina", "Zoltán", "Iván", "Vilmos", "János, Pál", "László",
    "Levente, Irén", "Péter, Pál", "Pál"};
const char* const kJuly[] = {
    "Tihamér, Annamária", "Ottó", "Kornél, Soma", "Ulrik", "Emese, Sarolta", "Csaba",
    "Apollónia", "Ellák", "Lukrécia", "Amália", "Nóra, Lili", "Izabella, Dalma", "Jenő",
    "Örs, Stella", "Henrik, Roland", "Valter", "Endre, Elek", "Frigyes", "Emília", "Illés",
    "Dániel, Daniella", "Magdolna", "Lenke", "Kinga, Kincső", "Kristóf, Jakab", "Anna, Anikó",
    "Olga, Liliána", "Szabolcs", "Márta, Flóra", "Judit, Xénia", "Oszkár"};
const char* const kAugust[] = {
    "Boglárka", "Lehel", "Hermina", "Domonkos, Dominika", "Krisztina", "Berta, Bettina",
    "Ibolya", "László", "Emőd", "Lőrinc", "Zsuzsanna, Tiborc", "Klára", "Ipoly", "Marcell",
    "Mária", "Ábrahám", "Jácint", "Ilona", "Huba", "István", "Sámuel, Hajna",
    "Menyhért, Mirjam", "Bence", "Bertalan", "Lajos, Patrícia", "Izsó", "Gáspár", "Ágoston",
    "Beatrix, Erna", "Rózsa", "Erika, Bella"};
const char* const kSeptember[] = {
    "Egyed, Egon", "Rebeka, Dorina", "Hilda", "Rozália", "Viktor, Lőrinc", "Zakariás",
    "Regina", "Mária, Adrienn", "Ádám", "Nikolett, Hunor", "Teodóra", "Mária", "Kornél",
    "Szeréna, Roxána", "Enikő, Melitta", "Edit", "Zsófia", "Diána", "Vilhelmina", "Friderika",
    "Máté, Míra", "Móric", "Tekla", "Gellért, Mercédesz", "Eufrozina, Kende", "Jusztina",
    "Adalbert", "Vencel", "Mihály", "Jeromos"};
const char* const kOctober[] = {
    "Malvin", "Petra", "Helga", "Ferenc", "Aurél", "Brúnó, Renáta", "Amália", "Koppány",
    "Dénes", "Gedeon", "Brigitta", "Miksa", "Kálmán, Ede", "Helén", "Teréz", "Gál", "Hedvig",
    "Lukács", "Nándor", "Vendel", "Orsolya", "Előd", "Gyöngyi", "Salamon", "Blanka, Bianka",
    "Dömötör", "Szabina", "Simon, Szimonetta", "Nárcisz", "Alfonz", "Farkas"};
const char* const kNovember[] = {
    "Marianna", "Achilles", "Győző", "Károly", "Imre", "Lénárd", "Rezső", "Zsombor", "Tivadar",
    "Réka", "Márton", "Jónás, Renátó", "Szilvia", "Aliz", "Albert, Lipót", "Ödön",
    "Hortenzia, Gergő", "Jenő", "Erzsébet", "Jolán", "Olivér", "Cecília",
    "Kelemen, Klementina", "Emma", "Katalin", "Virág", "Virgil", "Stefánia", "Taksony",
    "András, Andor"};
// The last month; its final entry becomes "12.31", the 366th row of the calendar.
const char* const kDecember[] = {
    "Elza", "Melinda, Vivien", "Ferenc, Olívia", "Borbála, Barbara", "Vilma", "Miklós",
    "Ambrus", "Mária", "Natália", "Judit", "Árpád", "Gabriella", "Luca, Otília", "Szilárda",
    "Valér", "Etelka, Aletta", "Lázár, Olimpia", "Auguszta", "Viola", "Teofil", "Tamás",
    "Zénó", "Viktória", "Ádám, Éva", "Eugénia", "István", "János", "Kamilla", "Tamás, Tamara",
    "Dávid", "Szilveszter"};

// Checks each array's length against its month's days, February counted with the leap day, so a
// lost or extra name fails the build instead of shifting codes.
static_assert(std::size(kJanuary) == 31 && std::size(kFebruary) == 29 && std::size(kMarch) == 31 &&
              std::size(kApril) == 30 && std::size(kMay) == 31 && std::size(kJune) == 30 &&
              std::size(kJuly) == 31 && std::size(kAugust) == 31 && std::size(kSeptember) == 30 &&
              std::size(kOctober) == 31 && std::size(kNovember) == 30 && std::size(kDecember) == 31);

// N is deduced from the array reference, so no array carries a separate length; each entry yields
// one row, appended in order after the rows already there.
template <size_t N>
void AddMonth(std::vector<NameDayRow>& rows, int month, const char* const (&names)[N]) {
  for (size_t day = 0; day < N; ++day) {
    char kod[8];
    // %02d and %02zu (z for size_t) pad month and day to two digits: month 2 with index 28 gives
    // "02.29". The five characters and the NUL fit the eight-byte buffer.
    std::snprintf(kod, sizeof kod, "%02d.%02zu", month, day + 1);
    rows.push_back({kod, names[day]});
  }
}

// Months are appended January to December, so rows come out in calendar order and row k, counted
// from 0, is the (k+1)-th day of a leap year.
std::vector<NameDayRow> BuildNameDays() {
  std::vector<NameDayRow> rows;
  AddMonth(rows, 1, kJanuary);
  AddMonth(rows, 2, kFebruary);
  AddMonth(rows, 3, kMarch);
  AddMonth(rows, 4, kApril);
  AddMonth(rows, 5, kMay);
  AddMonth(rows, 6, kJune);
  AddMonth(rows, 7, kJuly);
  AddMonth(rows, 8, kAugust);
  AddMonth(rows, 9, kSeptember);
  AddMonth(rows, 10, kOctober);
  AddMonth(rows, 11, kNovember);
  AddMonth(rows, 12, kDecember);
  // The static_assert sees the arrays but not this list of calls; a month left out or added twice
  // is caught here at run time. The sum is 31+29+31+30+31+30+31+31+30+31+30+31 = 366.
  if (rows.size() != 366) throw std::logic_error("the name-day calendar must have 366 days");
  return rows;
}

}  // namespace

// The function-local static is built on the first call only and shared afterwards; C++ makes that
// initialization thread-safe, and if BuildNameDays throws, the next call tries again. The
// reference stays valid for the rest of the run.
const std::vector<NameDayRow>& DeliveredNameDays() {
  static const std::vector<NameDayRow> rows = BuildNameDays();
  return rows;
}

// Each row pairs a four-digit code with a town name; the vector is built once, on the first call,
// and returned by reference in the order written.
const std::vector<TownRow>& DeliveredTowns() {
  static const std::vector<TownRow> rows = {
      {"1052", "Budapest"},         {"4024", "Debrecen"},          {"6720", "Szeged"},
      {"3525", "Miskolc"},          {"7621", "Pécs"},              {"9021", "Győr"},
      {"4400", "Nyíregyháza"},      {"6000", "Kecskemét"},         {"8000", "Székesfehérvár"},
      {"9700", "Szombathely"},      {"5000", "Szolnok"},           {"2800", "Tatabánya"},
      {"7400", "Kaposvár"},         {"5600", "Békéscsaba"},        {"8200", "Veszprém"},
      {"8900", "Zalaegerszeg"},     {"3300", "Eger"},              {"3100", "Salgótarján"},
      {"7100", "Szekszárd"},        {"2030", "Érd"},               {"2400", "Dunaújváros"},
      {"6800", "Hódmezővásárhely"}, {"8800", "Nagykanizsa"},       {"9400", "Sopron"},
      {"2120", "Dunakeszi"},        {"2700", "Cegléd"},            {"6500", "Baja"},
      {"2600", "Vác"},              {"2100", "Gödöllő"},           {"2310", "Szigetszentmiklós"},
      {"3600", "Ózd"},              {"9200", "Mosonmagyaróvár"},   {"4220", "Hajdúböszörmény"},
      {"5100", "Jászberény"},       {"2500", "Esztergom"},         {"6100", "Kiskunfélegyháza"},
      {"2750", "Nagykőrös"},        {"3200", "Gyöngyös"},          {"8500", "Pápa"},
      {"6600", "Szentes"},          {"2040", "Budaörs"},           {"5700", "Gyula"},
      {"5900", "Orosháza"},         {"3700", "Kazincbarcika"},     {"8400", "Ajka"},
      {"3000", "Hatvan"},           {"8360", "Keszthely"},         {"8600", "Siófok"},
      {"6900", "Makó"},             {"2890", "Tata"},              {"2900", "Komárom"},
      {"7030", "Paks"},             {"7700", "Mohács"},            {"2660", "Balassagyarmat"},
      {"2000", "Szentendre"},       {"4200", "Hajdúszoboszló"},    {"3580", "Tiszaújváros"},
      {"5300", "Karcag"},           {"6400", "Kiskunhalas"},       {"7200", "Dombóvár"},
      {"8100", "Várpalota"},
  };
  return rows;
}

}  // namespace app
