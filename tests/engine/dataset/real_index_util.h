// The real index layer for the dataset tests, installed for the lifetime of an
// object (the stand-in and the tests without an index layer find nothing of it).
#pragma once

#include "engine/dataset/index_seam.h"
#include "engine/file/table_index.h"
#include "engine/index/table_index_files.h"

namespace dbf::testing {

class TRealIndexLayer {
 public:
  TRealIndexLayer() { InstallIndexLayer(); }
  ~TRealIndexLayer() {
    SetDatasetIndexServices(TDatasetIndexServices());
    SetProductionIndexFactory(nullptr);
    SetTableOpenHook(nullptr);
  }
  TRealIndexLayer(const TRealIndexLayer&) = delete;
  TRealIndexLayer& operator=(const TRealIndexLayer&) = delete;
};

}  // namespace dbf::testing
