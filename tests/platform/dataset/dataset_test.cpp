// The dataset framework's own behaviour, driven through the in-memory dataset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "tests/support/memory_dataset.h"

namespace platform {
namespace {

// A dataset of n rows: ID 1..n, NAME "r1".."rn".
void Fill(TMemoryDataSet& ds, int n) {
  // Only FieldDefs and rows are set up. Field objects appear as default fields at Open unless a
  // test adds its own.
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("NAME", ftString, 20);
  for (int i = 1; i <= n; ++i) ds.AddRow({Variant(i), Variant("r" + std::to_string(i))});
}

// FieldByName raises EDatabaseError for an unknown name, so this fails loudly if ID is missing.
int CurrentId(TDataSet& ds) { return ds.FieldByName("ID")->AsInteger(); }

// Records what a link hears.
class RecordingLink : public TDataLink {
 public:
  // Every notification appends one entry, in arrival order, so tests can compare whole sequences.
  std::vector<std::string> log;
  int changes = 0;
  int scrolls = 0;
  int actives = 0;
  int updates = 0;
  // When set, UpdateData writes "typed" into NAME, much as a control flushes its text before a
  // post.
  bool writeOnUpdate = false;

 protected:
  void ActiveChanged() override { ++actives; log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { ++changes; log.push_back("change"); }
  void DataSetScrolled(int32_t distance) override {
    ++scrolls;
    log.push_back("scroll " + std::to_string(distance));
  }
  void RecordChanged(TField* field) override {
    // A null field means the whole record changed, not one field.
    log.push_back(field ? "field " + field->FieldName() : "record");
  }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  // The dataset calls this during Post, as LinksWriteWhatTheUserTypedBeforePost shows.
  void UpdateData() override {
    ++updates;
    if (writeOnUpdate) DataSet()->FieldByName("NAME")->SetAsString("typed");
  }
};

TEST(DataSetTest, OpenNavigateAndClose) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  EXPECT_FALSE(ds.Active());
  ds.Open();
  ds.Open();  // a second open does nothing
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Next();
  ds.Next();
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_FALSE(ds.Eof());
  ds.Next();  // on the last record: Eof without moving
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 2);
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(CurrentId(ds), 1);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(CurrentId(ds), 1);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(CurrentId(ds), 3);
  // MoveBy answers the distance actually moved. From record 3, -5 stops at record 1 after two
  // steps and answers -2.
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(CurrentId(ds), 1);
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(CurrentId(ds), 3);
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
  // Navigation on a closed set raises.
  EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(DataSetTest, EmptySet) {
  TMemoryDataSet ds;
  Fill(ds, 0);
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  // With no record, a field reads null and its AsString is "".
  EXPECT_TRUE(ds.FieldByName("NAME")->IsNull());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "");
  EXPECT_TRUE(ds.GetBookmark().IsEmpty());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  ds.Next();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetTest, EditOnEmptySetAppends) {
  TMemoryDataSet ds;
  Fill(ds, 0);
  int newRecords = 0;
  ds.OnNewRecord = [&](TDataSet&) { ++newRecords; };
  ds.Open();
  // Edit on an empty set turns into an insert, so the state is dsInsert and OnNewRecord fires
  // once.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(newRecords, 1);
  EXPECT_FALSE(ds.IsEmpty());
  ds.FieldByName("ID")->SetAsInteger(7);
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 1);
  EXPECT_EQ(CurrentId(ds), 7);
}

TEST(DataSetTest, AppendPostLandsOnTheNewRecord) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  ds.Open();
  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  // Modified stays false after Append until a field is written, and Post clears it again.
  EXPECT_FALSE(ds.Modified());
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(4);
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(CurrentId(ds), 4);
  ds.Prior();
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST(DataSetTest, CancelledAppendReturnsToTheLastRecord) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  ds.Open();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(9);
  // Cancelling the append throws away its buffer, and the current record goes back to ID 3.
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 3);
  EXPECT_EQ(CurrentId(ds), 3);
}

