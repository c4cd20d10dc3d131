// kv-readme-pictures DIR PICTURE: the data folder of the README's pictures and the picture
// of an invoice. It makes the delivered tables in DIR, enters a sample issuer, customer,
// articles and one invoice through the program's own table components, and saves the
// print preview of that invoice ("Mutasd" in the domestic invoice list) as PICTURE.
// The report templates must lie in DIR, which becomes the working directory.
// tools/readme-pictures.sh runs it, then the program itself on DIR for the main window.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"
#include "app/invoice/eladasok.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/main/fomenu.h"
#include "app/main/system_locale.h"
#include "engine/dataset/table_dataset.h"
#include "platform/report/fr_report.h"
#include "platform/report/preview_form.h"
#include "platform/ui/app_style.h"
#include "platform/ui/translations.h"

namespace {

using TRow = std::map<std::string, std::string>;

// Appends rows (field -> text) through a table component of the program.
void AppendRows(const char* owner, const char* name, const std::vector<TRow>& rows) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.SetMasterSource(nullptr);
  table.Open();
  for (const TRow& row : rows) {
    if (table.IsEmpty() || std::string(owner) != "Tfomenu")
      table.Append();
    else
      table.Edit();  // the settings table has one record
    for (const auto& [field, value] : row) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  table.Close();
}

void EnterSampleData() {
  AppendRows("Tfomenu", "table1",
             {{{"TULAJDONOS", "Minta Kereskedelmi Kft."},
               {"IRSZAM", "1117"},
               {"VAROS", "Budapest"},
               {"CIM", "Példa utca 12."},
               {"ADOSZAM", "12345678-2-43"},
               {"BANK", "11700000-12345678-00000000"},
               {"TELEFON", "+36 1 234 5678"},
               {"EMAIL", "iroda@minta.hu"},
               {"ALAIRAS", "Minta Anna"},
               {"AKTEV", "2025"},
               {"PELDANYSZ", "2"}}});
  AppendRows("Tfugyfelek", "table1",
             {{{"KOD", "00001"},
               {"NEV1", "Kovács és Társa Bt."},
               {"IRSZAM", "6720"},
               {"VAROS", "Szeged"},
               {"CIM", "Kárász utca 5."},
               {"ADOSZAM", "87654321-1-06"},
               {"FIZMOD", "Átutalás"},
               {"ATUT_HAT", "8"}}});
  const std::vector<TRow> articles = {
      {{"KOD", "A0001"}, {"NEV", "Irodai papír A4, 500 lap"}, {"AFA", "27"}, {"ITJSZTJ", "4802"},
       {"MEGYSEG", "doboz"}, {"ELADAR", "2490"}},
      {{"KOD", "A0002"}, {"NEV", "Golyóstoll, kék"}, {"AFA", "27"}, {"ITJSZTJ", "9608"}, {"MEGYSEG", "db"},
       {"ELADAR", "350"}},
      {{"KOD", "A0003"}, {"NEV", "Szakkönyv: Könyvelés kezdőknek"}, {"AFA", "5"}, {"ITJSZTJ", "4901"},
       {"MEGYSEG", "db"}, {"ELADAR", "5900"}},
      {{"KOD", "S0001"}, {"NEV", "Kiszállítás"}, {"AFA", "27"}, {"ITJSZTJ", ""}, {"MEGYSEG", "alk."},
       {"ELADAR", "1500"}}};
  AppendRows("Tfforaktar", "table1", articles);

  const std::string number = "2025-00001";
  AppendRows("Teladasok", "table1",
             {{{"KOD", number},
               {"EGYEDIVEVO", "T"},
               {"AVKOD", "00001"},
               {"AVNEV1", "Kovács és Társa Bt."},
               {"AVIRSZAM", "6720"},
               {"AVVAROS", "Szeged"},
               {"AVCIM", "Kárász utca 5."},
               {"AVADOSZAM", "87654321-1-06"},
               {"FIZMOD", "Átutalás"},
               {"DATUM", "2025.03.14"},
               {"TELJ_DAT", "2025.03.14"},
               {"FIZ_HAT", "2025.03.22"}}});
  const char* const quantities[] = {"10", "25", "2", "1"};
  std::vector<TRow> lines;
  for (size_t i = 0; i < articles.size(); ++i) {
    const TRow& a = articles[i];
    lines.push_back({{"KOD", number},
                     {"CIKKSZAM", a.at("KOD")},
                     {"NEV", a.at("NEV")},
                     {"ITJ", a.at("ITJSZTJ")},
                     {"AFA", a.at("AFA")},
                     {"MEGYSEG", a.at("MEGYSEG")},
                     {"EGYSEGAR", a.at("ELADAR")},
                     {"KESZLET", quantities[i]},
                     {"AVKOD", "00001"},
                     {"DATUM", "2025.03.14"}});
  }
  AppendRows("Teladasok", "table2", lines);
}

int Run(const std::string& dir, const std::string& picture) {
  const std::string base = QDir(QString::fromStdString(dir)).absolutePath().toStdString() + "/";
  dbf::SetBasePathFunction([base] { return base; });
  app::CreateDeliveredSet(base, base);
  QDir::setCurrent(QString::fromStdString(base));
  EnterSampleData();

  // As the program starts: the main window reads the settings, then the list opens.
  auto mainWindow = std::make_unique<app::Tfomenu>();
  auto list = std::make_unique<app::Teladasok>();
  // The header's totals as the entry form's "Számol" writes them.
  std::vector<app::TInvoiceLine> lines;
  for (list->table2->First(); !list->table2->Eof(); list->table2->Next()) lines.push_back(app::LineOf(*list->table2));
  list->table1->Edit();
  app::WriteTotals(*list->table1, app::ComputeTotals(lines, app::HeaderRules(*list->table1, false, false)));
  list->table1->Post();

  bool saved = false;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool) {
    platform::TfrPreviewForm preview(report.PreparedPages(), QString::fromStdString(report.Title()));
    preview.show();
    QApplication::processEvents();
    saved = preview.grab().save(QString::fromStdString(picture), "PNG");
  });
  list->BitBtn6Click();
  platform::TfrReport::SetPreviewHook(nullptr);
  list.reset();
  mainWindow.reset();
  if (!saved) {
    std::fprintf(stderr, "kv-readme-pictures: %s was not written\n", picture.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "use: kv-readme-pictures DIR PICTURE\n");
    return 2;
  }
  QApplication application(argc, argv);
  // The system locale's formats, as the program reads them (the desktop's are left out:
  // the pictures should not depend on who makes them).
  app::LoadSystemLocale();
  platform::InstallHungarian();
  platform::InstallAppStyle();
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kv-readme-pictures: %s\n", error.what());
    return 1;
  }
}
