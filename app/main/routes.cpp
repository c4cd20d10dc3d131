#include "app/main/routes.h"

namespace app {

// Made on the first call; later calls return the same object.
TMainRoutes& MainRoutes() {
  static TMainRoutes routes;
  return routes;
}

}  // namespace app
