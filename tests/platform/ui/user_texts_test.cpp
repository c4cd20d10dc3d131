// The Hungarian forms of the English texts raised below the forms, and the check that
// keeps every message shown by a test Hungarian.
#include "platform/ui/user_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialogs.h"
#include "tests/support/message_check.h"

namespace {

using platform::UserText;

TEST(UserTextsTest, EnglishTextsGetTheirHungarianFormWithTheirValues) {
  // A damaged index: the way out names the file to move away, and the backup as the README tells it.
  const std::string aMdxAdvice =
      "Zárja be az ablakot vagy a programot, és nyissa meg újra; ha a program felajánlja, hogy a tábla adataiból "
      "újraépíti az indexet, feleljen „Igen”-nel. Ha nem ajánlja fel, zárja be a programot, és helyezze át vagy törölje a(z) „a.mdx” "
      "fájlt a program mappájából: a program a tábla következő megnyitásakor újra elkészíti. Vagy töltse vissza "
      "a legutóbbi adatmentést (a README „Mentés” részében leírt módon). " +
      std::string(platform::RestoreReplacesAllText);
  const struct {
    std::string english, hungarian;
  } cases[] = {
      {"'abc' is not a valid floating point value", "„abc” nem szám."},
      {"'2026.13.45' is not a valid date", "„2026.13.45” nem érvényes dátum."},
      {"'2026.13.45 10:00' is not a valid date and time", "„2026.13.45 10:00” nem érvényes dátum és időpont."},
      {"'nyolc' is not a valid integer value", "„nyolc” nem egész szám."},
      {"'it's' is not a valid integer value", "„it's” nem egész szám."},  // a quote inside the value
      // A failure the user can mend ends in how.
      {"No default printer is set up",
       "Nincs beállítva alapértelmezett nyomtató. Állítson be egyet a rendszer nyomtatóbeállításaiban (az asztali "
       "környezet Beállítások → Nyomtatók ablakában), majd próbálja újra."},
      {"The printer \"kvpdf\" did not answer",
       "A(z) „kvpdf” nyomtató nem válaszolt. Ellenőrizze, hogy a nyomtató be van-e kapcsolva, csatlakozik-e, és van-e "
       "benne papír, majd próbálja újra."},
      {"Key violation. (Key already present in file).\r\nIndex: KOD\r\nRecord=12 Key='00007'.",
       "Kulcsütközés: ez a kulcs már szerepel a fájlban.\r\nIndex: KOD\r\nRekord: 12, kulcs: „00007”."},
      {"tugyfelek: Operation cannot be performed on an inactive dataset",
       "tugyfelek: a tábla nincs megnyitva, a művelet nem végezhető el."},
      {"Record -3 no longer exists.", "A(z) -3. rekord már nem létezik."},
      {"The disk is full, so the index file \"/d/mktet.mdx\" cannot be rebuilt; nothing has been lost. Free some "
       "space and open the table again.",
       "Megtelt a lemez, ezért a(z) „mktet.mdx” indexfájl nem építhető újra; semmi nem veszett el. Szabadítson "
       "fel helyet, és nyissa meg újra a táblát."},
      {"The disk is full, so the index file \"/d/mktet.mdx\" was not rebuilt; it is as it was, and nothing has been "
       "lost.",
       "Megtelt a lemez, ezért a(z) „mktet.mdx” indexfájl nem épült újra; változatlan maradt, semmi nem veszett el."},
      {"The table \"/d/mktet.dbf\" has been emptied, but the disk is full, so its index file \"/d/mktet.mdx\" cannot "
       "be rebuilt now; it is rebuilt when the table is opened again once there is room.",
       "A(z) „mktet.dbf” tábla kiürült, de megtelt a lemez, ezért a(z) „mktet.mdx” indexfájl most nem építhető újra. "
       "Szabadítson fel helyet, és nyissa meg újra a táblát: az index akkor újraépül."},
      // A nested system text is put into Hungarian too; an unknown one stays as it is.
      {"Cannot open \"/d/ugyfelek.dbf\": Permission denied.",
       "A(z) „/d/ugyfelek.dbf” fájl nem nyitható meg: nincs hozzá jogosultság."},
      // A damaged index: the advice first, the detail last, the file by its name.
      {"Invalid index file \"/d/a.mdx\": page 9 lies beyond the end of the file.",
       "A(z) „a.mdx” indexfájl sérült. " + aMdxAdvice + "\nRészletek: a(z) 9. lap a fájl végén túl van."},
      {"Invalid index file \"/d/a.mdx\": valami más.",
       "A(z) „a.mdx” indexfájl sérült. " + aMdxAdvice + "\nRészletek: valami más."},
      {"Report template \"/d/szamla.lrf\", line 3: 'x' is not a valid integer value",
       "A(z) „/d/szamla.lrf” nyomtatási minta 3. sora hibás: „x” nem egész szám.\nMásolja a program saját "
       "„szamla.lrf” fájljának ép példányát (a program fájljai között, a templates mappában találja) ebbe a mappába: "
       "„/d” (innen olvassa a program a nyomtatási mintákat), majd próbálja újra."},
      // A field read or written as a kind it does not hold names the kind in Hungarian.
      {"Cannot access field 'ELADAR' as type Float", "A(z) „ELADAR” mező nem olvasható ebben a formában (valós szám)."},
      {"Cannot access field 'NEV' as type Integer", "A(z) „NEV” mező nem olvasható ebben a formában (egész szám)."},
      {"Cannot access field 'N' as type LargeInt", "A(z) „N” mező nem olvasható ebben a formában (nagy egész szám)."},
      {"Cannot access field 'KOD' as type String", "A(z) „KOD” mező nem olvasható ebben a formában (szöveg)."},
      {"Cannot access field 'L' as type Boolean", "A(z) „L” mező nem olvasható ebben a formában (logikai érték)."},
      {"Cannot access field 'D' as type DateTime", "A(z) „D” mező nem olvasható ebben a formában (dátum és időpont)."},
      {"Cannot access field 'V' as type Variant", "A(z) „V” mező nem olvasható ebben a formában (általános érték)."},
      // The printer's own refusal follows what to do, quoted as it came.
      {"The printer \"kvpdf\" did not take the job: lp: Destination \"kvpdf\" is not accepting jobs.",
       "A(z) „kvpdf” nyomtató nem fogadta el a nyomtatást. Ellenőrizze a nyomtatót, és próbálja újra.\n"
       "A nyomtató válasza: „lp: Destination \"kvpdf\" is not accepting jobs.”"},
      {"Unknown error 4242", "ismeretlen rendszerhiba (4242)"},
      // Not in the table: unchanged (a Hungarian text, a number that is no number).
      {"A rekord nem található.", "A rekord nem található."},
      {"Record abc no longer exists.", "Record abc no longer exists."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UserText(c.english), c.hungarian) << c.english;
}

// The engine's damaged-file errors, as it raises them (file names, page, block and record
// numbers, tag and field names), with the reason inside put into Hungarian as well.
TEST(UserTextsTest, DamagedFileErrorsAreHungarianWithTheirReasons) {
  const std::string dbt = "Invalid memo file \"/d/CUST.DBT\": ";
  const std::string mdx = "Invalid index file \"/d/CUST.MDX\": ";
  const std::string dbtHu =
      "A(z) „CUST.DBT” memófájl sérült. Zárja be a programot, és töltse vissza a legutóbbi "
      "adatmentést (a README „Mentés” részében leírt módon). " KV_RESTORE_REPLACES_ALL "\nRészletek: ";
  auto adviceFor = [](const std::string& file) {
    return "Zárja be az ablakot vagy a programot, és nyissa meg újra; ha a program felajánlja, hogy a tábla adataiból "
           "újraépíti az indexet, feleljen „Igen”-nel. Ha nem ajánlja fel, zárja be a programot, és helyezze át vagy törölje a(z) „" +
           file +
           "” fájlt a program mappájából: a program a tábla következő megnyitásakor újra elkészíti. Vagy töltse "
           "vissza a legutóbbi adatmentést (a README „Mentés” részében leírt módon). " +
           std::string(platform::RestoreReplacesAllText);
  };
  const std::string advice = adviceFor("CUST.MDX");
  const std::string dbf = "Invalid DBF file \"/d/ugyfelek.dbf\": ";
  const std::string dbfHu =
      "A(z) „ugyfelek.dbf” tábla sérült vagy nem dBase tábla. Zárja be a programot, és töltse vissza a legutóbbi "
      "adatmentést (a README „Mentés” részében leírt módon). " KV_RESTORE_REPLACES_ALL "\nRészletek: ";
  const std::string mdxHu = "A(z) „CUST.MDX” indexfájl sérült. " + advice + "\nRészletek: ";
  const struct {
    std::string english, hungarian;
  } cases[] = {
      // memo files
      {dbt + "the block length 65535 is impossible.", dbtHu + "a blokkhossz (65535) lehetetlen."},
      {dbt + "the header counts 308 blocks, but the file ends in block 8.",
       dbtHu + "a fejléc szerint 308 blokkból áll, de a fájl a(z) 8. blokknál véget ér."},
      {dbt + "the memo pointer \"4294967297\" of field MEGJ lies beyond the format's range.",
       dbtHu + "a(z) „MEGJ” mező memómutatója („4294967297”) túllépi a formátum határát."},
      {dbt + "the memo pointer \"12x4\" of field MEGJ is not a number.",
       dbtHu + "a(z) „MEGJ” mező memómutatója („12x4”) nem szám."},
      {dbt + "the memo pointer 4294967297 of field MEGJ lies beyond the format's range.",
       dbtHu + "a(z) „MEGJ” mező memómutatója (4294967297) túllépi a formátum határát."},
      {dbt + "the memo pointer 3 points into the header.", dbtHu + "a(z) 3 memómutató a fejlécbe mutat."},
      {dbt + "the memo pointer 99999 lies beyond the end of the file.",
       dbtHu + "a(z) 99999 memómutató a fájl végén túlra mutat."},
      {dbt + "the memo pointer 2147483648 lies beyond the format's range.",
       dbtHu + "a(z) 2147483648 memómutató túllépi a formátum határát."},
      {dbt + "the block 12 cannot be read.", dbtHu + "a(z) 12. blokk nem olvasható."},
      {dbt + "the value in block 12 claims more bytes than the file holds.",
       dbtHu + "a(z) 12. blokk értéke hosszabb, mint amennyi a fájlban van."},
      {dbt + "the value in block 40 reaches beyond the end of the file.",
       dbtHu + "a(z) 40. blokk értéke túlnyúlik a fájl végén."},
      // table headers
      {dbf + "the file is shorter than its header.", dbfHu + "a fájl rövidebb a fejlécénél."},
      {dbf + "the version byte 1 is unknown.", dbfHu + "a verzióbájt (1) ismeretlen."},
      {dbf + "record 7 is cut short.", dbfHu + "a(z) 7. rekord csonka."},
      {dbf + "the header length 20 is impossible.", dbfHu + "a fejléc hossza (20) lehetetlen."},
      {dbf + "the record length 0 is impossible.", dbfHu + "a rekordhossz (0) lehetetlen."},
      {dbf + "the bytes after record 20 are no records.", dbfHu + "a(z) 20. rekord utáni bájtok nem rekordok."},
      {dbf + "field 5 has no name.", dbfHu + "a(z) 5. mezőnek nincs neve."},
      {dbf + "the type of field KOD is unknown.", dbfHu + "a(z) „KOD” mező típusa ismeretlen."},
      {dbf + "field MEGJ does not fit in the record.", dbfHu + "a(z) „MEGJ” mező nem fér el a rekordban."},
      {dbf + "the header holds more than 4095 fields.", dbfHu + "a fejléc 4095-nél több mezőt sorol fel."},
      {dbf + "the record length 52 does not fit its fields.", dbfHu + "a rekordhossz (52) nem illik a mezőkhöz."},
      {dbf + "the field list has no end mark.", dbfHu + "a mezőlista végjele hiányzik."},
      {dbf + "the header length 193 does not fit its field list.",
       dbfHu + "a fejléc hossza (193) nem illik a mezőlistához."},
      {dbf + "a field property lies outside the header.", dbfHu + "egy mezőtulajdonság a fejlécen kívül esik."},
      {dbf + "a property value of field KOD lies outside the header or does not fit the field.",
       dbfHu + "a(z) „KOD” mező egyik tulajdonságértéke a fejlécen kívül esik, vagy nem fér el a mezőben."},
      // index files: the file and its tags
      {mdx + "the file is empty: its tags are lost.", mdxHu + "a fájl üres, az indexei elvesztek."},
      {"Index file \"/d/CUST.MDX\" cannot be kept current: the file is cut short: its tags are lost; the table is "
       "read-only.",
       "A(z) „CUST.MDX” indexfájl sérült, ezért a tábla csak olvasható. " + advice +
           "\nRészletek: a fájl csonka, az indexei elvesztek."},
      {"Index file \"/d/CUST.MDX\" cannot be kept current: the file is cut short: pages of its tags are lost; the "
       "table is read-only.",
       "A(z) „CUST.MDX” indexfájl sérült, ezért a tábla csak olvasható. " + advice +
           "\nRészletek: a fájl csonka, az indexei lapjainak egy része elveszett."},
      {mdx + "a tag has a key of length 0.", mdxHu + "egy index kulcsa 0 hosszú."},
      {mdx + "a change to it was interrupted, and it is rebuilt only when the table is opened for writing.",
       mdxHu + "egy módosítása félbeszakadt, és csak a tábla írható megnyitásakor épül újra."},
      {mdx + "tag KOD: the keys-per-page value 999 is impossible.",
       mdxHu + "a(z) „KOD” index: a laponkénti kulcsok száma (999) lehetetlen."},
      {mdx + "tag NEV: the key length 300 is impossible.",
       mdxHu + "a(z) „NEV” index: a kulcs hossza (300) lehetetlen."},
      {mdx + "the entry length 2 is impossible.", mdxHu + "a bejegyzések hossza (2) lehetetlen."},
      {mdx + "tag header page 3 lies outside the file.", mdxHu + "a(z) 3. indexfejléc-lap a fájlon kívül esik."},
      {mdx + "the tag table holds 99 tags, more than it has room for.",
       mdxHu + "az indexek táblája 99 indexet tart, többet, mint amennyi elfér benne."},
      {mdx + "the next free page lies far beyond the end of the file.",
       mdxHu + "a következő szabad lap messze a fájl végén túl van."},
      // index files: the pages of a tree
      {mdx + "page 2 lies in the file header.", mdxHu + "a(z) 2. lap a fájl fejlécébe esik."},
      {mdx + "page 8 is a tag header.", mdxHu + "a(z) 8. lap egy index fejléclapja."},
      {mdx + "page 912 lies beyond the end of the file.", mdxHu + "a(z) 912. lap a fájl végén túl van."},
      {mdx + "page 20 cannot be read whole.", mdxHu + "a(z) 20. lap nem olvasható be egészen."},
      {mdx + "page 20 holds an impossible entry count.", mdxHu + "a(z) 20. lap bejegyzéseinek száma lehetetlen."},
      {mdx + "page 20 holds a leaf entry with record number 0.",
       mdxHu + "a(z) 20. lap egyik levélbejegyzésének rekordszáma 0."},
      {"Invalid index file \"/d/KODX.NDX\": page 4 holds a leaf entry with a child page.",
       "A(z) „KODX.NDX” indexfájl sérült. " + adviceFor("KODX.NDX") +
           "\nRészletek: a(z) 4. lap egyik levélbejegyzése alsóbb lapra mutat."},
      {mdx + "page 20 has no child pointer although it lies above the leaves.",
       mdxHu + "a(z) 20. lap a levelek fölött van, mégsem mutat alsóbb lapra."},
      {mdx + "page 20 lies below the leaves.", mdxHu + "a(z) 20. lap a levelek alatt van."},
      {mdx + "page 20 is a leaf with a child pointer.", mdxHu + "a(z) 20. lap levél, mégis alsóbb lapra mutat."},
      {mdx + "page 20 has no room for the pointer after its last entry.",
       mdxHu + "a(z) 20. lap utolsó bejegyzése után nem fér el a mutató."},
      {mdx + "the tree is deeper than any index can be.", mdxHu + "a kulcsfa mélyebb, mint amilyen egy index lehet."},
      {mdx + "a page points to itself.", mdxHu + "egy lap önmagára mutat."},
      {mdx + "no room for an entry in page 20.", mdxHu + "a(z) 20. lapon nincs hely a bejegyzésnek."},
      // A reason the catalogue does not know stays as it is in its Hungarian frame.
      {mdx + "page 20 is something new.", mdxHu + "a(z) 20. lap is something new."},
  };
  for (const auto& c : cases) EXPECT_EQ(UserText(c.english), c.hungarian) << c.english;
}

// Texts that name no file ("Invalid DBF file.", "Record locked.", a missing field, a failed
// write): the engine's error carries its file, and the message names it by its name alone
// (every table lies in the program's folder). Without a file (another raiser) the general
// form stays; a text that names its file already is shown as always.
// A refused rewrite journal says in Hungarian which name it refused and why; a read-only
// open says what the waiting swap needs.
TEST(UserTextsTest, RefusedRewriteJournalsAreHungarianWithTheirReasons) {
  const std::string rwj = "The rewrite journal \"/d/tabla.dbf.rwj\" was not carried out and is left in place: ";
  const std::string rwjHu = "A program nem hajtotta végre a(z) „/d/tabla.dbf.rwj” átírási naplót, és a helyén hagyta: ";
  const std::string help = ". Kérje a rendszergazda segítségét.";
  const struct {
    std::string english, hungarian;
  } cases[] = {
      {rwj + "\"/home/u/.bashrc\" lies outside the table's folder.",
       rwjHu + "„/home/u/.bashrc” a tábla mappáján kívül van" + help},
      {rwj + "\"masik.dbf\" is not a file of this table.", rwjHu + "„masik.dbf” nem ennek a táblának a fájlja" + help},
      {rwj + "\"tabla_1.dbf\" is a link or a folder, not a plain file.",
       rwjHu + "„tabla_1.dbf” hivatkozás vagy mappa, nem közönséges fájl" + help},
      {rwj + "its line 2 is damaged.", rwjHu + "a(z) 2. sora sérült" + help},
      {rwj + "\"tabla_2.dbf\" exists already.", rwjHu + "„tabla_2.dbf” már létezik" + help},
      // Held by another workstation: the table by its name, and what to do.
      {"The table \"/d/ugyfelek.dbf\" cannot be opened for writing: its rewrite journal \"/d/ugyfelek.dbf.rwj\" is "
       "held by another program.",
       "A(z) „ugyfelek.dbf” tábla most nem nyitható meg: egy másik munkahely éppen befejezi a tábla egy félbemaradt "
       "átírását. Várjon egy kicsit, és próbálja újra. Ha újra ezt látja, zárja be a programot a többi munkahelyen "
       "is, majd próbálja újra.\nRészletek: a(z) „/d/ugyfelek.dbf.rwj” átírási naplót egy másik program zárolja."},
      {"An interrupted rewrite of \"/d/tabla.dbf\" waits for an open that may write; a read-only open changes nothing.",
       "A(z) „/d/tabla.dbf” tábla egy félbeszakadt átírása befejezésre vár: ehhez írásra kell megnyitni a táblát, csak "
       "olvasásra megnyitva a program nem változtat rajta."},
      {"The table \"/d/tabla.dbf\" cannot be rewritten: \"/e/kod.ndx\" lies outside the table's folder.",
       "A(z) „/d/tabla.dbf” tábla nem írható át: „/e/kod.ndx” a tábla mappáján kívül van."},
      {"The table \"/d/tabla.dbf\" cannot be rewritten: \"tabla.dbf\" is a link or a folder, not a plain file.",
       "A(z) „/d/tabla.dbf” tábla nem írható át: „tabla.dbf” hivatkozás vagy mappa, nem közönséges fájl."},
  };
  for (const auto& c : cases) EXPECT_EQ(UserText(c.english), c.hungarian) << c.english;
}

TEST(UserTextsTest, ErrorsCarryingTheirFileNameIt) {
  using platform::EDatabaseError;
  // What to do ends each failure the user can mend.
  // The restore, with what else it replaces.
  const std::string restore =
      "Zárja be a programot, és töltse vissza a legutóbbi adatmentést (a README „Mentés” részében leírt módon). "
      "A visszatöltés a mentés minden tábláját lecseréli: ami a mentés óta bármelyik táblába került (például az "
      "azóta kiállított számlák), azt a mentes mappába teszi félre, és újra fel kell vinni.";
  const std::string freeSpace = "Szabadítson fel helyet a lemezen, majd próbálja újra.";
  const struct {
    std::string english, file, hungarian;
  } cases[] = {
      {"Invalid DBF file.", "/d/CUST.DBF", "A(z) „CUST.DBF” tábla sérült vagy nem dBase tábla. " + restore},
      {"Invalid DBF file.", "", "Hibás DBF fájl. " + restore},
      {"Record locked.", "/d/ugyfelek.dbf",
       "A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később.\nTábla: ugyfelek.dbf"},
      {"Record locked.", "", "A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később."},
      {"Field 'IRSZAM' not found", "/d/ugyfelek.dbf", "A(z) „ugyfelek.dbf” táblában nincs „IRSZAM” nevű mező."},
      {"Field 'IRSZAM' not found", "", "Nincs „IRSZAM” nevű mező."},
      {"Error while writing occurred. (Disk full?)", "/d/mktet.dbf",
       "Írási hiba történt a(z) „mktet.dbf” fájlba. (Megtelt a lemez?) " + freeSpace},
      {"Error while writing occurred; indexes probably corrupted. (Disk full?)", "/d/mktet.mdx",
       "Írási hiba történt a(z) „mktet.mdx” fájlba, az indexek valószínűleg megsérültek. (Megtelt a lemez?) "
       "Szabadítson fel helyet a lemezen, majd zárja be és nyissa meg újra az ablakot."},
      {"Error while writing occurred. (Disk full?)", "", "Írási hiba történt. (Megtelt a lemez?) " + freeSpace},
      {"Cannot open \"/d/a.dbf\": Permission denied.", "/d/a.dbf",
       "A(z) „/d/a.dbf” fájl nem nyitható meg: nincs hozzá jogosultság."},
      // Another workstation holds the table: its name is enough.
      {"Cannot open \"/d/mszkifej.dbf\" exclusively: the file is in use.", "",
       "A(z) „mszkifej.dbf” fájl nem nyitható meg kizárólagosan: használatban van."},
      {"Cannot open \"/d/mszkifej.dbf\": the file is in exclusive use by another user.", "",
       "A(z) „mszkifej.dbf” fájl nem nyitható meg: egy másik munkahely kizárólagosan használja."},
      {"\"/d/ugyfelek.dbf\" is open read-only; it cannot be changed.", "/d/ugyfelek.dbf",
       "A(z) „ugyfelek.dbf” fájl csak olvasásra van megnyitva, nem módosítható."},
  };
  for (const auto& c : cases) EXPECT_EQ(UserText(EDatabaseError(c.english, c.file)), c.hungarian) << c.english;
}

// A record being edited at another workstation is an everyday event: the error display says
// it plainly, without the failure's headline. Failures keep the headline.
TEST(UserTextsTest, ARecordEditedElsewhereIsAPlainMessage) {
  using platform::EDatabaseError;
  platform::TScriptedDialogs dialogs;
  platform::TDialogServiceOverride use(dialogs);
  platform::HandleException(EDatabaseError("Record locked.", "/d/mktet.dbf"));
  platform::HandleException(EDatabaseError("Invalid DBF file.", "/d/mktet.dbf"));
  ASSERT_EQ(dialogs.Records().size(), 2u);
  EXPECT_EQ(dialogs.Records()[0].Kind, "message");
  EXPECT_EQ(dialogs.Records()[0].Text,
            "A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később.\nTábla: mktet.dbf");
  EXPECT_EQ(dialogs.Records()[1].Kind, "error");
  EXPECT_EQ(
      dialogs.Records()[1].Text,
      "Hiba történt, a művelet nem fejeződött be.\nA(z) „mktet.dbf” tábla sérült vagy nem dBase tábla. Zárja "
      "be a programot, és töltse vissza a legutóbbi adatmentést (a README „Mentés” részében leírt módon). " KV_RESTORE_REPLACES_ALL);
}

// The program's own handler sees an error first: what it takes is not shown again; what it
// declines, and an error raised while it runs (its own question box, say), is shown as usual.
TEST(ErrorDisplayTest, TheErrorHandlerIsAskedFirstAndNeverWithinItself) {
  using platform::EDatabaseError;
  platform::TScriptedDialogs dialogs;
  platform::TDialogServiceOverride use(dialogs);
  std::vector<std::string> offered;
  platform::SetErrorHandler([&](const std::exception& error) {
    offered.push_back(error.what());
    if (std::string(error.what()) == "Record locked.") return true;
    if (std::string(error.what()) == "Invalid DBF file.") platform::HandleException(EDatabaseError("Record locked."));
    return false;
  });
  platform::HandleException(EDatabaseError("Record locked."));
  platform::HandleException(EDatabaseError("Invalid DBF file."));
  platform::SetErrorHandler(nullptr);
  platform::HandleException(EDatabaseError("Record locked."));
  EXPECT_EQ(offered, (std::vector<std::string>{"Record locked.", "Invalid DBF file."}));
  ASSERT_EQ(dialogs.Records().size(), 3u);
  // Raised within the handler: shown, not offered again; then the one it declined.
  EXPECT_EQ(dialogs.Records()[0].Kind, "message");
  EXPECT_EQ(dialogs.Records()[1].Kind, "error");
  EXPECT_NE(dialogs.Records()[1].Text.find("Hibás DBF fájl."), std::string::npos) << dialogs.Records()[1].Text;
  EXPECT_EQ(dialogs.Records()[2].Kind, "message");
}

// What the conversions of the platform raise reaches the user in Hungarian.
TEST(UserTextsTest, RaisedConversionErrorsAreKnown) {
  auto raised = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const std::exception& error) {
      return UserText(error);
    }
    return "nothing raised";
  };
  platform::TFormatSettings hu;
  hu.DecimalSeparator = ",";
  hu.ShortDateFormat = "yyyy.mm.dd";
  hu.DateSeparator = ".";
  // A point is a decimal separator too; a second separator is refused.
  EXPECT_EQ(raised([&] { platform::StrToFloat("1,5.2", hu); }), "„1,5.2” nem szám.");
  EXPECT_EQ(raised([&] { platform::StrToDate("2026.02.30", hu); }), "„2026.02.30” nem érvényes dátum.");
  EXPECT_EQ(raised([] { platform::StrToInt("12a"); }), "„12a” nem egész szám.");
  EXPECT_EQ(raised([] { platform::EncodeDate(2026, 13, 1); }), "Nincs ilyen dátum.");
  EXPECT_EQ(raised([] { platform::StringToColor("zöld"); }),
            "„zöld” nem szín. Színnév (például clRed), „$” után hexadecimális szám vagy egész szám adható meg.");
}

