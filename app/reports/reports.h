// app/reports: the invoice list reports, the clearing of the invoices and the article
// event card.
//   nyomtatasok.h   Tnyomtatasok (`nyomtatasok`): the report data module of the list reports
//   list_reports.h  IssuedInvoicesReport, UnpaidInvoicesReport ("Listák"), ClearInvoices
//                   ("Special" > "Üzembehelyezés" > "Számlák törlése")
//   forakkarton.h   Tforakkarton (`forakkarton`): the article event card over forg100.dbf
#pragma once

#include "app/reports/forakkarton.h"
#include "app/reports/list_reports.h"
#include "app/reports/nyomtatasok.h"