TEST(DataSetTest, WritesNeedEditOrInsert) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.Open();
  try {
    ds.FieldByName("NAME")->SetAsString("x");
    FAIL() << "a write in browse mode must raise";
  } catch (const EDatabaseError& e) {
    // The message text is checked exactly.
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  EXPECT_THROW(ds.Post(), EDatabaseError);
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Edit();  // nothing while editing
  ds.FieldByName("NAME")->SetAsString("changed");
  ds.Post();
  EXPECT_EQ(ds.RowValue(0, "NAME").AsString(), "changed");
}

TEST(DataSetTest, CheckBrowseModePostsOrCancels) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  int posts = 0, cancels = 0;
  ds.BeforePost = [&](TDataSet&) { ++posts; };
  ds.BeforeCancel = [&](TDataSet&) { ++cancels; };
  ds.Open();

  ds.Edit();  // untouched: cancelled
  // An edit with no written field is cancelled, so only BeforeCancel fires.
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(cancels, 1);

  ds.Edit();  // changed: posted
  ds.FieldByName("NAME")->SetAsString("kept");
  ds.CheckBrowseMode();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(ds.RowValue(0, "NAME").AsString(), "kept");

  ds.Edit();  // moving posts too
  ds.FieldByName("NAME")->SetAsString("moved");
  ds.Next();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(ds.RowValue(0, "NAME").AsString(), "moved");
  EXPECT_EQ(CurrentId(ds), 2);

  ds.Append();  // an insert nobody typed into is dropped
  ds.First();
  EXPECT_EQ(ds.RowCount(), 2);
  // First leaves the untouched insert, which is cancelled: the cancel count reaches 2 and the row
  // count stays 2.
  EXPECT_EQ(cancels, 2);
}

TEST(DataSetTest, LinksWriteWhatTheUserTypedBeforePost) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  TDataSource source(&ds);
  RecordingLink link;
  link.writeOnUpdate = true;
  link.SetDataSource(&source);
  ds.Open();
  ds.Edit();
  ds.Post();  // the link writes in deUpdateRecord, so the post stores it
  EXPECT_EQ(link.updates, 1);
  EXPECT_EQ(ds.RowValue(0, "NAME").AsString(), "typed");
}

TEST(DataSetTest, FailedPostStaysInEditOrInsert) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.Open();
  ds.SetFailPosts(true);
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(2);
  // A refused post leaves the state and the typed values in place, so the user can retry.
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(CurrentId(ds), 2);
  ds.SetFailPosts(false);
  ds.Post();
  EXPECT_EQ(ds.RowCount(), 2);

  ds.SetFailPosts(true);
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("x");
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "x");
  ds.Cancel();
  // The current record is the appended ID 2 row, whose NAME was never set. Cancel restores it, so
  // NAME reads "".
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "");
}

TEST(DataSetTest, RefusedLockLeavesBrowseMode) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  int afterEdits = 0;
  ds.AfterEdit = [&](TDataSet&) { ++afterEdits; };
  ds.Open();
  ds.SetRefuseEdits(true);
  try {
    ds.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  EXPECT_EQ(ds.State(), dsBrowse);
  // Because the lock was refused, AfterEdit never ran.
  EXPECT_EQ(afterEdits, 0);
}

TEST(DataSetTest, CloseDiscardsAPendingChangeAndReleasesTheLock) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  ds.Open();
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("unsaved");
  EXPECT_TRUE(ds.EditLockHeld());
  ds.Close();
  EXPECT_FALSE(ds.EditLockHeld());
  // Close during an edit cancels internally once and releases the lock, so row 0 keeps "r1".
  EXPECT_EQ(ds.InternalCancelCount(), 1);
  EXPECT_EQ(ds.RowValue(0, "NAME").AsString(), "r1");

  ds.Open();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(99);
  ds.Close();
  // Close during an insert cancels again, making two, and the pending row never reaches the store.
  EXPECT_EQ(ds.InternalCancelCount(), 2);
  EXPECT_EQ(ds.RowCount(), 2);
  ds.Open();
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetTest, DeleteResyncsToTheNextRecord) {
  TMemoryDataSet ds;
  Fill(ds, 4);
  ds.Open();
  ds.Next();  // 2
  ds.Delete();
  // From ID 2, delete moves to the next record, 3.
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Last();  // 4: no next, the prior one
  // ID 4 has no next record, so the prior one, 3, becomes current. Deleting 3 then leaves only ID
  // 1.
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 3);
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 1);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST(DataSetTest, DeleteWhileInsertingCancels) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  ds.Open();
  ds.Append();
  // Delete during an insert only cancels the insert, so no stored row goes.
  ds.Delete();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 2);
}

