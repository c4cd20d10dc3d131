// TfrDBDataSet: a report dataset bound to a table dataset. A data band walks it from the first
// record to the end; other bands read its current record. Also used for the named tables a
// report reads ([System."TULAJDONOS"]).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/report/report_data.h"

namespace platform {

class TDataSet;
class TField;

class TfrDBDataSet : public TfrDataset {
 public:
  // name: how templates call it ("frDBDataSet1"); the dataset may be set later.
  explicit TfrDBDataSet(std::string name, TDataSet* dataSet = nullptr);
  TfrDBDataSet(const TfrDBDataSet&) = delete;
  TfrDBDataSet& operator=(const TfrDBDataSet&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet) {
    dataSet_ = dataSet;
    fields_.clear();
  }

  // The end-of-data test: receives the dataset's own answer and may change it.
  std::function<void(TfrDBDataSet& sender, bool& eof)> OnCheckEOF;

  std::string Name() const override { return name_; }
  // Opens the table dataset when it is closed; raises EReportError when none is set. The
  // fields that Value looked up are looked up again after it.
  void Open() override;
  void First() override;
  void Next() override;
  bool Eof() override;
  bool HasField(std::string_view field) override;
  // Texts as stored, numbers as numbers (with their stored digits where the dataset keeps
  // them), dates as dates, nulls as nulls.
  TfrValue Value(std::string_view field) override;

 private:
  TDataSet& Checked() const;
  std::string name_;
  TDataSet* dataSet_;
  // The fields Value found by name since Open: a long report reads the same few many times.
  std::map<std::string, const TField*, std::less<>> fields_;
};

}  // namespace platform
