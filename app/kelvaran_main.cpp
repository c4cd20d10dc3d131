// The program: wires the main window's routes to the forms of the modules above app/main,
// then runs the start-up and the event loop (app/main/program.h).
#include "app/invoice/invoice.h"
#include "app/invoice/store_hold.h"
#include "app/lists/list_support.h"
#include "app/lists/lists.h"
#include "app/main/mentes.h"
#include "app/main/program.h"
#include "app/main/regisztracio1.h"
#include "app/main/routes.h"
#include "app/main/szinbeallitas.h"
#include "app/reports/reports.h"

namespace {

// Each form module sets its routes here as its forms come into being; a route left unset
// shows "A programrész fejlesztés alatt.".
void WireRoutes(app::TMainRoutes& routes) {
  // Master-data lists, made at start-up and kept (app/lists).
  routes.CreateArticleList = [] { return std::make_unique<app::Tfforaktar>(); };
  routes.CreateCustomerList = [] { return std::make_unique<app::Tfugyfelek>(); };
  routes.CreateClassificationList = [] { return std::make_unique<app::Titjsztj>(); };
  routes.CreateTownList = [] { return std::make_unique<app::Tvarosok>(); };
  routes.ArticleList = [] { app::ShowList(*app::fforaktar, *app::fforaktar->table1); };
  routes.Customers = [] { app::ShowList(*app::fugyfelek, *app::fugyfelek->table1); };
  routes.Towns = [] { app::ShowList(*app::varosok, *app::varosok->table1); };
  routes.ClassificationNumbers = [] { app::ShowList(*app::itjsztj, *app::itjsztj->table1); };
  routes.NameDayCalendar = [] {
    app::Tnaptar calendar;
    calendar.ShowModal();
    calendar.hide();
  };
  routes.PickArticle = app::PickEventCardArticle;
  routes.CurrentArticle = [] {
    dbf::TDbfTable& articles = *app::fforaktar->table1;
    return std::make_pair(articles.FieldByName("KOD")->AsString(), articles.FieldByName("NEV")->AsString());
  };
  // Domestic invoices (app/invoice).
  routes.DomesticInvoices = app::ShowDomesticInvoices;
  routes.ForeignInvoices = app::ShowForeignInvoices;
  // Settings, colours and backup (app/main).
  routes.SettingsDialog = app::ShowSettingsDialog;
  routes.ColourSettings = app::ShowColourSettings;
  routes.Backup = app::ShowBackupForm;
  routes.HoldInvoiceStores = app::HoldInvoiceStores;
  routes.InvoiceEnteredElsewhere = app::InvoiceEnteredElsewhere;
  // Invoice list reports, clearing of the invoices, event card (app/reports).
  routes.IssuedInvoicesReport = [] { app::IssuedInvoicesReport(); };
  routes.UnpaidInvoicesReport = [] { app::UnpaidInvoicesReport(); };
  routes.ClearInvoices = [] { app::ClearInvoices(); };
  routes.CreateEventCard = []() -> std::unique_ptr<QDialog> { return std::make_unique<app::Tforakkarton>(); };
}

}  // namespace

int main(int argc, char** argv) {
  WireRoutes(app::MainRoutes());
  return app::RunProgram(argc, argv);
}