TEST(DataSetTest, ReadOnlySetRefusesChanges) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.SetReadOnly(true);
  ds.Open();
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetTest, EventOrder) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  std::vector<std::string> log;
  auto note = [&](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.BeforeInsert = note("BeforeInsert");
  ds.AfterInsert = note("AfterInsert");
  ds.OnNewRecord = note("OnNewRecord");
  ds.BeforeEdit = note("BeforeEdit");
  ds.AfterEdit = note("AfterEdit");
  ds.BeforePost = note("BeforePost");
  ds.AfterPost = note("AfterPost");
  ds.BeforeCancel = note("BeforeCancel");
  ds.AfterCancel = note("AfterCancel");
  ds.BeforeDelete = note("BeforeDelete");
  ds.AfterDelete = note("AfterDelete");
  ds.BeforeScroll = note("BeforeScroll");
  ds.AfterScroll = note("AfterScroll");
  // The expected log shows the rules. Open ends with AfterScroll. Append puts BeforeScroll after
  // BeforeInsert and OnNewRecord before AfterInsert. Edit and Post fire no scroll, while Delete is
  // bracketed by a scroll pair.
  ds.Open();
  ds.Append();
  ds.Cancel();
  ds.Edit();
  ds.FieldByName("ID")->SetAsInteger(5);
  ds.Post();
  ds.Delete();
  ds.Close();
  std::vector<std::string> expected = {
      "BeforeOpen",  "AfterOpen",   "AfterScroll",  "BeforeInsert", "BeforeScroll",
      "OnNewRecord", "AfterInsert", "AfterScroll",  "BeforeCancel", "AfterCancel",
      "BeforeEdit",  "AfterEdit",   "BeforePost",   "AfterPost",    "BeforeDelete",
      "BeforeScroll", "AfterDelete", "AfterScroll", "BeforeClose",  "AfterClose"};
  EXPECT_EQ(log, expected);
}

TEST(DataSetTest, FailingOpenClosesAgain) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.AddField<TIntegerField>("MISSING");
  // A declared field with no matching def makes Open raise and leaves the set inactive.
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  ds.RemoveField(ds.FindField("MISSING"));
  ds.AddField<TIntegerField>("id");  // names bind without case
  ds.Open();
  EXPECT_EQ(CurrentId(ds), 1);
  // FieldNo 1 is ID's position in FieldDefs.
  EXPECT_EQ(ds.FieldByName("ID")->FieldNo(), 1);
}

TEST(DataSetTest, BookmarksReturnToTheirRecord) {
  TMemoryDataSet ds;
  Fill(ds, 5);
  ds.Open();
  ds.MoveBy(2);  // 3
  TBookmark mark = ds.GetBookmark();
  ASSERT_FALSE(mark.IsEmpty());
  // Bookmarks of this in-memory set are 4 bytes.
  EXPECT_EQ(mark.Size(), 4u);
  ds.Last();
  TBookmark last = ds.GetBookmark();
  EXPECT_LT(ds.CompareBookmarks(mark, last), 0);
  EXPECT_EQ(ds.CompareBookmarks(last, last), 0);
  // An empty bookmark compares greater than any real one, and the result flips when the arguments
  // swap.
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), last), 1);
  EXPECT_EQ(ds.CompareBookmarks(last, TBookmark()), -1);
  ds.GotoBookmark(mark);
  EXPECT_EQ(CurrentId(ds), 3);
  ds.GotoBookmark(TBookmark());  // nothing
  EXPECT_EQ(CurrentId(ds), 3);
  ds.Delete();  // the bookmark's record goes: its neighbour is taken
  ds.Last();
  ds.GotoBookmark(mark);
  // ID 3 is gone, so its bookmark resolves to the neighbour, ID 4.
  EXPECT_EQ(CurrentId(ds), 4);
  ds.Append();
  EXPECT_TRUE(ds.GetBookmark().IsEmpty());  // an inserted buffer has no bookmark
  ds.Cancel();
}

