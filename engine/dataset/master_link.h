// TDbfMasterLink: the data link of a detail table dataset to its master's data
// source. It compiles the MasterFields text as an expression over the master
// table's fields and, whenever the master's current record changes, has the detail
// range its selected index on the master's key.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/expr/field_expr.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/value.h"

namespace dbf {

class TDbfTable;

class TDbfMasterLink : public platform::TDataLink {
 public:
  explicit TDbfMasterLink(TDbfTable& detail);
  ~TDbfMasterLink() override;

  const std::string& MasterFieldNames() const { return masterFieldNames_; }
  // A different text is compiled at once when the link is active.
  void SetMasterFieldNames(const std::string& value);
  bool MasterKeyValid() const { return masterKeyValid_; }
  // The master key on the master's current record: a text (right-trimmed, as the
  // program reads it) or a number; null without a compiled key or master record.
  platform::Variant MasterKeyValue();
  // The master dataset when it is a table dataset, else nullptr.
  TDbfTable* MasterTable() const;

  platform::TDataSet* DetailDataSet() const override;

  std::function<void()> MasterChangeHandler;   // the detail's MasterRecordChanged
  std::function<void()> MasterDisableHandler;  // the detail's MasterLinkDisabled

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(platform::TField* field) override;
  void CheckBrowseMode() override;

 private:
  void Activate();

  TDbfTable& detail_;                           // DetailDataset, the owner
  std::unique_ptr<TDbfParser> masterKeyParser_; // compiled MasterFields
  std::string masterFieldNames_;
  bool masterKeyValid_ = false;
};

}  // namespace dbf