// The check over the recorded messages: English sentences are caught, Hungarian texts with
// engine names, quoted values and words English shares ("a", "is", "be") are not.
TEST(UserTextsTest, TheEnglishCheckCatchesSentencesNotHungarianOrNames) {
  for (const char* english : {"Record locked.", "No default printer is set up", "Dataset not in edit or insert mode",
                              "'abc' is not a valid floating point value", "Select Color", "Cannot open the file"})
    EXPECT_FALSE(kv_test::EnglishWords(english).empty()) << english;
  for (const char* hungarian :
       {"Hiba történt, a művelet nem fejeződött be.", "A programrész fejlesztés alatt.", "Index: KOD",
        "Kulcsütközés: „Record not found in the file”", "A táblázat is be van zárva.", "OK", "Nyomtatás: leporellóra.",
        "Vonalkód keresés: bekapcsolva.", "table1: tugyfelek", "Az adatmentés befejeződött.", ""})
    EXPECT_TRUE(kv_test::EnglishWords(hungarian).empty()) << hungarian;
  // Every Hungarian form of the table passes; its longer English texts are caught.
  for (const auto& [english, hungarian] : platform::UserTextTable()) {
    EXPECT_TRUE(kv_test::EnglishWords(hungarian).empty()) << hungarian;
    EXPECT_TRUE(platform::HasUserText(english) || english.find('%') != std::string::npos) << english;
    size_t words = 1;
    for (char c : english) words += c == ' ';
    if (words >= 4) {
      EXPECT_FALSE(kv_test::EnglishWords(english).empty()) << english;
    }
  }
}