TEST(DataSetTest, CalculatedFieldsRecomputedOnFetchAndWrite) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  // Fields are added explicitly here so that a calculated field can join them.
  ds.AddField<TIntegerField>("ID");
  ds.AddStringField("NAME", 20);
  TIntegerField* twice = ds.AddField<TIntegerField>("TWICE", fkCalculated);
  int calculations = 0;
  ds.OnCalcFields = [&](TDataSet& d) {
    ++calculations;
    d.FieldByName("TWICE")->SetAsInteger(d.FieldByName("ID")->AsInteger() * 2);
  };
  ds.Open();
  // A calculated field has no store position, so its FieldNo is -1.
  EXPECT_EQ(twice->FieldNo(), -1);
  // OnCalcFields runs on every fetch: ID 1 gives 2, ID 2 gives 4, ID 3 gives 6.
  EXPECT_EQ(twice->AsInteger(), 2);
  ds.Next();
  EXPECT_EQ(twice->AsInteger(), 4);
  ds.Last();
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError);  // only while calculating
  ds.Edit();
  int before = calculations;
  // A write during an edit recalculates: 10 gives 20. Cancel brings back the fetched 6.
  ds.FieldByName("ID")->SetAsInteger(10);
  EXPECT_GT(calculations, before);
  EXPECT_EQ(twice->AsInteger(), 20);
  ds.Cancel();
  EXPECT_EQ(twice->AsInteger(), 6);
}

TEST(DataSetTest, CalculatedFieldNeverSetReadsNull) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.AddField<TIntegerField>("ID");
  TStringField* calc = ds.AddStringField("NOTE", 10, fkCalculated);
  ds.OnCalcFields = [](TDataSet&) {};
  ds.Open();
  // A calculated field that the handler never sets reads null.
  EXPECT_TRUE(calc->IsNull());
  EXPECT_EQ(calc->AsString(), "");
}

TEST(DataSetTest, GridLinkScrollsAWindowOfRecords) {
  TMemoryDataSet ds;
  Fill(ds, 10);
  TDataSource source(&ds);
  RecordingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  ds.Open();
  ASSERT_TRUE(grid.Active());
  // The link owns a window of 4 buffers and opens on records 1..4 with row 0 active.
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 0);

  // Paint the rows: each row switches the active buffer for a moment.
  auto rows = [&] {
    std::vector<int> ids;
    int saved = grid.ActiveRecord();
    for (int row = 0; row < grid.RecordCount(); ++row) {
      grid.SetActiveRecord(row);
      ids.push_back(CurrentId(ds));
    }
    grid.SetActiveRecord(saved);
    return ids;
  };
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4}));
  ds.MoveBy(3);  // inside the window: no new fetch
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4}));
  int scrolls = grid.scrolls;
  ds.Next();  // past the window: it scrolls by one
  EXPECT_EQ(grid.scrolls, scrolls + 1);
  EXPECT_EQ(grid.log.back(), "scroll 1");
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(CurrentId(ds), 5);
  EXPECT_EQ(rows(), (std::vector<int>{2, 3, 4, 5}));
  ds.Last();
  // Last puts record 10 on the bottom row, so the window holds 7..10 and row 3 is active.
  EXPECT_EQ(rows(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  // From 10, -4 reaches 6, which is above the window's top of 7. The window moves up one to 6..9
  // with row 0 active.
  ds.MoveBy(-4);  // 6: the window moves up by one
  EXPECT_EQ(CurrentId(ds), 6);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(rows(), (std::vector<int>{6, 7, 8, 9}));

  // A smaller second link shares the buffers and sees its own window.
  RecordingLink edit;
  edit.SetDataSource(&source);
  // A link with no buffer count set has a window of one record.
  EXPECT_EQ(edit.RecordCount(), 1);
  EXPECT_EQ(edit.ActiveRecord(), 0);

  // Deleting the active row keeps the grid filled.
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 7);
  // After deleting 6, the current record is 7 and the window refills downward to 7..10.
  EXPECT_EQ(rows(), (std::vector<int>{7, 8, 9, 10}));

  // A taller grid at the end of the set shows more records above.
  ds.Last();
  grid.SetBufferCount(6);
  EXPECT_EQ(grid.RecordCount(), 6);
  // Growing to 6 at the end of the set fills rows from above, skipping the deleted 6: 4, 5, 7, 8,
  // 9, 10.
  EXPECT_EQ(rows(), (std::vector<int>{4, 5, 7, 8, 9, 10}));
  EXPECT_EQ(CurrentId(ds), 10);
  grid.SetBufferCount(2);
  // Shrinking to 2 keeps the current record on the bottom row: 9, 10.
  EXPECT_EQ(rows(), (std::vector<int>{9, 10}));
  EXPECT_EQ(CurrentId(ds), 10);
}

