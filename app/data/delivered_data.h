// The contents of the delivered tables: the name-day calendar and a starter set of towns.
#pragma once

#include <string>
#include <vector>

namespace app {

struct NameDayRow {
  std::string kod;  // "MM.DD"
  std::string nev;  // the day's main names, UTF-8, not yet cut to the field
};

struct TownRow {
  std::string kod;  // postcode
  std::string nev;  // town name, UTF-8
};

// One row for each day of a leap year, in day order (366 rows).
const std::vector<NameDayRow>& DeliveredNameDays();
// Budapest, the county seats and the larger towns with their main postcodes.
const std::vector<TownRow>& DeliveredTowns();

}  // namespace app
