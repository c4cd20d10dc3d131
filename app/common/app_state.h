// Process-wide state of the application, made by the main window's start-up and read by
// every form: copies of the settings record, the interface colours, the search options,
// the article picked for the event card. All of it lives for the whole run and is reached
// only from the GUI thread. Also the business year as the shared settings table holds it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/field_types.h"
#include "platform/ui/colours.h"

namespace app {

// Copies of fields of the settings record (System.DBF), each named after its field.
struct TSettingsCache {
  std::string AKTEV;       // business year, first part of every invoice number
  std::string TULAJDONOS;  // issuer's name
  std::string ADOSZAM;     // issuer's tax number
  std::string IRSZAM;      // issuer's postcode
  std::string TownLine;    // IRSZAM + " " + VAROS
  std::string CIM;         // issuer's street address
  std::string EUBANK;      // bank account of foreign-currency invoices
  int32_t PELDANYSZ = 0;   // printed copies of an invoice
  bool LEPORELLO = false;  // true: single sheets, false: continuous forms
  bool KELLKESES = false;  // print the late-payment note
  std::string K_SZOVEG;    // the late-payment note
  bool KELLSZOVEG = false; // print the general note
  std::string SZ_SZOVEG;   // the general note
  bool LOGIKA2 = false;    // barcode search in use
  bool LOGIKA4 = false;    // the payable of a cash invoice rounded to five forints
  bool LOGIKA5 = false;    // the discount is shown
  bool KELLSOUND = false;  // start and end sounds
  bool KELLLOGO = false;   // a logo is wanted on the invoice
  bool KELLJELSZO = false; // password protection wanted (stored and shown only)
};
extern TSettingsCache SettingsCache;

// The nine interface colours (colour n at index n - 1) and their defaults.
inline constexpr platform::TAppColourSet DefaultAppColours = {
    0x815E3D, 0x94683E, platform::clSilver, platform::clWhite, platform::clBlack,
    0xCFCFCF, platform::clWhite, platform::clBlack, platform::clBlue};
extern platform::TAppColourSet AppColours;

// The options of the type-ahead searches and code look-ups: {case-insensitive, partial key}
// once the start-up has run.
extern platform::TLocateOptions AppLocateOptions;

// KOD and NEV of the article picked for the event card.
extern std::string PickedArticleCode;
extern std::string PickedArticleName;

// The help file the application names (the program never opens it).
extern std::string ApplicationHelpFile;

// The business year (AKTEV) as the shared settings table holds it now, read through a handle
// of its own, so that a change made at another workstation counts without a restart;
// SettingsCache's when the table holds none.
std::string SharedBusinessYear();

// The texts every route of a form that is not built yet shows.
inline constexpr const char* UnderDevelopmentText = "A programrész fejlesztés alatt.";

}  // namespace app
