/*
 * Turns the English texts of errors from the dataset framework, the table engine, the report
 * engine and the system into Hungarian for message boxes. Each row of kUserTexts pairs an English
 * pattern, in which a percent sign and a letter stand for a value, with a Hungarian form that
 * refers to those values by number. Find walks the table in order and takes the first row that
 * Match accepts, collecting the values as it goes, and Fill writes the Hungarian form with them. A
 * value whose placeholder letter is m is itself passed through UserText, so reasons nested in a
 * text, and the system's error texts, are translated too. For a database error that carries a file
 * name, the row's form that names the file is used instead. The folder of good copies is state
 * shared between SetGoodCopiesFolder and GoodCopyOf, and it affects only calls made after it is
 * set.
 */
#include "platform/ui/user_texts.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "platform/dataset/errors.h"

namespace platform {

namespace {

// One row of the table. Find compares the English pattern with the incoming text, and Fill builds
// the message from the Hungarian form, or from namingTheFile when that form applies.
struct TUserText {
  // Pattern syntax as Match reads it: %d is an optional leading minus followed by decimal digits,
  // %x is hex digits, and a percent sign followed by any other letter (s, m) matches any run of
  // characters, including an empty one. A doubled percent sign matches one literal percent sign.
  const char* english;
  // Placeholders as Fill reads them: %1 to %9 are the values captured in order, and %n1, %p1 and
  // %c1 are the name, the folder and the good-copy location of the path held in value 1. A doubled
  // percent sign writes one percent sign.
  const char* hungarian;
  // The Hungarian form that names the file the error carries (%f), for the texts that
  // name none themselves; null where the text needs none.
  const char* namingTheFile = nullptr;
  // An everyday event, not a failure: shown as a plain message (IsEverydayEvent).
  bool everyday = false;
};

// The way out of a printer failure, and of a template that cannot be used (%n1: its file, %p1:
// the folder the program reads it from, %c1: where a good copy lies).
#define KV_CHECK_PRINTER \
  "Ellenőrizze, hogy a nyomtató be van-e kapcsolva, csatlakozik-e, és van-e benne papír, majd próbálja újra."
// %p1 takes FolderOf, and %c1 takes GoodCopyOf, of the first captured value. Every row that
// appends this text captures the template's path as its first placeholder.
#define KV_PUT_BACK_TEMPLATE                                                                                                      \
  "Másolja a program saját „%n1” fájljának ép példányát (%c1) ebbe a mappába: „%p1” (innen olvassa a program a " \
  "nyomtatási mintákat), majd próbálja újra."

// The way out of a damaged index (%n1: its file). The start-up and the main window's routes
// offer the rebuild where a table cannot be opened; deleting the file works everywhere: the tags are
// made anew when the table opens.
#define KV_DAMAGED_INDEX                                                                                                \
  "Zárja be az ablakot vagy a programot, és nyissa meg újra; ha a program felajánlja, hogy a tábla "               \
  "adataiból újraépíti az indexet, feleljen „Igen”-nel. Ha nem ajánlja fel, zárja be a programot, és "       \
  "helyezze át vagy törölje a(z) „%n1” fájlt a program mappájából: a program a tábla következő "          \
  "megnyitásakor újra elkészíti. Vagy töltse vissza a legutóbbi adatmentést (a README „Mentés” részében " \
  "leírt módon). " KV_RESTORE_REPLACES_ALL
// A damaged table or memo file: the backup holds it whole.
#define KV_RESTORE_BACKUP \
  "Zárja be a programot, és töltse vissza a legutóbbi adatmentést (a README „Mentés” részében leírt módon). " KV_RESTORE_REPLACES_ALL
// A write that found no room.
#define KV_FREE_SPACE "Szabadítson fel helyet a lemezen, majd próbálja újra."
// Goes with the write error whose English text says the indexes are probably corrupted. In that
// case it asks for the window to be reopened instead of the write to be tried again.
#define KV_FREE_SPACE_REOPEN "Szabadítson fel helyet a lemezen, majd zárja be és nyissa meg újra az ablakot."

// Every English text that can reach a message box, and its Hungarian form.
constexpr TUserText kUserTexts[] = {
    // ---- text conversions (typed values, stored colour texts) ----
    {"'%s' is not a valid floating point value", "„%1” nem szám."},
    {"'%s' is not a valid integer value", "„%1” nem egész szám."},
    {"'%s' is beyond the range of a 64-bit integer", "„%1” túl nagy szám: nem fér el 64 bites egész számként."},
    {"'%s' is not a valid date", "„%1” nem érvényes dátum."},
    {"'%s' is not a valid date and time", "„%1” nem érvényes dátum és időpont."},
    {"'%s' is not a valid time", "„%1” nem érvényes időpont."},
    {"'%s' is not a valid boolean value", "„%1” nem érvényes logikai érték."},
    {"\"%s\" is not a valid colour",
     "„%1” nem szín. Színnév (például clRed), „$” után hexadecimális szám vagy egész szám adható meg."},
    {"Invalid argument to date encode", "Nincs ilyen dátum."},
    {"%d is not a valid value for field '%s'. The allowed range is %d to %d",
     "%1 nem lehet a(z) „%2” mező értéke: a megengedett tartomány %3 és %4 között van."},
    {"Invalid floating point value for field '%s'", "Érvénytelen számérték a(z) „%1” mezőben."},
    {"Invalid date-time value for field '%s'", "Érvénytelen dátum a(z) „%1” mezőben."},
    {"Value %s does not fit a numeric field of width %d.", "A(z) %1 érték nem fér el a(z) %2 széles számmezőben."},

    // ---- the dataset framework ----
    {"Field '%s' not found", "Nincs „%1” nevű mező.", "A(z) „%f” táblában nincs „%1” nevű mező."},
    {"Field '%s' has no dataset", "A(z) „%1” mező nem tartozik táblához."},
    {"Field '%s' cannot be modified", "A(z) „%1” mező nem módosítható."},
    {"Field '%s' has no stored field number", "A(z) „%1” mező nincs a táblában."},
    {"Field '%s' is not bound to a stored field", "A(z) „%1” mező nincs a táblában."},
    {"Field '%s' is not bound to the table", "A(z) „%1” mező nincs a táblában."},
    {"Field '%s' has no blob stream", "A(z) „%1” mező nem memó mező."},
    {"Field '%s' has no blob stream in this dataset", "A(z) „%1” mező nem memó mező."},
    {"Field '%s' is not a blob field", "A(z) „%1” mező nem memó mező."},
    {"Field '%s' is not a stored blob", "A(z) „%1” mező nem memó mező."},
    {"Cannot access field '%s' as type %m", "A(z) „%1” mező nem olvasható ebben a formában (%2)."},
    // The kinds named in the text above.
    {"String", "szöveg"},
    {"Integer", "egész szám"},
    {"LargeInt", "nagy egész szám"},
    {"Float", "valós szám"},
    {"Boolean", "logikai érték"},
    {"DateTime", "dátum és időpont"},
    {"Variant", "általános érték"},
    {"%s: Operation cannot be performed on an inactive dataset",
     "%1: a tábla nincs megnyitva, a művelet nem végezhető el."},
    {"Operation cannot be performed on an inactive dataset", "A tábla nincs megnyitva, a művelet nem végezhető el."},
    {"%s: Operation cannot be performed on an active dataset",
     "%1: a tábla meg van nyitva, a művelet nem végezhető el."},
    {"Operation cannot be performed on an active dataset", "A tábla meg van nyitva, a művelet nem végezhető el."},
    {"Dataset not in edit or insert mode", "A tábla rekordja nincs szerkesztés alatt."},
    {"Cannot modify a read-only dataset", "A tábla csak olvasható, nem módosítható."},
    {"Cannot perform this operation on an empty dataset", "Üres táblán ez a művelet nem végezhető el."},
    {"Adding records directly is not supported by this dataset", "Ebbe a táblába így nem vehető fel rekord."},
    {"Record index out of range", "Nincs ilyen sorszámú rekord."},
    {"Row out of range", "Nincs ilyen sorszámú rekord."},
    {"Record not found", "A rekord nem található."},
    {"No current record", "Nincs aktuális rekord."},
    {"Invalid bookmark", "Érvénytelen könyvjelző."},
    {"No field to add", "Nincs felvehető mező."},
    {"No fields defined", "A táblának nincs mezője."},
    {"Duplicate field name '%s'", "A(z) „%1” mezőnév kétszer szerepel."},
    {"Field definitions changed while rows are stored",
     "A mezők leírása megváltozott, miközben a táblában adatok vannak."},
    {"Locate needs one value per key field", "A kereséshez minden kulcsmezőhöz egy érték kell."},
    {"Cannot convert an array to a boolean", "Egy értéklista nem alakítható logikai értékké."},
    {"Cannot convert an array to an integer", "Egy értéklista nem alakítható egész számmá."},
    {"Cannot convert an array to a number", "Egy értéklista nem alakítható számmá."},
    {"Value index out of range", "Nincs ilyen sorszámú érték."},
    {"Post failed", "A rekord mentése nem sikerült."},

    // ---- the table engine: files, records, locks ----
    {"Open: file not found: \"%s\".", "A fájl nem található: „%1”."},
    {"Record locked.", "A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később.",
     "A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később.\nTábla: %f", true},
    {"Error while writing occurred. (Disk full?)", "Írási hiba történt. (Megtelt a lemez?) " KV_FREE_SPACE,
     "Írási hiba történt a(z) „%f” fájlba. (Megtelt a lemez?) " KV_FREE_SPACE},
    {"Error while writing occurred; indexes probably corrupted. (Disk full?)",
     "Írási hiba történt, az indexek valószínűleg megsérültek. (Megtelt a lemez?) " KV_FREE_SPACE_REOPEN,
     "Írási hiba történt a(z) „%f” fájlba, az indexek valószínűleg megsérültek. (Megtelt a lemez?) " KV_FREE_SPACE_REOPEN},
    {"The disk is full, so the index file \"%s\" cannot be rebuilt; nothing has been lost. Free some space and "
     "open the table again.",
     "Megtelt a lemez, ezért a(z) „%n1” indexfájl nem építhető újra; semmi nem veszett el. Szabadítson fel helyet, "
     "és nyissa meg újra a táblát."},
    {"The disk is full, so the index file \"%s\" was not rebuilt; it is as it was, and nothing has been lost.",
     "Megtelt a lemez, ezért a(z) „%n1” indexfájl nem épült újra; változatlan maradt, semmi nem veszett el."},
    {"The table \"%s\" has been emptied, but the disk is full, so its index file \"%s\" cannot be rebuilt now; it is "
     "rebuilt when the table is opened again once there is room.",
     "A(z) „%n1” tábla kiürült, de megtelt a lemez, ezért a(z) „%n2” indexfájl most nem építhető újra. Szabadítson "
     "fel helyet, és nyissa meg újra a táblát: az index akkor újraépül."},
    {"Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.",
     "Kulcsütközés: ez a kulcs már szerepel a fájlban.\r\nIndex: %1\r\nRekord: %2, kulcs: „%3”."},
    {"Invalid DBF file.", "Hibás DBF fájl. " KV_RESTORE_BACKUP,
     "A(z) „%f” tábla sérült vagy nem dBase tábla. " KV_RESTORE_BACKUP},
    {"Invalid DBF file \"%s\": %m.",
     "A(z) „%n1” tábla sérült vagy nem dBase tábla. " KV_RESTORE_BACKUP "\nRészletek: %2."},
    // Why a table header is refused (nested in the text above).
    {"the version byte %d is unknown", "a verzióbájt (%1) ismeretlen"},
    {"record %d is cut short", "a(z) %1. rekord csonka"},
    {"the header length %d is impossible", "a fejléc hossza (%1) lehetetlen"},
    {"the record length %d is impossible", "a rekordhossz (%1) lehetetlen"},
    {"the bytes after record %d are no records", "a(z) %1. rekord utáni bájtok nem rekordok"},
    {"field %d has no name", "a(z) %1. mezőnek nincs neve"},
    {"the type of field %s is unknown", "a(z) „%1” mező típusa ismeretlen"},
    {"field %s does not fit in the record", "a(z) „%1” mező nem fér el a rekordban"},
    {"the header holds more than 4095 fields", "a fejléc 4095-nél több mezőt sorol fel"},
    {"the record length %d does not fit its fields", "a rekordhossz (%1) nem illik a mezőkhöz"},
    {"the field list has no end mark", "a mezőlista végjele hiányzik"},
    {"the header length %d does not fit its field list", "a fejléc hossza (%1) nem illik a mezőlistához"},
    {"a field property lies outside the header", "egy mezőtulajdonság a fejlécen kívül esik"},
    {"a property value of field %s lies outside the header or does not fit the field",
     "a(z) „%1” mező egyik tulajdonságértéke a fejlécen kívül esik, vagy nem fér el a mezőben"},
    {"Invalid field count: %d (must be between 1 and 4095).", "Hibás mezőszám: %1 (1 és 4095 között lehet)."},
    {"Invalid field type '%s' for field '%s'.", "Hibás mezőtípus (%1) a(z) „%2” mezőnél."},
    {"Cannot create field \"%s\", VCL field type %x not supported by DBF.",
     "A(z) „%1” mező nem hozható létre: a(z) %2. adattípust a DBF fájl nem ismeri."},
    {"Cannot store a value of VCL field type %s in field \"%s\".",
     "A(z) %1. adattípusú érték nem tárolható a(z) „%2” mezőben."},
    {"Exclusive access is required for this operation.",
     "Ehhez a művelethez a táblát más nem használhatja (kizárólagos hozzáférés kell)."},
    {"Byte-range locks are not supported for \"%s\" (%m); the file cannot be shared safely.",
     "A(z) „%1” fájl nem zárolható (%2), ezért nem használható biztonságosan közösen."},
    {"Lock request failed on \"%s\": %m.", "A(z) „%1” fájl zárolása nem sikerült: %2."},
    {"Cannot open \"%s\": the file is in exclusive use by another user.",
     "A(z) „%n1” fájl nem nyitható meg: egy másik munkahely kizárólagosan használja."},
    {"Cannot open \"%s\" exclusively: the file is in use.",
     "A(z) „%n1” fájl nem nyitható meg kizárólagosan: használatban van."},
    {"Cannot open \"%s\": %m.", "A(z) „%1” fájl nem nyitható meg: %2."},
    {"\"%s\" is open read-only; it cannot be changed.",
     "A(z) „%n1” fájl csak olvasásra van megnyitva, nem módosítható."},
    {"Cannot create \"%s\": %m.", "A(z) „%1” fájl nem hozható létre: %2."},
    {"Error while reading \"%s\": %m.", "Hiba a(z) „%1” fájl olvasásakor: %2."},
    {"Cannot set the size of \"%s\": %m.", "A(z) „%1” fájl mérete nem állítható be: %2."},
    {"File position beyond the 2 GB limit of the file format in \"%s\".",
     "A(z) „%1” fájl elérte a fájlformátum 2 GB-os határát."},
    {"Invalid stream size.", "Hibás adatfolyam-méret."},
    {"Invalid memo file \"%s\": %m.", "A(z) „%n1” memófájl sérült. " KV_RESTORE_BACKUP "\nRészletek: %2."},
    // A table rewrite's journal or list of temporaries that names more than its table's files.
    {"The rewrite journal \"%s\" was not carried out and is left in place: %m.",
     "A program nem hajtotta végre a(z) „%1” átírási naplót, és a helyén hagyta: %2. Kérje a rendszergazda "
     "segítségét."},
    {"\"%s\" lies outside the table's folder", "„%1” a tábla mappáján kívül van"},
    {"\"%s\" is not a file of this table", "„%1” nem ennek a táblának a fájlja"},
    {"\"%s\" is a link or a folder, not a plain file", "„%1” hivatkozás vagy mappa, nem közönséges fájl"},
    {"its line %d is damaged", "a(z) %1. sora sérült"},
    {"\"%s\" exists already", "„%1” már létezik"},
    // Another workstation holds the journal of a table's rewrite: it is completing it (a
    // moment), or it hangs.
    {"The table \"%s\" cannot be opened for writing: its rewrite journal \"%s\" is held by another program.",
     "A(z) „%n1” tábla most nem nyitható meg: egy másik munkahely éppen befejezi a tábla egy félbemaradt "
     "átírását. Várjon egy kicsit, és próbálja újra. Ha újra ezt látja, zárja be a programot a többi munkahelyen "
     "is, majd próbálja újra.\nRészletek: a(z) „%2” átírási naplót egy másik program zárolja."},
    {"An interrupted rewrite of \"%s\" waits for an open that may write; a read-only open changes nothing.",
     "A(z) „%1” tábla egy félbeszakadt átírása befejezésre vár: ehhez írásra kell megnyitni a táblát, csak "
     "olvasásra megnyitva a program nem változtat rajta."},
    {"The table \"%s\" cannot be rewritten: %m.", "A(z) „%1” tábla nem írható át: %2."},
    // Why a memo file is damaged (nested in the text above).
    {"the block length %d is impossible", "a blokkhossz (%1) lehetetlen"},
    {"the header counts %d blocks, but the file ends in block %d",
     "a fejléc szerint %1 blokkból áll, de a fájl a(z) %2. blokknál véget ér"},
    {"the memo pointer %d lies beyond the format's range", "a(z) %1 memómutató túllépi a formátum határát"},
    {"the memo pointer %d points into the header", "a(z) %1 memómutató a fejlécbe mutat"},
    {"the memo pointer %d lies beyond the end of the file", "a(z) %1 memómutató a fájl végén túlra mutat"},
    {"the memo pointer \"%s\" of field %s is not a number", "a(z) „%2” mező memómutatója („%1”) nem szám"},
    {"the memo pointer \"%s\" of field %s lies beyond the format's range",
     "a(z) „%2” mező memómutatója („%1”) túllépi a formátum határát"},
    {"the memo pointer %d of field %s lies beyond the format's range",
     "a(z) „%2” mező memómutatója (%1) túllépi a formátum határát"},
    {"the block %d cannot be read", "a(z) %1. blokk nem olvasható"},
    {"the value in block %d claims more bytes than the file holds",
     "a(z) %1. blokk értéke hosszabb, mint amennyi a fájlban van"},
    {"the value in block %d reaches beyond the end of the file", "a(z) %1. blokk értéke túlnyúlik a fájl végén"},
    {"the file is shorter than its header", "a fájl rövidebb a fejlécénél"},
    {"the block %d is not the start of a value", "a(z) %1. blokkal nem kezdődik érték"},
    {"Memo file \"%s\" is missing; the memo value cannot be stored.",
     "A(z) „%n1” memófájl hiányzik, a megjegyzés nem tárolható. " KV_RESTORE_BACKUP},
    {"The files %s could each be a file of table \"%s\": their names differ only in case.",
     "A(z) „%n2” tábla mappájában több fájl is a táblához tartozhat, mert a nevük csak kis- és nagybetűkben tér el: "
     "%1. Hagyja közülük a táblához tartozót a mappában, a többit helyezze át, és nyissa meg újra a táblát."},
    {"Record %d no longer exists.", "A(z) %1. rekord már nem létezik."},
    {"List index out of bounds (%d)", "Nincs %1. elem a listában."},
    {"Invalid class typecast", "Hibás típusátalakítás."},

    // ---- the table engine: indexes ----
    {"Index based on unknown field \"%s\".", "Az index ismeretlen mezőre hivatkozik: „%1”."},
    {"Field \"%s\" is an invalid field type to base index on.", "A(z) „%1” mező típusára nem épülhet index."},
    {"Index result for \"%s\" too long, >100 characters (%d).",
     "A(z) „%1” index kulcsa túl hosszú: %2 karakter (legfeljebb 100 lehet)."},
    {"Index result for \"%s\" is empty (0 characters).", "A(z) „%1” index kulcsa üres."},
    {"Invalid index type: can only be string or float.", "Hibás indextípus: csak szöveg vagy szám lehet."},
    {"Can not create index: too many indexes in file.", "Az index nem hozható létre: a fájlban már túl sok index van."},
    {"Index tag \"%s\" no longer exists.", "A(z) „%1” index már nem létezik."},
    {"Index file \"%s\" already exists.", "A(z) „%1” indexfájl már létezik."},
    {"Cannot create index \"%s\": its key expression is empty.",
     "A(z) „%1” index nem hozható létre: üres a kulcskifejezése."},
    // A damaged index: what to do first, the technical detail last.
    {"Invalid index file \"%s\": %m.", "A(z) „%n1” indexfájl sérült. " KV_DAMAGED_INDEX "\nRészletek: %2."},
    {"Index file \"%s\" cannot be kept current: %m; the table is read-only.",
     "A(z) „%n1” indexfájl sérült, ezért a tábla csak olvasható. " KV_DAMAGED_INDEX "\nRészletek: %2."},
    {"Index file \"%s\" cannot be kept current here; the table is read-only.",
     "A(z) „%1” indexfájl itt nem tartható karban, ezért a tábla csak olvasható."},
    {"Index file \"%s\" cannot be kept current by this program; its table is not opened.",
     "A(z) „%n1” indexfájlt ez a program nem tudja karbantartani, ezért a táblája nem nyílik meg."},
    // Why an index file is damaged (nested in the two texts above).
    {"the file is empty: its tags are lost", "a fájl üres, az indexei elvesztek"},
    {"the file is cut short: its tags are lost", "a fájl csonka, az indexei elvesztek"},
    {"the file is cut short: pages of its tags are lost", "a fájl csonka, az indexei lapjainak egy része elveszett"},
    {"a change to it was interrupted, and it is rebuilt only when the table is opened for writing",
     "egy módosítása félbeszakadt, és csak a tábla írható megnyitásakor épül újra"},
    {"a tag has a key of length 0", "egy index kulcsa 0 hosszú"},
    {"tag %s: %m", "a(z) „%1” index: %2"},
    {"the key length %d is impossible", "a kulcs hossza (%1) lehetetlen"},
    {"the entry length %d is impossible", "a bejegyzések hossza (%1) lehetetlen"},
    {"the keys-per-page value %d is impossible", "a laponkénti kulcsok száma (%1) lehetetlen"},
    {"tag header page %d lies outside the file", "a(z) %1. indexfejléc-lap a fájlon kívül esik"},
    {"tag header page %d cannot be read whole", "a(z) %1. indexfejléc-lap nem olvasható be egészen"},
    {"the tag table holds %d tags, more than it has room for",
     "az indexek táblája %1 indexet tart, többet, mint amennyi elfér benne"},
    {"the tag table counts %d tags but holds more", "az indexek táblája %1 indexet számol, de többet tart"},
    {"the key type %s is unknown", "a kulcs típusa (%1) ismeretlen"},
    {"tag %s holds %d entries for the %d records of the table",
     "a(z) „%1” index %2 bejegyzést tart a tábla %3 rekordjára"},
    {"the key of record %d's entry is out of order", "a(z) %1. rekord bejegyzésének kulcsa kilóg a sorrendből"},
    {"a tag has no header page", "egy indexnek nincs fejléclapja"},
    {"the index has no header", "az indexnek nincs fejléce"},
    {"the next free page lies far beyond the end of the file", "a következő szabad lap messze a fájl végén túl van"},
    {"the file is full", "a fájl megtelt"},
    {"the tree is deeper than any index can be", "a kulcsfa mélyebb, mint amilyen egy index lehet"},
    {"a page points to itself", "egy lap önmagára mutat"},
    {"no room for an entry in page %d", "a(z) %1. lapon nincs hely a bejegyzésnek"},
    // A page of the tree and what is wrong with it.
    {"page %d %m", "a(z) %1. lap %2"},
    {"lies in the file header", "a fájl fejlécébe esik"},
    {"is a tag header", "egy index fejléclapja"},
    {"lies beyond the end of the file", "a fájl végén túl van"},
    {"cannot be read whole", "nem olvasható be egészen"},
    {"holds an impossible entry count", "bejegyzéseinek száma lehetetlen"},
    {"has no child pointer although it lies above the leaves", "a levelek fölött van, mégsem mutat alsóbb lapra"},
    {"lies below the leaves", "a levelek alatt van"},
    {"is a leaf with a child pointer", "levél, mégis alsóbb lapra mutat"},
    {"holds a leaf entry with record number %d", "egyik levélbejegyzésének rekordszáma %1"},
    {"holds a leaf entry with a child page", "egyik levélbejegyzése alsóbb lapra mutat"},
    {"holds no entry below its parent's key", "egy bejegyzést sem tart, pedig a fölötte álló lap kulcsot ad neki"},
    {"has no room for the pointer after its last entry", "utolsó bejegyzése után nem fér el a mutató"},
    {"is seen twice on one path", "a kulcsfa egyazon ágán kétszer fordul elő"},
    {"is reached twice in one walk", "egy bejárás során kétszer kerül sorra"},
    {"holds a key out of order", "egyik kulcsa kilóg a sorrendből"},
    {"holds keys beyond its parent's key", "kulcsai túllépik a fölötte álló lap kulcsát"},
    {"holds keys before its parent's previous key", "kulcsai a fölötte álló lap előző kulcsa elé esnek"},
    {"holds record number %d, beyond the end of the table", "a(z) %1. rekordra mutat, amely a tábla végén túl van"},

    // ---- the table engine: key and filter expressions ----
    {"Expression result too long", "A kifejezés eredménye túl hosszú."},
    {"Too many arguments", "Túl sok argumentum."},
    {"Unequal brackets", "A zárójelek nincsenek párban."},
    {"STR width or decimals out of range: %d", "Az STR szélessége vagy tizedesjegyeinek száma nem megengedett: %1."},
    {"Empty expression", "Üres kifejezés."},
    {"Unknown variable '%s' found.", "Ismeretlen név a kifejezésben: „%1”."},
    {"Unknown function '%s'", "Ismeretlen függvény a kifejezésben: „%1”."},
    {"Unknown operator '%s'", "Ismeretlen művelet a kifejezésben: „%1”."},
    {"The expression language has no logical constant '%s'", "A kifejezésekben nincs logikai állandó: „%1”."},
    {"Unterminated string constant", "Lezáratlan szövegállandó."},
    {"Missing operator between '%s' and '%s'", "Hiányzó művelet „%1” és „%2” között."},
    {"Missing closing bracket", "Hiányzó záró zárójel."},
    {"Missing operator between )(", "Hiányzó művelet „)” és „(” között."},
    {"Missing operator between ) and constant/variable", "Hiányzó művelet „)” és egy érték között."},
    {"Missing operator between constant/variable and (", "Hiányzó művelet egy érték és „(” között."},
    {"Expression nested too deeply", "A kifejezés túl mélyen van egymásba ágyazva."},
    {"Function or operand has too many arguments", "A függvénynek vagy műveletnek túl sok argumentuma van."},
    {"Function or operand has too few arguments", "A függvénynek vagy műveletnek túl kevés argumentuma van."},
    {"Operator/function missing", "Hiányzó művelet vagy függvény."},
    {"Argument type mismatch", "Az argumentum típusa nem megfelelő."},
    {"No function with this name, remove brackets for variable",
     "Nincs ilyen nevű függvény; mezőnév után nem kell zárójel."},
    {"Filter expression is not a logical expression: %s", "A szűrőfeltétel nem logikai kifejezés: %1"},
    {"Division by zero", "Osztás nullával."},

    // ---- the report engine: templates, printing, PDF ----
    {"No default printer is set up",
     "Nincs beállítva alapértelmezett nyomtató. Állítson be egyet a rendszer nyomtatóbeállításaiban (az asztali "
     "környezet Beállítások → Nyomtatók ablakában), majd próbálja újra."},
    {"The printer \"%s\" cannot start printing",
     "A(z) „%1” nyomtató nem tudja elkezdeni a nyomtatást. " KV_CHECK_PRINTER},
    {"The printer \"%s\" refused a new page", "A(z) „%1” nyomtató nem fogadott el új oldalt. " KV_CHECK_PRINTER},
    {"The printer \"%s\" reported an error", "A(z) „%1” nyomtató hibát jelzett. " KV_CHECK_PRINTER},
    {"The printer \"%s\" did not answer", "A(z) „%1” nyomtató nem válaszolt. " KV_CHECK_PRINTER},
    {"The printer \"%s\" did not take the job: %s",
     "A(z) „%1” nyomtató nem fogadta el a nyomtatást. Ellenőrizze a nyomtatót, és próbálja újra.\n"
     "A nyomtató válasza: „%2”"},
    {"The print command \"lp\" could not be started",
     "A nyomtatóparancs („lp”) nem indítható el. A nyomtatáshoz a rendszer nyomtatási szolgáltatása (CUPS) kell: "
     "ellenőrizze a rendszer nyomtatóbeállításait, vagy kérje a rendszergazda segítségét."},
    {"Cannot make a temporary folder for the print job",
     "A nyomtatáshoz nem hozható létre ideiglenes mappa. Szabadítson fel helyet a lemezen, majd próbálja újra."},
    {"Cannot write the PDF file \"%s\"",
     "A(z) „%1” PDF-fájl nem írható. Válasszon olyan mappát, ahová írhat, és ahol van szabad hely."},
    {"Cannot read the page list \"%s\"", "Az oldalak megadása („%1”) nem értelmezhető."},
    {"The page list \"%s\" names no page of the report",
     "Az oldalak megadása („%1”) egyetlen meglévő oldalt sem jelöl."},
    {"No report template is loaded", "Nincs betöltve nyomtatási minta."},
    {"The report has not been prepared", "A nyomtatvány még nincs elkészítve."},
    {"Report template \"%s\" not found", "A(z) „%1” nyomtatási minta nem található.\n" KV_PUT_BACK_TEMPLATE},
    {"Report template \"%s\" is empty", "A(z) „%1” nyomtatási minta üres.\n" KV_PUT_BACK_TEMPLATE},
    {"Cannot read report template \"%s\": it is a directory",
     "A(z) „%1” nyomtatási minta nem olvasható: ez egy mappa.\n" KV_PUT_BACK_TEMPLATE},
    {"Cannot read report template \"%s\": it is not a regular file",
     "A(z) „%1” nyomtatási minta nem olvasható: nem közönséges fájl.\n" KV_PUT_BACK_TEMPLATE},
    {"Cannot read report template \"%s\": it is larger than %d bytes",
     "A(z) „%1” nyomtatási minta nem olvasható: nagyobb %2 bájtnál, nyomtatási minta nem lehet ekkora.\n" KV_PUT_BACK_TEMPLATE},
    {"Cannot read report template \"%s\": %m",
     "A(z) „%1” nyomtatási minta nem olvasható: %2.\nEllenőrizze, hogy a felhasználó olvashatja-e a fájlt. " KV_PUT_BACK_TEMPLATE},
    {"Cannot read report template \"%s\"", "A(z) „%1” nyomtatási minta nem olvasható.\n" KV_PUT_BACK_TEMPLATE},
    {"Report template \"%s\", line %d: <%s>: %m",
     "A(z) „%1” nyomtatási minta %2. sora hibás (<%3> elem): %4\n" KV_PUT_BACK_TEMPLATE},
    {"Report template \"%s\", line %d: %m", "A(z) „%1” nyomtatási minta %2. sora hibás: %3\n" KV_PUT_BACK_TEMPLATE},
    {"Report template \"%s\": %m", "A(z) „%1” nyomtatási minta hibás: %2\n" KV_PUT_BACK_TEMPLATE},
    {"The report dataset \"%s\" is bound to no dataset", "A(z) „%1” nyomtatási adatforrás nincs táblához kötve."},
    // What is wrong in a template (nested in the texts above); the template's own words
    // (element, attribute and keyword names) stay as they are written in it.
    {"unknown attribute \"%s\"", "ismeretlen attribútum: „%1”"},
    {"attribute \"%s\" is missing", "hiányzik a(z) „%1” attribútum"},
    {"attribute \"%s\" is not a number of millimetres or points",
     "a(z) „%1” attribútum értéke nem szám (milliméter vagy pont)"},
    {"attribute \"%s\" must be true or false", "a(z) „%1” attribútum értéke „true” vagy „false” lehet"},
    {"attribute \"%s\" must be a colour \"#rrggbb\"", "a(z) „%1” attribútum értéke „#rrggbb” alakú színkód lehet"},
    {"frame must be all, none or a list of left, top, right, bottom",
     "a keret („frame”) értéke „all”, „none” vagy a „left”, „top”, „right”, „bottom” szavak felsorolása lehet"},
    {"width and height must not be negative", "a szélesség és a magasság nem lehet negatív"},
    {"fontSize must be between 1 and 200 points", "a betűméret („fontSize”) 1 és 200 pont között lehet"},
    {"align must be left, center or right", "a vízszintes igazítás („align”) „left”, „center” vagy „right” lehet"},
    {"valign must be top, center or bottom", "a függőleges igazítás („valign”) „top”, „center” vagy „bottom” lehet"},
    {"image file \"%s\" is missing or not an image", "a(z) „%1” képfájl hiányzik, vagy nem kép"},
    {"image file \"%s\" is not a regular file", "a(z) „%1” képfájl nem közönséges fájl"},
    {"image file \"%s\" is larger than %d bytes", "a(z) „%1” képfájl nagyobb %2 bájtnál"},
    {"unknown band kind \"%s\"", "ismeretlen sávfajta: „%1”"},
    {"height must not be negative", "a magasság nem lehet negatív"},
    {"a data band needs a dataset", "az adatsávhoz adatforrás („dataset”) kell"},
    {"only data bands take a dataset", "adatforrás („dataset”) csak adatsávhoz adható meg"},
    {"unknown object; expected text, line, rect or image",
     "ismeretlen elem; itt „text”, „line”, „rect” vagy „image” állhat"},
    {"the document must start with <report>", "a mintának „<report>” elemmel kell kezdődnie"},
    {"paper must be A4, A5 or Letter", "a papírméret („paper”) „A4”, „A5” vagy „Letter” lehet"},
    {"orientation must be portrait or landscape", "a tájolás („orientation”) „portrait” vagy „landscape” lehet"},
    {"the page size and margins leave no room to print", "az oldalméret és a margók nem hagynak helyet a nyomtatásnak"},
    {"unknown element; expected <band>", "ismeretlen elem; itt csak „<band>” állhat"},
    {"a second %s band", "a(z) „%1” sáv másodszor szerepel"},
    {"the %s band does not fit on a page with the page header and footer",
     "a(z) „%1” sáv nem fér el egy oldalon az oldalfejléccel és az oldallábléccel együtt"},
    {"a detailData band needs a masterData band", "a „detailData” sávhoz „masterData” sáv is kell"},
    {"unknown dataset \"%s\" of the %s band", "a(z) „%2” sáv adatforrása („%1”) ismeretlen"},
    {"unknown dataset \"%s\" of a repeated text", "egy ismétlődő szöveg adatforrása („%1”) ismeretlen"},
    {"unknown name [%s]", "ismeretlen név: [%1]"},
    {"unknown dataset or table \"%s\" in [%s.\"%s\"]", "ismeretlen adatcsoport vagy tábla („%1”) itt: [%2.\"%3\"]"},
    {"unknown field \"%s\" of \"%s\"", "a(z) „%2” adatai között nincs „%1” nevű mező"},
    {"unterminated field name in [%s]", "lezáratlan mezőnév: [%1]"},
    {"empty field name in [%s]", "üres mezőnév: [%1]"},
    {"empty field []", "üres mező: []"},
    {"unexpected text after %s in [%s]", "fölösleges szöveg a(z) %1 után: [%2]"},
    {"SUM needs a dataset field, as SUM(name.\"FIELD\"), in [%s]",
     "a SUM egy adatforrás mezőjét összegzi, például SUM(név.\"MEZŐ\"): [%1]"},
    {"a format must follow the field after a blank in [%s]", "a mező után szóközzel elválasztva formátum állhat: [%1]"},
    {"cannot read the field [%s]", "a mező nem értelmezhető: [%1]"},
    {"']' without '[' in \"%s\"", "„]” nyitó „[” nélkül: „%1”"},
    {"'[' without ']' in \"%s\"", "„[” záró „]” nélkül: „%1”"},
    {"'[' inside a field in \"%s\"", "„[” egy mezőn belül: „%1”"},

    // ---- the system's error texts (strerror), nested in the texts above ----
    {"No such file or directory", "nincs ilyen fájl vagy mappa"},
    {"Permission denied", "nincs hozzá jogosultság"},
    {"Operation not permitted", "a művelet nem engedélyezett"},
    {"No space left on device", "nincs több hely a lemezen"},
    {"Disk quota exceeded", "elfogyott a lemezkvóta"},
    {"Read-only file system", "a fájlrendszer csak olvasható"},
    {"Is a directory", "ez egy mappa"},
    {"Not a directory", "nem mappa"},
    {"File exists", "a fájl már létezik"},
    {"File too large", "a fájl túl nagy"},
    {"Too many open files", "túl sok a megnyitott fájl"},
    {"Input/output error", "bemeneti/kimeneti hiba"},
    {"Resource temporarily unavailable", "az erőforrás átmenetileg nem érhető el"},
    {"No locks available", "nincs szabad zár"},
    {"Function not implemented", "a rendszer ezt nem támogatja"},
    {"Operation not supported", "a művelet nem támogatott"},
    {"Invalid argument", "érvénytelen argumentum"},
    {"Bad file descriptor", "hibás fájlleíró"},
    {"Stale file handle", "elavult fájlleíró"},
    {"Unknown error %d", "ismeretlen rendszerhiba (%1)"},
};

// Compares ASCII ranges directly, so the result never depends on the C locale. No byte of a
// multi-byte UTF-8 character counts as a digit, whether char is signed or not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Accepts both letter cases, so %x matches "1F" as well as "1f".
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Matches text against an English entry; args receive the placeholders' texts and kinds.
bool Match(std::string_view pattern, std::string_view text, std::vector<std::pair<char, std::string>>& args) {
  // Both strings are used up at the same moment only when every literal and placeholder has
  // matched. An empty pattern therefore accepts only empty remaining text.
  if (pattern.empty()) return text.empty();
  // A percent sign followed by a letter other than another percent sign is a placeholder. The
  // letter is its kind, and that kind travels with the captured value so Fill can tell an m value
  // from the rest.
  if (pattern[0] == '%' && pattern.size() > 1 && pattern[1] != '%') {
    // Fill uses the kind later: only values of kind m are translated again.
    const char kind = pattern[1];
    // The rest of the pattern has to match whatever text follows the value. That test is what
    // decides how long the value is.
    const std::string_view rest = pattern.substr(2);
    // Lengths are tried from the shortest up, with backtracking. Take pattern "Record %d no longer
    // exists." and text "Record 42 no longer exists.": length 1 ("4") leaves "2 no longer…", which
    // fails against " no longer…", so length 2 ("42") is the one kept.
    for (size_t length = 0; length <= text.size(); ++length) {
      // Numeric kinds may span only digits, so the search can stop at the first character that
      // doesn't fit, instead of trying every length.
      if (kind == 'd' || kind == 'x') {
        // A number needs at least one character, so the empty value that %s and %m may take is
        // skipped here.
        if (length == 0) continue;
        // Only the newest character needs checking, because the shorter lengths tried before it
        // have already checked every earlier one.
        const char c = text[length - 1];
        // A minus sign is allowed only as the first character of %d. With "-5", the '-' passes at
        // length 1 and the '5' passes at length 2.
        const bool fits = kind == 'd' ? IsDigit(c) || (length == 1 && c == '-') : IsHexDigit(c);
        // A character that doesn't fit stops every longer length as well, so the placeholder fails
        // outright instead of trying further lengths.
        if (!fits) return false;
        // A lone minus sign is not a number, so nothing is captured until a digit follows it.
        if (kind == 'd' && length == 1 && c == '-') continue;
      }
      // The value is pushed before the recursion, so values from later placeholders land after it
      // and the order of args follows the order of the pattern.
      args.emplace_back(kind, std::string(text.substr(0, length)));
      // A success at any depth ends the whole search with args complete. The first (shortest)
      // split that works is the one that wins.
      if (Match(rest, text.substr(length), args)) return true;
      // A failed length takes its value back out, so a failed match leaves args exactly as it
      // found them.
      args.pop_back();
    }
    // No length of this value lets the rest of the pattern match.
    return false;
  }
  // A doubled percent sign uses up two characters of the pattern but only one of the text, and the
  // comparison below requires that text character to be '%'.
  const size_t literal = pattern[0] == '%' ? 2 : 1;  // "%%" is one percent sign
  // A literal character must match exactly, byte for byte. This comparison is what lets the
  // pattern's quotes and punctuation act as anchors for the values around them.
  if (text.empty() || text[0] != pattern[0]) return false;
  // Moves past one text byte. UTF-8 characters such as quotation marks are therefore compared one
  // byte at a time.
  return Match(pattern.substr(literal), text.substr(1), args);
}

// A file's name without its folder: the user finds every table in the program's folder.
std::string NameOnly(const std::string& path) {
  // Only '/' is treated as a separator.
  const size_t slash = path.find_last_of('/');
  // "/data/x.dbf" gives "x.dbf", and a bare "x.dbf" comes back unchanged. A path that ends in '/'
  // gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of a file's path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  // Uses the same separator search as NameOnly, so the two functions split a path at the same
  // point.
  const size_t slash = path.find_last_of('/');
  // A bare name such as "x.dbf" lies in the current folder, so "." is returned.
  if (slash == std::string::npos) return ".";
  // "/x.dbf" gives "/" rather than an empty text, and "/data/x.dbf" gives "/data".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of good copies, kept in a function-local static so it exists whenever it is first
// used. It stays empty until SetGoodCopiesFolder sets it.
std::string& GoodCopiesFolder() {
  // Empty means no folder is known, and GoodCopyOf then always gives its fixed phrase.
  static std::string folder;
  // A reference is returned, so SetGoodCopiesFolder writes into this same object and GoodCopyOf
  // reads it.
  return folder;
}

// Where a good copy of the program's own file lies: its path in the folder of good copies
// when it is there, otherwise where the program's files keep it.
std::string GoodCopyOf(const std::string& path) {
  // Only the file's name is used, so a good copy is looked for under the same name, whatever
  // folder the failing path named.
  const std::string name = NameOnly(path);
  // With no folder set, no file-system check is made at all.
  if (!GoodCopiesFolder().empty()) {
    // Given folder "/opt/kv/templates" and path "/data/a.xml", the copy looked for is
    // "/opt/kv/templates/a.xml".
    const std::string copy = GoodCopiesFolder() + "/" + name;
    // Zero-initialised so that no field is read uninitialised if stat fails.
    struct stat status {};
    // The copy is named only when stat succeeds and shows a regular file (stat follows links). It
    // is wrapped in the same Hungarian quotation marks that the messages use.
    if (::stat(copy.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return "„" + copy + "”";
  }
  // The fallback when no folder is set or the copy isn't there. It is a fixed phrase, so the
  // message still reads whole.
  return "a program fájljai között, a templates mappában találja";
}

// Builds the message byte by byte. Multi-byte UTF-8 characters pass through unchanged, because
// none of their bytes is '%'.
std::string Fill(std::string_view hungarian, const std::vector<std::pair<char, std::string>>& args,
                 const std::string& fileName = {}) {
  // Built up one byte or one inserted value at a time.
  std::string out;
  // i advances past the extra characters of each placeholder as well; see the increments below.
  for (size_t i = 0; i < hungarian.size(); ++i) {
    // A percent sign in the last position has nothing after it, so it is copied as it stands.
    if (hungarian[i] == '%' && i + 1 < hungarian.size()) {
      // The character after the percent sign chooses the kind of placeholder.
      const char next = hungarian[i + 1];
      // %f names the error's file. It needs no captured value, since it is filled from the
      // fileName argument.
      if (next == 'f') {
        // When fileName is left at its default, this writes nothing, because the name of an empty
        // path is empty.
        out += NameOnly(fileName);
        // Skips the 'f' here; the loop's own increment then moves past the placeholder.
        ++i;
        continue;
      }
      // %n1, %p1, %c1: the name, the folder, a good copy of the file placeholder 1 holds.
      const bool ofFile = (next == 'n' || next == 'p' || next == 'c') && i + 2 < hungarian.size();
      // %n, %p and %c take their digit from the third character; a plain placeholder takes it from
      // the second.
      const char digit = ofFile ? hungarian[i + 2] : next;
      // Only one digit is read, so at most nine values can be referred to.
      if (digit >= '1' && digit <= '9') {
        // Placeholders are numbered from 1 in the Hungarian text but indexed from 0 in args.
        const size_t n = static_cast<size_t>(digit - '1');
        // A number beyond the captured values writes nothing, and the placeholder is still
        // skipped.
        if (n < args.size()) {
          // The captured text as Match cut it from the English message.
          const std::string& arg = args[n].second;
          // A value of kind m is a nested text, such as a reason or a system error, so it is
          // translated again. For "Invalid memo file \"x.dbt\": the block 7 cannot be read.", the
          // value "the block 7 cannot be read" comes back as "a(z) 7. blokk nem olvasható". The
          // same step translates the kind names (String, Integer, …) that follow "as type".
          if (!ofFile)
            out += args[n].first == 'm' ? UserText(arg) : arg;
          else if (next == 'n')
            out += NameOnly(arg);
          else if (next == 'p')
            out += FolderOf(arg);
          else
            out += GoodCopyOf(arg);
        }
        // Skips the digit, and the letter as well for %n, %p and %c. The loop's increment then
        // moves past the percent sign.
        i += ofFile ? 2 : 1;
        // Nothing else is written for a placeholder.
        continue;
      }
      // A doubled percent sign steps onto the second '%', which the next line writes as one
      // percent sign. Any other unknown sequence falls through and its '%' is copied as it stands.
      if (next == '%') ++i;
    }
    // Plain text, along with any percent sign that starts no placeholder.
    out += hungarian[i];
  }
  // Text after a value is copied unchanged, so the punctuation of the Hungarian form is kept.
  return out;
}

// Linear search in which the first row that matches wins, so the order of rows matters. The
// specific rows, such as "Cannot open \"%s\": the file is in exclusive use by another user.", come
// before the general row with %m. If they came after it, the %m row would catch their texts and
// the detail would be printed as a value.
const TUserText* Find(const std::string& text, std::vector<std::pair<char, std::string>>& args) {
  // Every row is tried until one matches, so a text that matches no row costs a pass over the
  // whole table.
  for (const TUserText& entry : kUserTexts) {
    // Each row starts with no captured values, so the values returned belong only to the row that
    // matched.
    args.clear();
    // The pointer refers into the static table, so it stays valid for the whole run of the
    // program.
    if (Match(entry.english, text, args)) return &entry;
  }
  // The text matches no row. Callers then keep the English text.
  return nullptr;
}

}  // namespace

// Affects only messages built after this call. The name is appended after a '/', so a folder given
// with a trailing slash produces a double slash, which stat accepts.
void SetGoodCopiesFolder(const std::string& folder) { GoodCopiesFolder() = folder; }

// Translates a single text, with no file name for %f to use.
std::string UserText(const std::string& text) {
  // Receives the values of the row that matches.
  std::vector<std::pair<char, std::string>> args;
  // The first row that matches decides the translation.
  const TUserText* entry = Find(text, args);
  // Unknown text is returned unchanged, so an untranslated message or nested reason reaches the
  // user in English instead of being lost.
  return entry ? Fill(entry->hungarian, args) : text;
}

// Prefers the row's form that names the file, when the error can supply one.
std::string UserText(const std::exception& error) {
  // Only an EDatabaseError carries a file name; every other exception goes straight to the plain
  // translation.
  const auto* database = dynamic_cast<const EDatabaseError*>(&error);
  // An empty file name would leave %f blank, so in that case the plain form is used.
  if (database && !database->FileName().empty()) {
    // Filled by the match below, and used only when the row has a form that names the file.
    std::vector<std::pair<char, std::string>> args;
    // Matches what() exactly as the plain path would, so both paths agree on which row applies.
    const TUserText* entry = Find(error.what(), args);
    // For "Record locked." on "/data/x.dbf", this gives the row's form with "Tábla: x.dbf" at its
    // end.
    if (entry && entry->namingTheFile) return Fill(entry->namingTheFile, args, database->FileName());
  }
  // The fallback also covers a database error whose row has no form that names the file. It runs
  // the table search a second time.
  return UserText(std::string(error.what()));
}

// Reads only what(), so the exception's type doesn't matter here. Among the rows shown, only
// "Record locked." is marked everyday.
bool IsEverydayEvent(const std::exception& error) {
  // The values are not used; Find only needs somewhere to put them.
  std::vector<std::pair<char, std::string>> args;
  // Uses the same first-match rule as UserText, so both agree on which row an error belongs to.
  const TUserText* entry = Find(error.what(), args);
  // Any text that matches no row counts as a failure.
  return entry && entry->everyday;
}

// True exactly when UserText would change the text. This includes a text that matches only through
// a row's %s or %m parts.
bool HasUserText(const std::string& text) {
  // The captured values are thrown away; only the fact of a match matters.
  std::vector<std::pair<char, std::string>> args;
  // A null result from Find means UserText would return the text unchanged.
  return Find(text, args) != nullptr;
}

// Lists the raw forms with their placeholders left unfilled. Each row gives one pair, plus a
// second pair for its form that names the file.
std::vector<std::pair<std::string, std::string>> UserTextTable() {
  // The list size equals the number of rows plus the number of rows that have a form that names
  // the file.
  std::vector<std::pair<std::string, std::string>> table;
  // The pairs follow the table's order, so the row Find picks first also comes first here.
  for (const TUserText& entry : kUserTexts) {
    // English keys are not unique. Several rows share a Hungarian form, and a row with a form that
    // names the file appears twice.
    table.emplace_back(entry.english, entry.hungarian);
    // Under the same English key, placed right after its plain form.
    if (entry.namingTheFile) table.emplace_back(entry.english, entry.namingTheFile);
  }
  // Returned by value, so changing the list leaves the table untouched.
  return table;
}

}  // namespace platform
