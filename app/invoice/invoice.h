// app/invoice: the invoice lists and the invoice entry forms.
//   eladasok.h    Teladasok (eladasok, eladasok_deviza): the invoice list with new, change, payment dates and
//                 the line handover to and from the work table; TInvoiceSide, what differs
//                 between the domestic and the foreign-currency side; ShowDomesticInvoices,
//                 ShowForeignInvoices
//   szamlaimp1.h  Tszamlaimp1 (szamlaimp1): the invoice entry form with the customer pick,
//                 the line grid with its pickers and barcode entry, and the totals
//   amount_edit.h TAmountEdit: the data edit of the gross total ("%9.2N" when not focused)
//   invoice_support.h  SetDeclaredText: a text cut to the length its component declares;
//                 IsInvoiceDate; TTableMark, the lock by which an entry owns its work table
//                 and a new invoice is numbered one workstation at a time
//   invoice_summary.h  TInvoiceSummary: the printed invoice's VAT summary and totals
//   rules/invoice_rules.h  the invoice arithmetic without Qt (its own library,
//                 app_invoice_rules): decimal amounts, the VAT rate table, per-rate totals,
//                 forint equivalents, cash rounding, the next invoice number
//   Printing and preview are the list's "Számláz" and "Mutasd" (eladasok.h).
#pragma once

#include "app/invoice/amount_edit.h"
#include "app/invoice/eladasok.h"
#include "app/invoice/invoice_summary.h"
#include "app/invoice/invoice_support.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/invoice/szamlaimp1.h"
