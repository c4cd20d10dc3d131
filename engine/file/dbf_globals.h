// The engine-wide settings object: default code pages and language id for
// opening and creating tables, the currency-as-BCD switch and the owner name
// that record locks publish in a _DBASELOCK field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbf {

class TDbfGlobals {
 public:
  TDbfGlobals();
  TDbfGlobals(const TDbfGlobals&) = delete;
  TDbfGlobals& operator=(const TDbfGlobals&) = delete;

  // Language id of new tables from a code page and the default locale (2057).
  void ApplyNewTableCodePage(int32_t codePage);
  // True when the code page was reported as installed (the list stays empty here).
  bool HasCodePage(int32_t codePage) const;

  std::vector<int32_t> InstalledCodePages;  // Code pages the platform reports
  bool CurrencyInBcd = true;                // Native Y fields map to ftBCD
  int32_t OpenCodePageDefault = 1252;       // Code page of tables that name none
  uint8_t NewTableLanguageId = 0;           // Language id written into new tables
  std::string LockOwnerName;                // Host name, at most 64 bytes
  int32_t LockOwnerNameLength = 0;          // Length of LockOwnerName
};

// The one settings object; created on first use, lives to program end.
TDbfGlobals& GlobalSettings();

}  // namespace dbf