// ---- the engine's texts, read from its sources ----

// A token of C++ source: a word (name or number), a string literal (adjacent literals
// joined, escapes read) or a punctuator.
struct TToken {
  enum TKind { Word, Literal, Punct } Kind;
  std::string Text;
};

// The tokens of a source file, without comments and preprocessor lines.
std::vector<TToken> Tokens(const std::string& code) {
  std::vector<TToken> out;
  size_t i = 0;
  bool lineStart = true;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < code.size()) {
    const char c = code[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {  // to the end of the line, continuations included
      while (i < code.size() && code[i] != '\n') i += code[i] == '\\' ? 2 : 1;
      continue;
    }
    lineStart = false;
    if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
      if (i == std::string::npos) i = code.size();
      continue;
    }
    if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      i = i == std::string::npos ? code.size() : i + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string text;
      for (++i; i < code.size() && code[i] != c; ++i) {
        if (code[i] != '\\' || i + 1 == code.size()) {
          text += code[i];
          continue;
        }
        const char e = code[++i];
        text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      ++i;
      if (c == '\'') out.push_back({TToken::Punct, "'" + text + "'"});
      else if (!out.empty() && out.back().Kind == TToken::Literal) out.back().Text += text;
      else out.push_back({TToken::Literal, text});
      continue;
    }
    if (isWord(c)) {
      const size_t begin = i;
      while (i < code.size() && isWord(code[i])) ++i;
      out.push_back({TToken::Word, code.substr(begin, i - begin)});
      continue;
    }
    std::string punct(1, c);
    for (const char* two : {"::", "->", "==", "!=", "<=", ">=", "&&", "||", "<<", "+=", "-="})
      if (code.compare(i, 2, two) == 0) punct = two;
    i += punct.size();
    out.push_back({TToken::Punct, punct});
  }
  return out;
}