TEST(DataSetTest, AppendShowsTheNewRowAtTheBottomOfTheGrid) {
  TMemoryDataSet ds;
  Fill(ds, 6);
  TDataSource source(&ds);
  RecordingLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  ds.Open();
  ds.Append();
  EXPECT_EQ(grid.RecordCount(), 3);
  // The new row sits on the bottom row, index 2, under the last two stored rows, 5 and 6.
  EXPECT_EQ(grid.ActiveRecord(), 2);
  grid.SetActiveRecord(0);
  EXPECT_EQ(CurrentId(ds), 5);
  grid.SetActiveRecord(2);
  ds.FieldByName("ID")->SetAsInteger(7);
  ds.Post();
  EXPECT_EQ(CurrentId(ds), 7);
  // After the post the new ID 7 stays on the bottom row.
  EXPECT_EQ(grid.ActiveRecord(), 2);
}

TEST(DataSetTest, DisableControlsNests) {
  TMemoryDataSet ds;
  Fill(ds, 5);
  TDataSource source(&ds);
  int dataChanges = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
  RecordingLink link;
  link.SetDataSource(&source);
  ds.Open();
  link.log.clear();
  dataChanges = 0;
  ds.DisableControls();
  // Disabling nests as a count. After two disables, one enable still leaves controls disabled, and
  // the link hears nothing.
  ds.DisableControls();
  ds.Next();
  ds.Last();
  ds.EnableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.First();
  EXPECT_TRUE(link.log.empty());
  EXPECT_EQ(dataChanges, 0);
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  // The last enable sends a single "change" in place of all the missed scrolls.
  EXPECT_EQ(link.log, (std::vector<std::string>{"change"}));
  EXPECT_EQ(dataChanges, 1);
  ds.EnableControls();  // at 0: nothing
  EXPECT_EQ(link.log.size(), 1u);
  ds.Next();
  EXPECT_EQ(link.log.back(), "scroll 1");  // one buffer: the window moved by one
}

// A master-detail link keeps hearing the master while its controls are disabled.
class DetailLink : public RecordingLink {
 public:
  explicit DetailLink(TDataSet* detail) : detail_(detail) {}
  // A link that answers a detail dataset keeps getting notifications while the master's controls
  // are disabled.
  TDataSet* DetailDataSet() const override { return detail_; }

 private:
  TDataSet* detail_;
};

TEST(DataSetTest, DetailLinksAreNotSilenced) {
  TMemoryDataSet master, detail;
  Fill(master, 3);
  Fill(detail, 1);
  TDataSource source(&master);
  DetailLink link(&detail);
  RecordingLink plain;
  link.SetDataSource(&source);
  plain.SetDataSource(&source);
  master.Open();
  link.log.clear();
  plain.log.clear();
  master.DisableControls();
  master.Next();
  EXPECT_EQ(link.log, (std::vector<std::string>{"scroll 1"}));
  EXPECT_TRUE(plain.log.empty());
  master.EnableControls();
}

TEST(DataSetTest, LinkStateFollowsTheDataset) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  TDataSource source(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  EXPECT_FALSE(link.Active());
  ds.Open();
  EXPECT_TRUE(link.Active());
  EXPECT_TRUE(link.Edit());  // AutoEdit puts the set into edit
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  EXPECT_FALSE(link.Editing());
  // With AutoEdit off, the link's Edit answers false and leaves the set browsing.
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  // Disabling the source deactivates the link even though the dataset stays open.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  ds.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  {
    TDataSource gone(&ds);
    RecordingLink orphan;
    orphan.SetDataSource(&gone);
  }  // links and sources may die in any order
  // The link keeps its data source after the dataset closes.
  TDataSource* nothing = link.DataSource();
  EXPECT_EQ(nothing, &source);
}

