/*
 * Tests how report templates are loaded: ParseTemplate reads template text given with a file name,
 * while LoadTemplate and TfrReport::LoadFromFile read from disk. The checks cover the fields the
 * parser fills, error messages that name the file and the fault, and the Hungarian texts a user
 * sees once RunGuarded passes an error to a scripted dialog service. They also cover refusing
 * special files and oversized files, and a report dropping its template after a failed load. Each
 * test first fixes the process-wide formats and Qt application through EnsureApplication and
 * writes its files into a TempDir that is removed at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/report/fr_report.h"
#include "platform/report/report_errors.h"
#include "platform/report/report_template.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"
#include "tests/platform/report/report_test_support.h"

namespace platform {
namespace {

using report_test::TempDir;

// Binary mode keeps the text byte for byte, with no line-end translation. If the file cannot be
// opened, nothing is written and no error is raised.
void Write(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The message of the EReportError that loading raises, or "" when nothing is raised.
std::string LoadError(const std::string& file) {
  // Only EReportError is caught here, so any other exception escapes and fails the calling test on
  // its own.
  try {
    LoadTemplate(file);
  } catch (const EReportError& e) {
    return e.what();
  }
  return {};
}

// Parses from a string, so no file is touched. The template has one data band holding a text, a
// line and a rect, and one empty title band.
TEST(TemplateLoader, ReadsReportBandsAndObjects) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Próba" orientation="landscape" marginLeft="15" fontSize="10">
  <band kind="masterData" dataset="frDBDataSet1" height="5">
    <text x="1" y="0" width="40" height="5" bold="true" align="right" frame="left,bottom" wrap="true"
          fill="#e0e0e0">Ár: [frDBDataSet1."ELADAR" #,##0.00] Ft</text>
    <line x1="0" y1="5" x2="100" y2="5" lineWidth="0.3"/>
    <rect x="0" y="0" width="10" height="5" stretch="true"/>
  </band>
  <band kind="title" height="20"/>
</report>)",
                                     "probe.lrf");
  EXPECT_EQ(t.name, "Próba");
  // A landscape template swaps the A4 sides, giving width 297 and height 210.
  EXPECT_DOUBLE_EQ(t.pageWidth, 297);  // landscape A4
  EXPECT_DOUBLE_EQ(t.pageHeight, 210);
  EXPECT_DOUBLE_EQ(t.marginLeft, 15);
  ASSERT_NE(t.Band(TfrBandKind::Title), nullptr);
  const TfrBand* data = t.Band(TfrBandKind::MasterData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->dataset, "frDBDataSet1");
  ASSERT_EQ(data->objects.size(), 3u);
  const TfrObject& text = data->objects[0];
  EXPECT_TRUE(text.bold);
  EXPECT_TRUE(text.wordWrap);
  EXPECT_EQ(text.align, TfrHAlign::Right);
  // The comma list "left,bottom" becomes the OR of the two frame flags.
  EXPECT_EQ(text.frame, frLeft | frBottom);
  // The "#rrggbb" colour is read as the hexadecimal number 0xe0e0e0.
  EXPECT_EQ(text.fill, 0xe0e0e0u);
  // The content splits into a leading literal "Ár: ", a field in brackets, and a trailing literal
  // " Ft". Index 1 is the field.
  ASSERT_EQ(text.segments.size(), 3u);
  EXPECT_EQ(text.segments[1].kind, TfrTextSegment::Kind::Field);
  EXPECT_EQ(text.segments[1].dataset, "frDBDataSet1");
  EXPECT_EQ(text.segments[1].field, "ELADAR");
  // The format is what follows the quoted field name inside the brackets.
  EXPECT_EQ(text.segments[1].format, "#,##0.00");
  EXPECT_EQ(text.segments[2].text, " Ft");
  EXPECT_EQ(data->objects[1].kind, TfrObjectKind::Line);
  EXPECT_DOUBLE_EQ(data->objects[1].x2, 100);
  EXPECT_TRUE(data->objects[2].stretch);
}

// Each case must produce a message that holds both the file's full path and the fragment that
// names its fault.
TEST(TemplateLoader, ErrorsNameTheFile) {
  report_test::EnsureApplication();
  TempDir dir;
  struct Case { const char* what; const char* content; const char* expected; };
  const Case cases[] = {
      {"not XML", "<report><band kind=\"title\" height=\"5\">", "line"},
      {"text after the document", "<report/><report/>", "line"},
      {"other root", "<raport/>", "<report>"},
      {"empty file", "", "empty"},
      {"unknown band", "<report><band kind=\"fejlec\" height=\"5\"/></report>", "unknown band kind \"fejlec\""},
      {"unknown attribute", "<report><band kind=\"title\" hieght=\"5\"/></report>", "unknown attribute \"hieght\""},
      {"bad number", "<report><band kind=\"title\" height=\"öt\"/></report>", "\"height\""},
      {"data band without dataset", "<report><band kind=\"masterData\" height=\"5\"/></report>", "needs a dataset"},
      {"second title", "<report><band kind=\"title\" height=\"5\"/><band kind=\"title\" height=\"5\"/></report>",
       "a second title band"},
      {"detail without master", "<report><band kind=\"detailData\" dataset=\"d\" height=\"5\"/></report>",
       "needs a masterData band"},
      {"band taller than a page", "<report><band kind=\"summary\" height=\"400\"/></report>", "does not fit"},
      {"unclosed field", "<report><band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" width=\"9\" height=\"5\">[System.\"CIM\"</text></band></report>",
       "'[' without ']'"},
      {"unknown object", "<report><band kind=\"title\" height=\"5\"><circle/></band></report>", "unknown object"},
      {"missing image", "<report><band kind=\"title\" height=\"5\"><image x=\"0\" y=\"0\" width=\"9\" height=\"5\" file=\"nincs.png\"/></band></report>",
       "nincs.png"},
  };
  // Every case writes to the same hibas.lrf, replacing the previous case's content before loading.
  for (const Case& c : cases) {
    const std::string file = dir.File("hibas.lrf");
    Write(file, c.content);
    const std::string message = LoadError(file);
    EXPECT_NE(message.find(file), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
  }

  // A missing file gets an exact message rather than a fragment.
  const std::string missing = dir.File("nincs.lrf");
  EXPECT_EQ(LoadError(missing), "Report template \"" + missing + "\" not found");
  // A directory under a template's name must also be refused, and the message must name it.
  std::filesystem::create_directory(dir.File("konyvtar.lrf"));
  EXPECT_NE(LoadError(dir.File("konyvtar.lrf")).find("konyvtar.lrf"), std::string::npos);
}

// A broken template reaches the user in Hungarian as the error display shows it: the
// template's file and line, the element, and what is wrong with the template's own words
// quoted, then what to do (put back the program's own file); the program's check of every
// shown message reads them too.
TEST(TemplateLoader, TemplateErrorsReachTheUserInHungarian) {
  // The expected dialog text is frame + case text + putBack, matched exactly, and it must be the
  // only error shown.
  report_test::EnsureApplication();
  TempDir dir;
  const std::string file = dir.File("szamla.lrf");
  // The common head: the general failure line, then the template's full path in Hungarian quotes.
  const std::string frame = "Hiba történt, a művelet nem fejeződött be.\nA(z) „" + file + "” nyomtatási minta ";
  const std::string putBack =
      "\nMásolja a program saját „szamla.lrf” fájljának ép példányát (a program fájljai között, a templates "
      "mappában találja) ebbe a mappába: „" +
      dir.path().string() + "” (innen olvassa a program a nyomtatási mintákat), majd próbálja újra.";
  // Puts the <text> element on the template's third line, so these cases report "3. sora".
  auto text = [](const char* attributes, const char* content) {
    return std::string(
               "<report>\n<band kind=\"title\" height=\"5\">\n<text x=\"0\" y=\"0\" width=\"9\" height=\"5\" ") +
           attributes + ">" + content + "</text></band></report>";
  };
  const struct {
    std::string content, shown;
  } cases[] = {
      {text("fontSize=\"300\"", "x"),
       "3. sora hibás (<text> elem): a betűméret („fontSize”) 1 és 200 pont között lehet"},
      {text("align=\"kozep\"", "x"),
       "3. sora hibás (<text> elem): a vízszintes igazítás („align”) „left”, „center” vagy „right” lehet"},
      {text("frame=\"kerek\"", "x"),
       "3. sora hibás (<text> elem): a keret („frame”) értéke „all”, „none” vagy a „left”, „top”, „right”, "
       "„bottom” szavak felsorolása lehet"},
      {text("hieght=\"5\"", "x"), "3. sora hibás (<text> elem): ismeretlen attribútum: „hieght”"},
      {text("bold=\"igen\"", "x"),
       "3. sora hibás (<text> elem): a(z) „bold” attribútum értéke „true” vagy „false” lehet"},
      {text("", "[System.\"CIM\""), "3. sora hibás: „[” záró „]” nélkül: „[System.\"CIM\"”"},
      {text("", "[SUM(x)]"),
       "3. sora hibás: a SUM egy adatforrás mezőjét összegzi, például SUM(név.\"MEZŐ\"): [SUM(x)]"},
      {"<report>\n<band kind=\"fejlec\" height=\"5\"/></report>",
       "2. sora hibás (<band> elem): ismeretlen sávfajta: „fejlec”"},
      {"<report>\n<band kind=\"title\" height=\"5\"><circle/></band></report>",
       "2. sora hibás (<circle> elem): ismeretlen elem; itt „text”, „line”, „rect” vagy „image” állhat"},
      {"<report paper=\"B5\"/>",
       "1. sora hibás (<report> elem): a papírméret („paper”) „A4”, „A5” vagy „Letter” lehet"},
      {"<report>\n<band kind=\"title\" height=\"5\"/>\n<band kind=\"title\" height=\"5\"/></report>",
       "3. sora hibás: a(z) „title” sáv másodszor szerepel"},
      {"<report><band kind=\"detailData\" dataset=\"d\" height=\"5\"/></report>",
       "hibás: a „detailData” sávhoz „masterData” sáv is kell"},
      {"<report><band kind=\"summary\" height=\"400\"/></report>",
       "hibás: a(z) „summary” sáv nem fér el egy oldalon az oldalfejléccel és az oldallábléccel együtt"},
      // Found when the report is prepared: names the data do not have.
      {text("", "[System.\"NINCSILYEN\"]"), "hibás: a(z) „System” adatai között nincs „NINCSILYEN” nevű mező"},
      {text("", "[Rendszer.\"CIM\"]"), "hibás: ismeretlen adatcsoport vagy tábla („Rendszer”) itt: [Rendszer.\"CIM\"]"},
      {text("", "[OLDALSZAM]"), "hibás: ismeretlen név: [OLDALSZAM]"},
  };
  // The System dataset has only the CIM field. The last three cases load without error and fail
  // only in PrepareReport, on names that these data do not hold.
  report_test::VectorDataset system("System", {{{"CIM", TfrValue::Text("Fő utca 1.")}}});
  for (const auto& c : cases) {
    Write(file, c.content);
    // A fresh TScriptedDialogs for each case keeps Texts("error") to that case's message alone.
    // The override lasts until the end of the loop body.
    TScriptedDialogs dialogs;
    TDialogServiceOverride use(dialogs);
    // The expectation below relies on RunGuarded catching the report error and showing it through
    // the overridden dialog service.
    RunGuarded([&] {
      TfrReport report;
      report.AddDataSet(&system);
      report.LoadFromFile(file);
      report.PrepareReport();
    });
    EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{frame + c.shown + putBack}) << c.content;
  }
}

// The system's reason is the catalogue's, the same under hu_HU.UTF-8 and C.UTF-8 (not the C
// library's translation, capitalised in mid-sentence).
TEST(TemplateLoader, BothLocalesAnUnreadableTemplateSaysWhyInHungarian) {
  report_test::EnsureApplication();
  TempDir dir;
  // "mentes" is made a plain file, so the template path under it has a non-directory component.
  // The expected reason is therefore "nem mappa".
  Write(dir.File("mentes"), "x");
  const std::string file = dir.File("mentes/szamla.lrf");
  TScriptedDialogs dialogs;
  TDialogServiceOverride use(dialogs);
  RunGuarded([&] { TfrReport().LoadFromFile(file); });
  // The put-back advice names the template's parent, "mentes", as the folder the program reads
  // templates from.
  EXPECT_EQ(dialogs.Texts("error"),
            std::vector<std::string>{"Hiba történt, a művelet nem fejeződött be.\nA(z) „" + file +
                                     "” nyomtatási minta nem olvasható: nem mappa.\nEllenőrizze, hogy a felhasználó "
                                     "olvashatja-e a fájlt. Másolja a program saját „szamla.lrf” fájljának ép "
                                     "példányát (a program fájljai között, a templates mappában találja) ebbe a "
                                     "mappába: „" +
                                     dir.File("mentes") +
                                     "” (innen olvassa a program a nyomtatási mintákat), majd próbálja újra."});
}

// The advice for a missing template names the folder the program reads it from, given as the
// program gives it (a bare name in the working directory), and where a good copy lies.
TEST(TemplateLoader, AMissingTemplateNamesItsFolderAndAGoodCopy) {
  report_test::EnsureApplication();
  TempDir work;
  TempDir copies;
  Write(copies.File("szamla.lrf"), "<report/>");
  // The bare name loaded below is resolved against the working directory, so that directory is
  // switched to a temporary one.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work.path().string());
  // The guard puts back the old working directory and clears the good-copies folder when the test
  // ends. This still happens when an ASSERT returns early, so later tests are not affected.
  struct TRestore {
    std::filesystem::path dir;
    ~TRestore() {
      std::filesystem::current_path(dir);
      SetGoodCopiesFolder("");
    }
  } restore{before};
  const std::string where =
      "ebbe a mappába: „" + work.path().string() + "” (innen olvassa a program a nyomtatási mintákat)";
  // The same missing template is loaded twice: once with no good-copies folder, where the advice
  // is generic, and once with one, where the advice names the good copy's path.
  for (const bool known : {false, true}) {
    SetGoodCopiesFolder(known ? copies.path().string() : "");
    TScriptedDialogs dialogs;
    TDialogServiceOverride use(dialogs);
    // The message shows the bare name resolved to work/szamla.lrf.
    RunGuarded([] { TfrReport().LoadFromFile("szamla.lrf"); });
    ASSERT_EQ(dialogs.Texts("error").size(), 1u);
    const std::string shown = dialogs.Texts("error")[0];
    EXPECT_NE(shown.find("A(z) „" + work.File("szamla.lrf") + "” nyomtatási minta nem található."), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(where), std::string::npos) << shown;
    EXPECT_NE(shown.find(known ? "ép példányát („" + copies.File("szamla.lrf") + "”)"
                               : "ép példányát (a program fájljai között, a templates mappában találja)"),
              std::string::npos)
        << shown;
  }
}

// Templates and their pictures lie where co-workers can write: a link to a device, a FIFO or a
// huge file is refused at once, naming the file, and nothing is read from it.
TEST(TemplateLoader, OnlyRegularFilesOfBoundedSizeAreRead) {
  report_test::EnsureApplication();
  TempDir dir;
  const std::string fifo = dir.File("fifo.lrf");
  // A named pipe with mode 0600. Reading it would block, so it must be refused before any read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A symlink to /dev/zero, which gives endless data, is refused as not a regular file.
  std::filesystem::create_symlink("/dev/zero", dir.File("zero.lrf"));
  // 5u << 20 is 5,242,880 bytes of padding, above the 4,194,304-byte limit named in the expected
  // message.
  Write(dir.File("big.lrf"), "<report>" + std::string(5u << 20, ' ') + "</report>");
  std::filesystem::create_symlink("/dev/zero", dir.File("zero.png"));
  // The image links to the FIFO, so an image path is checked as well as the template path.
  std::filesystem::create_symlink(fifo, dir.File("fifo.png"));
  // Writes a template beside the image, named image + ".lrf", that refers to the image by its
  // absolute path. It returns that template's name.
  const auto withImage = [&](const std::string& image) {
    const std::string file = image + ".lrf";
    Write(file, "<report><band kind=\"title\" height=\"5\"><image x=\"0\" y=\"0\" width=\"9\" height=\"5\" file=\"" +
                    image + "\"/></band></report>");
    return file;
  };
  const struct {
    std::string file, expected;
  } cases[] = {
      {fifo, "Cannot read report template \"" + fifo + "\": it is not a regular file"},
      {dir.File("zero.lrf"), "Cannot read report template \"" + dir.File("zero.lrf") + "\": it is not a regular file"},
      {dir.File("big.lrf"),
       "Cannot read report template \"" + dir.File("big.lrf") + "\": it is larger than 4194304 bytes"},
      {withImage(dir.File("zero.png")), "image file \"" + dir.File("zero.png") + "\" is not a regular file"},
      {withImage(dir.File("fifo.png")), "image file \"" + dir.File("fifo.png") + "\" is not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string error = LoadError(c.file);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(HasUserText(error)) << error;  // said in Hungarian too
  }
}

// After a good load that prepares one page, a failed load must leave the report with no file name,
// no prepared pages, and nothing it can prepare or print.
TEST(TemplateLoader, ReportKeepsNoTemplateAfterAFailedLoad) {
  report_test::EnsureApplication();
  TempDir dir;
  Write(dir.File("jo.lrf"), "<report><band kind=\"title\" height=\"5\"/></report>");
  TfrReport report;
  report.LoadFromFile(dir.File("jo.lrf"));
  report.PrepareReport();
  EXPECT_EQ(report.PreparedPages().size(), 1u);
  // nincs.lrf does not exist, so this load fails.
  EXPECT_THROW(report.LoadFromFile(dir.File("nincs.lrf")), EReportError);
  EXPECT_EQ(report.FileName(), "");
  EXPECT_TRUE(report.PreparedPages().empty());
  EXPECT_THROW(report.PrepareReport(), EReportError);
  EXPECT_THROW(report.PrintPreparedReport("", 1), EReportError);  // nothing prepared, nothing printed
}

}  // namespace
}  // namespace platform
