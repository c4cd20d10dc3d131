// The main window's ways into the forms that live above app/main (lists, invoices,
// reports) and into the forms of app/main that are built on their own. The program entry
// sets a hook for each form that exists; a route whose hook is unset is a part of the
// program still under development and shows "A programrész fejlesztés alatt.".
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace app {

// A modal route: creates its form, shows it modally and frees it (or shows a long-lived
// form modally); returns when the form has closed.
using TRoute = std::function<void()>;

// Makes one long-lived form at start-up (its creation opens its tables and applies the
// colours); the program frees it when the main window has closed.
using TFormMaker = std::function<std::unique_ptr<QObject>()>;

struct TMainRoutes {
  // Long-lived forms, made in this order after the main window and the data module.
  TFormMaker CreateArticleList;         // Tfforaktar, instance fforaktar
  TFormMaker CreateCustomerList;        // Tfugyfelek, instance fugyfelek
  TFormMaker CreateClassificationList;  // Titjsztj, instance itjsztj
  TFormMaker CreateTownList;            // Tvarosok, instance varosok

  TRoute DomesticInvoices;      // Teladasok on its last invoice header
  TRoute ForeignInvoices;       // Teladasok_deviza on its last invoice header
  TRoute ArticleList;           // fforaktar shown modally
  TRoute Customers;             // fugyfelek shown modally
  TRoute Towns;                 // varosok shown modally
  TRoute ClassificationNumbers; // itjsztj shown modally
  TRoute NameDayCalendar;       // Tnaptar
  TRoute IssuedInvoicesReport;  // report of all issued invoices
  TRoute UnpaidInvoicesReport;  // report of the unpaid invoices
  TRoute ClearInvoices;         // clears all invoices after confirmation
  TRoute Backup;                // Tmentes
  TRoute SettingsDialog;        // Tregisztracio1
  TRoute ColourSettings;        // Tszinbeallitas

  // Event card: the long-lived article list shown as a pick list ("Kiválasztás", "Mégse"),
  // true when an article was picked, which is then the list's current article (its search
  // box is emptied after every pick, taken or cancelled); the KOD and NEV of that article;
  // and the event card form Tforakkarton, made anew for each use.
  std::function<bool()> PickArticle;
  std::function<std::pair<std::string, std::string>()> CurrentArticle;
  std::function<std::unique_ptr<QDialog>()> CreateEventCard;

  // The backup's hold on the invoices: what storing an invoice needs, held until the returned
  // object is freed (null when another workstation is storing one and did not finish within
  // the milliseconds given); and whether another workstation is entering an invoice now.
  std::function<std::shared_ptr<void>(int waitMs)> HoldInvoiceStores;
  std::function<bool()> InvoiceEnteredElsewhere;
};

// The routes of this run (all unset until the program entry or a test sets them).
TMainRoutes& MainRoutes();

}  // namespace app