TEST(DataSetTest, FieldDataLinkReloadsAndWritesBack) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  TDataSource source(&ds);
  TFieldDataLink link;
  std::string control;
  int reloads = 0;
  link.OnDataChange = [&] {
    ++reloads;
    control = link.Field() ? link.Field()->AsString() : "";
  };
  link.OnUpdateData = [&] { link.Field()->SetAsString(control); };
  link.SetDataSource(&source);
  // The field name binds regardless of case once the set opens, and OnDataChange loads the
  // control.
  link.SetFieldName("name");
  ds.Open();
  EXPECT_EQ(control, "r1");
  ds.Next();
  EXPECT_EQ(control, "r2");
  // The user types: the link starts editing and marks itself modified.
  ASSERT_TRUE(link.Edit());
  control = "typed";
  // Marking the link modified makes the post call OnUpdateData, which writes the control's text
  // into the field.
  link.SetModified();
  ds.Post();
  EXPECT_EQ(ds.RowValue(1, "NAME").AsString(), "typed");
  EXPECT_FALSE(link.Modified());
  // Without typing, nothing is written back.
  ds.Edit();
  control = "ignored";
  ds.Post();
  EXPECT_EQ(ds.RowValue(1, "NAME").AsString(), "typed");
  ds.Close();
  EXPECT_EQ(link.Field(), nullptr);
  (void)reloads;
}

TEST(DataSetTest, OnFilterRecordHidesRows) {
  TMemoryDataSet ds;
  Fill(ds, 6);
  ds.OnFilterRecord = [](TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID")->AsInteger() % 2 == 0;
  };
  ds.Open();
  EXPECT_EQ(CurrentId(ds), 1);
  ds.SetFiltered(true);
  // Turning the filter on resyncs to the first accepted record, ID 2.
  EXPECT_EQ(CurrentId(ds), 2);
  std::vector<int> seen;
  for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(CurrentId(ds));
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  ds.SetFiltered(false);
  ds.First();
  EXPECT_TRUE(ds.FindNext());  // a find honours the event while unfiltered
  EXPECT_EQ(CurrentId(ds), 2);
  ds.Last();
  // FindNext from the last accepted record answers false and does not move.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_EQ(CurrentId(ds), 6);
  ds.OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
  ds.SetFiltered(true);
  // A filter that rejects every row makes the set empty.
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetTest, LocateAndLookup) {
  TMemoryDataSet ds;
  Fill(ds, 4);
  ds.AddRow({Variant(5), Variant("Árvíz")});
  ds.Open();
  EXPECT_TRUE(ds.Locate("NAME", Variant("r3"), 0));
  EXPECT_EQ(CurrentId(ds), 3);
  // With no options the match is exact and case-sensitive, so "R4" misses "r4".
  EXPECT_FALSE(ds.Locate("NAME", Variant("R4"), 0));
  EXPECT_EQ(CurrentId(ds), 3);  // unchanged when not found
  EXPECT_TRUE(ds.Locate("NAME", Variant("R4"), loCaseInsensitive));
  EXPECT_EQ(CurrentId(ds), 4);
  // A partial key matches a prefix, non-ASCII letters included. With loCaseInsensitive added,
  // "árví" also matches "Árvíz".
  EXPECT_TRUE(ds.Locate("NAME", Variant("Árv"), loPartialKey));
  EXPECT_EQ(CurrentId(ds), 5);
  ds.First();
  EXPECT_TRUE(ds.Locate("NAME", Variant("árví"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(CurrentId(ds), 5);
  // Several fields are joined with ';' and take a Variant array of values in the same order.
  EXPECT_TRUE(ds.Locate("ID;NAME", Variant(std::vector<Variant>{Variant(2), Variant("r2")}), 0));
  EXPECT_EQ(CurrentId(ds), 2);
  EXPECT_THROW(ds.Locate("NOPE", Variant(1), 0), EDatabaseError);
  EXPECT_EQ(ds.Lookup("ID", Variant(4), "NAME").AsString(), "r4");
  // Lookup answers null when nothing matches.
  EXPECT_TRUE(ds.Lookup("ID", Variant(40), "NAME").IsNull());
  Variant both = ds.Lookup("ID", Variant(1), "ID;NAME");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsInteger(), 1);
  EXPECT_EQ(both[1].AsString(), "r1");
  EXPECT_EQ(CurrentId(ds), 2);  // Lookup does not move
}

TEST(DataSetTest, RefreshShowsRowsAddedBehindTheSet) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.Open();
  ds.AddRow({Variant(2), Variant("r2")});
  // Refresh reads the store again, so a row added after Open becomes visible.
  ds.Refresh();
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Next();
  EXPECT_EQ(CurrentId(ds), 2);
  // SetRecNo is 1-based.
  ds.SetRecNo(1);
  EXPECT_EQ(CurrentId(ds), 1);
  EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DataSetTest, FieldListsAndLookupsIgnoreCase) {
  TMemoryDataSet ds;
  Fill(ds, 1);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("name"), ds.FindField("NAME"));
  EXPECT_EQ(ds.FindField("none"), nullptr);
  try {
    ds.FieldByName("none");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'none' not found");
  }
  // The space after ';' is ignored, and fields come back in the list's order.
  std::vector<TField*> list = ds.GetFieldList("name; id");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->FieldName(), "NAME");
  EXPECT_EQ(list[1]->FieldNo(), 1);
  // FieldDefs lookup also ignores case; NAME is the second def.
  EXPECT_EQ(ds.FieldDefs().Find("Name")->FieldNo, 2);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(DataSetTest, DeleteWhileEditingDeletesThatRecord) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("doomed");
  // Delete during an edit removes the record being edited, not just the edit. It releases the lock
  // and moves on to the next record, ID 3.
  ds.Delete();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(ds.EditLockHeld());
  EXPECT_EQ(ds.RowCount(), 2);
  EXPECT_EQ(ds.RowValue(0, "ID").AsInteger(), 1);
  EXPECT_EQ(ds.RowValue(1, "ID").AsInteger(), 3);
  EXPECT_EQ(CurrentId(ds), 3);
}

