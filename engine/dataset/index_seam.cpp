/*
 * Holds the single process-wide service set in a function-local static, replaced whole by
 * SetDatasetIndexServices.
 */
#include "engine/dataset/index_seam.h"

namespace dbf {

namespace {
TDatasetIndexServices& Services() {
  static TDatasetIndexServices services;
  return services;
}
}  // namespace

void SetDatasetIndexServices(TDatasetIndexServices services) { Services() = std::move(services); }

const TDatasetIndexServices& DatasetIndexServices() { return Services(); }

}  // namespace dbf