// Literals of the scanned libraries that are no English text for a user: Hungarian ones
// written without accents, a font, a file filter, a date format, a style sheet.
const std::set<std::string>& NotEnglishTexts() {
  static const std::set<std::string> texts = {"Egyiket sem",
                                              "ismeretlen hiba",
                                              "Teljes oldal",
                                              "DejaVu Sans",
                                              "PDF (*.pdf)",
                                              "dddd, mmmm d, yyyy",
                                              "QHeaderView::section { background-color: %1; }"};
  return texts;
}

// A literal written as English words: a space and three small letters in a row, no letter
// beyond ASCII (those are Hungarian texts).
bool IsEnglish(const TToken& token) {
  if (token.Kind != TToken::Literal || token.Text.find(' ') == std::string::npos) return false;
  for (char c : token.Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (NotEnglishTexts().count(token.Text)) return false;
  int run = 0;
  for (char c : token.Text) {
    run = std::islower(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// A text the engine raises (or a reason it puts into one) as the user would get it: its
// literal parts, and sample values for the parts computed at run time.
struct TEngineText {
  std::string Where;                   // file, and the constant's name for a constant
  std::string Sample;                  // the whole text with sample values
  std::vector<std::string> Fragments;  // its English literal parts
};

// A std::string local given an English text: a part of the texts that use it.
struct TLocal {
  std::string Sample;
  std::vector<std::string> Fragments;
  bool Used = false;
};

// The last branch of a bracketed conditional (tokens begin..end: "( a ? b : c )"), or 0
// when the operand is none.
size_t LastBranchOfConditional(const std::vector<TToken>& tokens, size_t begin, size_t end) {
  auto punct = [&](size_t i, const char* text) { return tokens[i].Kind == TToken::Punct && tokens[i].Text == text; };
  if (end <= begin + 1 || !punct(begin, "(") || !punct(end, ")")) return 0;
  int depth = 0;
  bool asked = false;
  size_t branch = 0;
  for (size_t i = begin; i <= end; ++i) {
    if (punct(i, "(") || punct(i, "[")) ++depth;
    if (punct(i, ")") || punct(i, "]")) --depth;
    if (depth == 0 && i < end) return 0;  // "(a) + (b)" is no single bracket
    if (depth == 1 && punct(i, "?")) asked = true;
    if (depth == 1 && asked && punct(i, ":")) branch = i + 1;
  }
  return branch;
}

// The sample of an expression (tokens begin..end) that joins texts with "+": the literals
// as they are, a number for std::to_string, a local's text for a local, the last branch of a
// bracketed conditional, any text for the rest.
std::string SampleOf(const std::vector<TToken>& tokens, size_t begin, size_t end, std::map<std::string, TLocal>& locals,
                     std::vector<std::string>& fragments) {
  std::string sample;
  size_t operand = begin;
  int depth = 0;
  for (size_t i = begin; i <= end; ++i) {
    const std::string& t = tokens[i].Text;
    if (tokens[i].Kind == TToken::Punct && (t == "(" || t == "[")) ++depth;
    if (tokens[i].Kind == TToken::Punct && (t == ")" || t == "]")) --depth;
    if (i < end && !(depth == 0 && tokens[i].Kind == TToken::Punct && t == "+")) continue;
    const size_t last = i < end ? i - 1 : end;
    if (const size_t branch = LastBranchOfConditional(tokens, operand, last)) {
      sample += SampleOf(tokens, branch, last - 1, locals, fragments);
    } else if (operand == last && tokens[operand].Kind == TToken::Literal) {
      sample += tokens[operand].Text;
      if (IsEnglish(tokens[operand])) fragments.push_back(tokens[operand].Text);
    } else {
      bool number = false;
      for (size_t k = operand; k <= last && !number; ++k) number = tokens[k].Text == "to_string";
      const auto local = operand == last ? locals.find(tokens[operand].Text) : locals.end();
      if (number) {
        sample += "12";
      } else if (local != locals.end()) {
        sample += local->second.Sample;
        fragments.insert(fragments.end(), local->second.Fragments.begin(), local->second.Fragments.end());
        local->second.Used = true;
      } else {
        sample += "ABC";
      }
    }
    operand = i + 1;
  }
  return sample;
}

// The bounds of the expression a literal stands in: up to the call, assignment, return,
// comma or branch of a conditional that holds it.
std::pair<size_t, size_t> ExpressionAround(const std::vector<TToken>& tokens, size_t at) {
  static const std::set<std::string> stops = {"(", "[", "{", "}", ";", ",", "=", "?", ":", "==", "!=", "<<",
                                              "&&", "||", "return", "throw", "+=", "<=", ">="};
  auto stop = [&](const TToken& t) { return t.Kind != TToken::Literal && stops.count(t.Text) > 0; };
  auto opens = [](const TToken& t) { return t.Kind == TToken::Punct && (t.Text == "(" || t.Text == "["); };
  auto closes = [](const TToken& t) { return t.Kind == TToken::Punct && (t.Text == ")" || t.Text == "]"); };
  size_t begin = at;
  for (int depth = 0; begin > 0; --begin) {
    const TToken& t = tokens[begin - 1];
    if (closes(t)) ++depth;
    else if (depth > 0 && opens(t)) --depth;
    else if (depth == 0 && stop(t)) break;
  }
  size_t end = at;
  for (int depth = 0; end + 1 < tokens.size(); ++end) {
    const TToken& t = tokens[end + 1];
    if (opens(t)) ++depth;
    else if (depth > 0 && closes(t)) --depth;
    else if (depth == 0 && (stop(t) || closes(t))) break;
  }
  return {begin, end};
}

// Every English text of a library's sources: its message constants (placeholders given
// sample values) and every text it composes from English literals (error texts and the
// reasons put into them). A std::string local given such a text is a part of the texts
// that use it (a text of its own when none does). The descriptions of the expression
// functions are shown nowhere.
std::vector<TEngineText> EngineTexts(const std::filesystem::path& engine) {
  namespace fs = std::filesystem;
  std::vector<TEngineText> texts;
  for (const auto& entry : fs::recursive_directory_iterator(engine)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    // The catalogues: their English texts are keys (ours, and Qt's texts its translation lacks).
    if (entry.path().filename() == "user_texts.cpp" || entry.path().filename() == "translations.cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    const std::vector<TToken> tokens = Tokens(content.str());
    const std::string file = fs::relative(entry.path(), engine.parent_path()).generic_string();
    std::map<std::string, TLocal> locals;
    std::vector<bool> done(tokens.size(), false);
    auto is = [&](size_t i, const char* text) { return i < tokens.size() && tokens[i].Kind != TToken::Literal && tokens[i].Text == text; };
    for (size_t i = 0; i < tokens.size(); ++i) {
      // constexpr const char* STRING_... = "...";
      if (is(i, "constexpr") && is(i + 1, "const") && is(i + 2, "char") && is(i + 3, "*") && is(i + 5, "=") &&
          i + 6 < tokens.size() && tokens[i + 4].Text.rfind("STRING_", 0) == 0 && tokens[i + 6].Kind == TToken::Literal) {
        TEngineText text{file + " " + tokens[i + 4].Text, "", {}};
        const std::string& raw = tokens[i + 6].Text;
        for (size_t k = 0; k < raw.size(); ++k) {
          if (raw[k] == '%' && k + 1 < raw.size() && std::string("sdx").find(raw[k + 1]) != std::string::npos) {
            text.Sample += raw[k + 1] == 's' ? "ABC" : raw[k + 1] == 'd' ? "12" : "1f";
            ++k;
          } else {
            text.Sample += raw[k];
          }
        }
        texts.push_back(text);
        done[i + 6] = true;
        continue;
      }
      // [const] std::string name = ...;  the last branch of a conditional is its text
      if (is(i, "std") && is(i + 1, "::") && is(i + 2, "string") && i + 4 < tokens.size() &&
          tokens[i + 3].Kind == TToken::Word && is(i + 4, "=")) {
        size_t end = i + 5;
        size_t branch = i + 5;
        for (int depth = 0; end < tokens.size() && !(depth == 0 && is(end, ";")); ++end) {
          if (is(end, "(") || is(end, "[")) ++depth;
          if (is(end, ")") || is(end, "]")) --depth;
          if (depth == 0 && is(end, ":")) branch = end + 1;
        }
        if (end > branch) {
          TLocal local;
          local.Sample = SampleOf(tokens, branch, end - 1, locals, local.Fragments);
          locals[tokens[i + 3].Text] = local;
        }
        for (size_t k = i + 5; k < end; ++k) done[k] = true;
        continue;
      }
      if (done[i] || !IsEnglish(tokens[i])) continue;
      bool shownNowhere = false;
      for (size_t k = i; k > 0 && !is(k, ";") && !shownNowhere; --k) shownNowhere = is(k, "TFunction");
      const auto [begin, end] = ExpressionAround(tokens, i);
      for (size_t k = begin; k <= end; ++k) done[k] = true;
      if (shownNowhere) continue;
      TEngineText text{file, "", {}};
      text.Sample = SampleOf(tokens, begin, end, locals, text.Fragments);
      texts.push_back(text);
    }
    for (const auto& [name, local] : locals)
      if (!local.Used && !local.Fragments.empty()) texts.push_back({file + " " + name, local.Sample, local.Fragments});
  }
  return texts;
}

// Every English text of the engine and of the libraries whose errors reach a user (the
// dataset framework, the report engine, the process launcher, the forms) has its Hungarian
// form, the parts it is composed of included: a text or reason added to any of them fails
// here until the catalogue has it.
TEST(UserTextsTest, EveryEngineTextHasItsHungarianForm) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("KV_SOURCE_DIR");
  const fs::path root = source && *source ? fs::path(source) : fs::path(__FILE__).parent_path() / "../../..";
  int constants = 0, written = 0;
  std::vector<TEngineText> texts;
  std::map<std::string, size_t> perLibrary;
  for (const char* library : {"engine", "platform/dataset", "platform/report", "platform/process", "platform/ui"}) {
    const std::vector<TEngineText> found = EngineTexts(fs::weakly_canonical(root / library));
    texts.insert(texts.end(), found.begin(), found.end());
    perLibrary[library] = found.size();
  }
  // The scan reads what each library raises (the process launcher raises nothing in English).
  EXPECT_GE(perLibrary["platform/dataset"], 30u);
  EXPECT_GE(perLibrary["platform/report"], 50u);
  for (const TEngineText& text : texts) {
    SCOPED_TRACE(text.Where + ": " + text.Sample);
    (text.Fragments.empty() ? constants : written)++;
    EXPECT_TRUE(platform::HasUserText(text.Sample)) << "no Hungarian form in platform/ui/user_texts.cpp";
    const std::string hungarian = UserText(text.Sample);
    EXPECT_TRUE(kv_test::EnglishWords(hungarian).empty()) << hungarian;
    // A reason put into a known frame is Hungarian too, not only the frame.
    for (std::string fragment : text.Fragments) {
      while (!fragment.empty() && !std::isalpha(static_cast<unsigned char>(fragment.back()))) fragment.pop_back();
      while (!fragment.empty() && !std::isalpha(static_cast<unsigned char>(fragment.front()))) fragment.erase(0, 1);
      EXPECT_EQ(hungarian.find(fragment), std::string::npos) << "\"" << fragment << "\" left English: " << hungarian;
    }
  }
  EXPECT_GE(constants, 30);
  EXPECT_GE(written, 40);
}

}  // namespace