TEST(DataSetTest, ForeignBookmarkIsRefused) {
  TMemoryDataSet ds;
  Fill(ds, 2);
  ds.Open();
  // A bookmark not made by this set, here 2 bytes against its own 4-byte ones, raises.
  EXPECT_THROW(ds.GotoBookmark(TBookmark(std::vector<uint8_t>{1, 2})), EDatabaseError);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Random walks over a set with a grid link: after every step the grid's rows must be
// consecutive live records in order, and the active row the dataset's current record.
TEST(DataSetTest, RingBufferStaysConsistentUnderRandomOperations) {
  TMemoryDataSet ds;
  Fill(ds, 25);
  TDataSource source(&ds);
  RecordingLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  RecordingLink single;
  single.SetDataSource(&source);
  ds.Open();
  uint32_t seed = 12345;
  // A fixed-seed linear congruential step, so the 3000-step walk repeats exactly. Only the bits
  // above 16 choose the operation.
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int nextId = 100;
  // The model: live ids in order and the index of the current one.
  std::vector<int> model;
  for (int i = 1; i <= 25; ++i) model.push_back(i);
  int index = 0;
  // The index is clamped into [0, size-1]. The model never empties, because Delete runs only while
  // more than 3 rows remain.
  auto clamp = [&](int i) { return std::max(0, std::min(i, static_cast<int>(model.size()) - 1)); };
  for (int step = 0; step < 3000; ++step) {
    uint32_t op = next(12);
    std::string what;
    switch (op) {
      case 0: ds.Next(); index = clamp(index + 1); what = "Next"; break;
      case 1: ds.Prior(); index = clamp(index - 1); what = "Prior"; break;
      case 2: {
        // d runs from -6 to 6.
        int d = static_cast<int>(next(13)) - 6;
        ds.MoveBy(d);
        index = clamp(index + d);
        what = "MoveBy";
        break;
      }
      case 3: ds.First(); index = 0; what = "First"; break;
      // clamp(1 << 20) is simply the last index.
      case 4: ds.Last(); index = clamp(1 << 20); what = "Last"; break;
      case 5:
        if (model.size() > 3) {
          ds.Delete();
          model.erase(model.begin() + index);
          index = clamp(index);
        }
        what = "Delete";
        break;
      case 6:
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(nextId);
        // One append in four is cancelled. Either way the current record ends on the last row,
        // since posted rows join the end of the store order.
        if (next(4) == 0) {
          ds.Cancel();
        } else {
          ds.Post();
          model.push_back(nextId);
        }
        // nextId advances even for a cancelled append, so ids stay unique.
        ++nextId;
        index = clamp(1 << 20);
        what = "Append";
        break;
      case 7: {
        TBookmark mark = ds.GetBookmark();
        ds.MoveBy(static_cast<int32_t>(next(9)) - 4);
        // A bookmark round trip must land back on the same record, so the model's index stays as
        // it was.
        ds.GotoBookmark(mark);
        what = "Bookmark";
        break;
      }
      // The grid's buffer count becomes anything from 1 to 8.
      case 8: grid.SetBufferCount(1 + static_cast<int32_t>(next(8))); what = "Resize"; break;
      case 9:
        ds.Edit();
        ds.FieldByName("NAME")->SetAsString("e" + std::to_string(step));
        ds.Post();
        what = "Edit";
        break;
      case 10: ds.Refresh(); what = "Refresh"; break;
      default: {
        // r runs from 1 to the model's size.
        int r = 1 + static_cast<int>(next(static_cast<uint32_t>(model.size())));
        ds.SetRecNo(r);
        index = r - 1;
        what = "RecNo";
        break;
      }
    }
    ASSERT_EQ(CurrentId(ds), model[index]) << what << " step " << step;
    ASSERT_EQ(ds.State(), dsBrowse) << what;
    // Live ids in store order.
    std::vector<int> ids;
    // Ids are read straight from the store, independent of any link's buffers.
    for (int r = 0; r < ds.RowCount(); ++r) ids.push_back(ds.RowValue(r, "ID").AsInteger());
    int current = CurrentId(ds);
    int saved = grid.ActiveRecord();
    ASSERT_GE(saved, 0) << what;
    ASSERT_LT(saved, grid.RecordCount()) << what;
    std::vector<int> rows;
    for (int row = 0; row < grid.RecordCount(); ++row) {
      grid.SetActiveRecord(row);
      rows.push_back(CurrentId(ds));
    }
    grid.SetActiveRecord(saved);
    ASSERT_EQ(rows[saved], current) << what << " step " << step;
    ASSERT_EQ(CurrentId(ds), current);
    // The grid's rows must be a run of consecutive live ids, starting where its first row is
    // found.
    auto at = std::find(ids.begin(), ids.end(), rows[0]);
    ASSERT_NE(at, ids.end()) << what;
    for (size_t k = 0; k < rows.size(); ++k) {
      ASSERT_LT(at + k, ids.end()) << what << " step " << step;
      ASSERT_EQ(rows[k], *(at + k)) << what << " step " << step;
    }
    // The grid shows as many rows as it can.
    ASSERT_EQ(grid.RecordCount(), std::min<int>(grid.BufferCount(), static_cast<int>(ids.size())))
        << what << " step " << step;
    // RecNo must equal the current id's 1-based position among the live ids.
    ASSERT_EQ(ds.RecNo(), static_cast<int>(std::find(ids.begin(), ids.end(), current) - ids.begin()) + 1);
    ASSERT_EQ(single.RecordCount(), 1);
    ASSERT_EQ(single.ActiveRecord(), 0);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(DataSetTest, RefusedCloseKeepsTheSetBrowsing) {
  TMemoryDataSet ds;
  Fill(ds, 3);
  TDataSource source(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  ds.Open();
  ds.Last();
  ds.BeforeClose = [](TDataSet&) { throw EDatabaseError("not now"); };
  // Close first leaves edit mode, cancelling the pending append. Only then does BeforeClose throw,
  // so the set stays open, browsing record 3, and the link is no longer editing.
  ds.Append();
  EXPECT_TRUE(link.Editing());
  EXPECT_THROW(ds.Close(), EDatabaseError);
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(CurrentId(ds), 3);
  EXPECT_EQ(ds.RowCount(), 3);
  ds.BeforeClose = nullptr;
  ds.Close();
  EXPECT_FALSE(link.Active());
}

}  // namespace
}  // namespace platform
