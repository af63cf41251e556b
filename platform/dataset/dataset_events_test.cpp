// The exact order of dataset, data source and link events per operation,
// including Before handlers that abort and each OnPostError action.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

// Checks the order in which a dataset, its data source and a data link report each operation. The
// fixture opens a three-record in-memory dataset and hooks handlers that write short names into
// one shared recorder: plain names for dataset events, "S:" for the source and "L:" for the link.
// Table cases arrange a situation, empty the recorder, run one operation and compare the joined
// text, the final state and the exception. Separate tests cover new-record defaults, disabled
// controls, reattached sources and exceptions raised in handlers.
const char* StateName(TDataSetState state) {
  // Indexed by the enum's numeric value, so the names must stay in the declaration order of
  // TDataSetState; the 13 entries cover values 0 to 12.
  static const char* const names[] = {
      "Inactive", "Browse",   "Edit",     "Insert",    "SetKey",       "Calc",   "Filter",
      "NewValue", "OldValue", "CurValue", "BlockRead", "InternalCalc", "Opening"};
  return names[static_cast<int>(state)];
}

// Collects events until Take joins them with single spaces and empties the list, so each Take
// returns only what happened since the previous one. Adding "BeforeEdit" and "AfterEdit" gives
// "BeforeEdit AfterEdit"; a second Take then gives an empty string.
class TRecorder {
public:
  void Add(std::string event) { FEvents.push_back(std::move(event)); }
  std::string Take() {
    std::string text;
    for (const std::string& e : FEvents) text += (text.empty() ? "" : " ") + e;
    FEvents.clear();
    return text;
  }

private:
  std::vector<std::string> FEvents;
};

// Turns the link's notifications into "L:" entries. It keeps only a reference to the recorder,
// which must outlive it.
class TRecordingLink : public TDataLink {
public:
  explicit TRecordingLink(TRecorder& recorder) : FRecorder(recorder) {}

protected:
  void ActiveChanged() override { FRecorder.Add("L:Active"); }
  void CheckBrowseMode() override { FRecorder.Add("L:CheckBrowseMode"); }
  void DataSetChanged() override { FRecorder.Add("L:Changed"); }
  void DataSetScrolled(int distance) override {
    FRecorder.Add("L:Scrolled(" + std::to_string(distance) + ")");
  }
  // Editing() is asked at the moment of the call, so the entry shows the state the link already
  // has when it is told: 1 on entering an edit, 0 on leaving it.
  void EditingChanged() override {
    FRecorder.Add(std::string("L:Editing(") + (Editing() ? "1)" : "0)"));
  }
  void LayoutChanged() override { FRecorder.Add("L:Layout"); }
  // A null field means the record as a whole and is written as "-"; a change to one field carries
  // its name, as in L:Record(NAME).
  void RecordChanged(TField* field) override {
    FRecorder.Add("L:Record(" + (field != nullptr ? field->FieldName() : std::string("-")) + ")");
  }
  void UpdateData() override { FRecorder.Add("L:UpdateData"); }

private:
  TRecorder& FRecorder;
};

// The members are public because the table's lambdas and the free helper functions work on the
// fixture from outside the class.
class DataSetEventsTest : public ::testing::Test {
public:
  void SetUp() override {
    FDataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    FDataSet.FieldDefs().Add("NAME", TFieldType::ftString, 10);
    FDataSet.Open();
    // Gives records with ID 1, 2 and 3; NAME is never assigned.
    for (int i = 1; i <= 3; ++i) {
      FDataSet.Append();
      FDataSet.FieldByName("ID")->SetAsInteger(i);
      FDataSet.Post();
    }
    // The last Post leaves record 3 current. Starting every test on record 1 gives Next somewhere
    // to go and makes the expected IDs predictable.
    FDataSet.First();
    FSource.SetDataSet(&FDataSet);
    FLink.SetDataSource(&FSource);
    // Hooked only after the records exist and the source is attached, so none of the setup reaches
    // these handlers. The link was already recording, which is why the recorder is emptied
    // afterwards.
    Hook();
    FRecorder.Take();
  }

  void Hook() {
    // Builds a handler that records a fixed name. It captures the pointer and not the text, so the
    // name must outlive the handler; string literals do. OnCalcFields and the error events are not
    // hooked here, so they appear only where a test installs its own handler.
    auto on = [this](const char* name) { return [this, name](TDataSet&) { FRecorder.Add(name); }; };
    FDataSet.BeforeOpen = on("BeforeOpen");
    FDataSet.AfterOpen = on("AfterOpen");
    FDataSet.BeforeClose = on("BeforeClose");
    FDataSet.AfterClose = on("AfterClose");
    FDataSet.BeforeInsert = on("BeforeInsert");
    FDataSet.AfterInsert = on("AfterInsert");
    FDataSet.BeforeEdit = on("BeforeEdit");
    FDataSet.AfterEdit = on("AfterEdit");
    FDataSet.BeforePost = on("BeforePost");
    FDataSet.AfterPost = on("AfterPost");
    FDataSet.BeforeCancel = on("BeforeCancel");
    FDataSet.AfterCancel = on("AfterCancel");
    FDataSet.BeforeDelete = on("BeforeDelete");
    FDataSet.AfterDelete = on("AfterDelete");
    FDataSet.BeforeScroll = on("BeforeScroll");
    FDataSet.AfterScroll = on("AfterScroll");
    FDataSet.BeforeRefresh = on("BeforeRefresh");
    FDataSet.AfterRefresh = on("AfterRefresh");
    FDataSet.OnNewRecord = on("OnNewRecord");
    FSource.OnStateChange = [this](TDataSource& s) {
      FRecorder.Add(std::string("S:State(") + StateName(s.State()) + ")");
    };
    FSource.OnDataChange = [this](TDataSource&, TField* field) {
      FRecorder.Add("S:Data(" + (field != nullptr ? field->FieldName() : std::string("-")) + ")");
    };
    FSource.OnUpdateData = [this](TDataSource&) { FRecorder.Add("S:UpdateData"); };
  }

  // A Before handler that records itself and aborts.
  TDataSet::TDataSetNotifyEvent Aborting(const char* name) {
    // Records first and aborts second, so the expected text ends with the name of the Before
    // event. Assigning it replaces the handler set by Hook, which keeps the name from being
    // recorded twice.
    return [this, name](TDataSet&) {
      FRecorder.Add(name);
      Abort();
    };
  }

  void SetName(const char* name) { FDataSet.FieldByName("NAME")->SetAsString(name); }

  TMemoryDataSet FDataSet;
  TDataSource FSource;
  TRecorder FRecorder;
  // Declared after FRecorder because it is built with a reference to it; members are destroyed in
  // reverse order, so the link goes first.
  TRecordingLink FLink{FRecorder};
};

enum class TThrows { None, Abort, DatabaseError };

// One row of the table. Arrange may be null when the starting position on record 1 will do. Events
// holds everything recorded during Act, including what came before an exception. Name becomes part
// of the test's name, so it must be unique and made of letters and digits.
struct TEventCase {
  const char* Name;
  std::function<void(DataSetEventsTest&)> Arrange;  // before recording starts
  std::function<void(DataSetEventsTest&)> Act;
  const char* Events;
  TDataSetState StateAfter;
  TThrows Throws;
};

class DataSetEventOrderTest : public DataSetEventsTest,
                              public ::testing::WithParamInterface<TEventCase> {};

TEST_P(DataSetEventOrderTest, EventsComeInOrder) {
  const TEventCase& c = GetParam();
  if (c.Arrange) c.Arrange(*this);
  // Drops what Arrange caused, such as the events of an Edit that only prepares a Post.
  FRecorder.Take();
  switch (c.Throws) {
    case TThrows::None:
      c.Act(*this);
      break;
    // EXPECT_THROW catches the exception and lets the test go on, so the events and state below
    // are checked for failing operations too.
    case TThrows::Abort:
      EXPECT_THROW(c.Act(*this), EAbort);
      break;
    case TThrows::DatabaseError:
      EXPECT_THROW(c.Act(*this), EDatabaseError);
      break;
  }
  EXPECT_EQ(FRecorder.Take(), c.Events);
  EXPECT_EQ(FDataSet.State(), c.StateAfter);
}

using T = DataSetEventsTest;
constexpr auto Browse = TDataSetState::dsBrowse;
constexpr auto Editing = TDataSetState::dsEdit;
constexpr auto Inserting = TDataSetState::dsInsert;

void Edit(T& t) { t.FDataSet.Edit(); }
// Setting a value makes the edit modified, so a later move posts it; after Edit alone the move
// would cancel.
void EditNamed(T& t) {
  t.FDataSet.Edit();
  t.SetName("x");
}
void Post(T& t) { t.FDataSet.Post(); }

// Posting fails once; the handler answers `action`.
std::function<void(T&)> FailingPost(TDataAction action) {
  // The action is captured by value because this lambda runs long after FailingPost has returned.
  // A single failure is enough for each answer: with daRetry the second try succeeds and ends the
  // loop in CheckOperation.
  return [action](T& t) {
    EditNamed(t);
    t.FDataSet.FailNextPosts(1);
    t.FDataSet.OnPostError = [&t, action](TDataSet&, EDatabaseError&, TDataAction& a) {
      t.FRecorder.Add("OnPostError");
      a = action;
    };
  };
}

// Follows Post step by step: UpdateRecord gives the two UpdateData entries, the browse check
// reaches the link, BeforePost fires, SetState gives Editing(0) and State(Browse), Resync gives
// Changed and Data(-), and AfterPost closes the list.
const char* const kPostEvents =
    "L:UpdateData S:UpdateData L:CheckBrowseMode BeforePost L:Editing(0) S:State(Browse) "
    "L:Changed S:Data(-) AfterPost";

// Within one notification the link is told before the source. NextAtEof has no AfterScroll because
// nothing moved. Delete shows no state entry since the dataset was already browsing. NextPostsEdit
// has UpdateData twice: CheckBrowseModeSlow asks for pending values before testing Modified, then
// Post asks again. In PostErrorRetry, BeforePost appears once because only the internal step is
// repeated, not the whole Post.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetEventOrderTest,
    ::testing::Values(
        TEventCase{"Next", nullptr, [](T& t) { t.FDataSet.Next(); },
                   "L:CheckBrowseMode BeforeScroll L:Scrolled(1) S:Data(-) AfterScroll", Browse,
                   TThrows::None},
        TEventCase{"Prior", [](T& t) { t.FDataSet.Last(); }, [](T& t) { t.FDataSet.Prior(); },
                   "L:CheckBrowseMode BeforeScroll L:Scrolled(-1) S:Data(-) AfterScroll", Browse,
                   TThrows::None},
        TEventCase{"First", nullptr, [](T& t) { t.FDataSet.First(); },
                   "L:CheckBrowseMode BeforeScroll L:Changed S:Data(-) AfterScroll", Browse,
                   TThrows::None},
        TEventCase{"Last", nullptr, [](T& t) { t.FDataSet.Last(); },
                   "L:CheckBrowseMode BeforeScroll L:Changed S:Data(-) AfterScroll", Browse,
                   TThrows::None},
        TEventCase{"NextAtEof", [](T& t) { t.FDataSet.Last(); t.FDataSet.Next(); },
                   [](T& t) { t.FDataSet.Next(); }, "L:CheckBrowseMode BeforeScroll", Browse,
                   TThrows::None},
        TEventCase{"Edit", nullptr, Edit,
                   "L:CheckBrowseMode BeforeEdit L:Editing(1) S:State(Edit) L:Record(-) S:Data(-) "
                   "AfterEdit",
                   Editing, TThrows::None},
        TEventCase{"SetField", Edit, [](T& t) { t.SetName("a"); }, "L:Record(NAME) S:Data(NAME)",
                   Editing, TThrows::None},
        TEventCase{"Post", EditNamed, Post, kPostEvents, Browse, TThrows::None},
        TEventCase{"Cancel", EditNamed, [](T& t) { t.FDataSet.Cancel(); },
                   "L:CheckBrowseMode BeforeCancel L:Editing(0) S:State(Browse) L:Changed "
                   "S:Data(-) AfterCancel",
                   Browse, TThrows::None},
        TEventCase{"Insert", nullptr, [](T& t) { t.FDataSet.Insert(); },
                   "L:CheckBrowseMode BeforeInsert BeforeScroll L:Editing(1) S:State(Insert) "
                   "OnNewRecord L:Changed S:Data(-) AfterInsert AfterScroll",
                   Inserting, TThrows::None},
        TEventCase{"Append", nullptr, [](T& t) { t.FDataSet.Append(); },
                   "L:CheckBrowseMode BeforeInsert BeforeScroll L:Editing(1) S:State(Insert) "
                   "OnNewRecord L:Changed S:Data(-) AfterInsert AfterScroll",
                   Inserting, TThrows::None},
        TEventCase{"CancelInsert", [](T& t) { t.FDataSet.Append(); },
                   [](T& t) { t.FDataSet.Cancel(); },
                   "L:CheckBrowseMode BeforeCancel BeforeScroll L:Editing(0) S:State(Browse) "
                   "L:Changed S:Data(-) AfterCancel AfterScroll",
                   Browse, TThrows::None},
        TEventCase{"Delete", nullptr, [](T& t) { t.FDataSet.Delete(); },
                   "L:CheckBrowseMode BeforeDelete BeforeScroll L:Changed S:Data(-) AfterDelete "
                   "AfterScroll",
                   Browse, TThrows::None},
        TEventCase{"Refresh", nullptr, [](T& t) { t.FDataSet.Refresh(); },
                   "L:CheckBrowseMode BeforeRefresh L:Changed S:Data(-) AfterRefresh", Browse,
                   TThrows::None},
        TEventCase{"Close", nullptr, [](T& t) { t.FDataSet.Close(); },
                   "BeforeClose L:Active S:State(Inactive) AfterClose", TDataSetState::dsInactive,
                   TThrows::None},
        TEventCase{"Open", [](T& t) { t.FDataSet.Close(); }, [](T& t) { t.FDataSet.Open(); },
                   "BeforeOpen L:Active S:State(Browse) S:Data(-) AfterOpen AfterScroll", Browse,
                   TThrows::None},
        // A move posts a modified edit first; an unmodified one is cancelled.
        TEventCase{"NextPostsEdit", EditNamed, [](T& t) { t.FDataSet.Next(); },
                   "L:CheckBrowseMode L:UpdateData S:UpdateData L:UpdateData S:UpdateData "
                   "L:CheckBrowseMode BeforePost L:Editing(0) S:State(Browse) L:Changed "
                   "S:Data(-) AfterPost BeforeScroll "
                   "L:Scrolled(1) S:Data(-) AfterScroll",
                   Browse, TThrows::None},
        TEventCase{"CheckBrowseModeCancels", Edit, [](T& t) { t.FDataSet.CheckBrowseMode(); },
                   "L:CheckBrowseMode L:UpdateData S:UpdateData L:CheckBrowseMode BeforeCancel "
                   "L:Editing(0) S:State(Browse) L:Changed S:Data(-) AfterCancel",
                   Browse, TThrows::None},
        // Before handlers that abort stop the operation before any change.
        TEventCase{"BeforeEditAborts", [](T& t) { t.FDataSet.BeforeEdit = t.Aborting("BeforeEdit"); },
                   Edit, "L:CheckBrowseMode BeforeEdit", Browse, TThrows::Abort},
        TEventCase{"BeforeInsertAborts",
                   [](T& t) { t.FDataSet.BeforeInsert = t.Aborting("BeforeInsert"); },
                   [](T& t) { t.FDataSet.Insert(); }, "L:CheckBrowseMode BeforeInsert", Browse,
                   TThrows::Abort},
        TEventCase{"BeforeDeleteAborts",
                   [](T& t) { t.FDataSet.BeforeDelete = t.Aborting("BeforeDelete"); },
                   [](T& t) { t.FDataSet.Delete(); }, "L:CheckBrowseMode BeforeDelete", Browse,
                   TThrows::Abort},
        TEventCase{"BeforeScrollAborts",
                   [](T& t) { t.FDataSet.BeforeScroll = t.Aborting("BeforeScroll"); },
                   [](T& t) { t.FDataSet.Next(); }, "L:CheckBrowseMode BeforeScroll", Browse,
                   TThrows::Abort},
        TEventCase{"BeforePostAborts",
                   [](T& t) {
                     // Post collects pending values and runs the browse check before BeforePost,
                     // so those entries appear even though the post is stopped. The state is still
                     // dsEdit because SetState comes later.
                     EditNamed(t);
                     t.FDataSet.BeforePost = t.Aborting("BeforePost");
                   },
                   Post, "L:UpdateData S:UpdateData L:CheckBrowseMode BeforePost", Editing,
                   TThrows::Abort},
        TEventCase{"BeforeCancelAborts",
                   [](T& t) {
                     // Cancel does not ask for pending values, so there is no UpdateData entry.
                     // The abort comes before InternalCancel, which leaves the edit open.
                     EditNamed(t);
                     t.FDataSet.BeforeCancel = t.Aborting("BeforeCancel");
                   },
                   [](T& t) { t.FDataSet.Cancel(); }, "L:CheckBrowseMode BeforeCancel", Editing,
                   TThrows::Abort},
        // OnPostError: fail raises the error, abort is silent, retry posts again.
        TEventCase{"PostErrorFail", FailingPost(TDataAction::daFail), Post,
                   "L:UpdateData S:UpdateData L:CheckBrowseMode BeforePost OnPostError", Editing,
                   TThrows::DatabaseError},
        TEventCase{"PostErrorAbort", FailingPost(TDataAction::daAbort), Post,
                   "L:UpdateData S:UpdateData L:CheckBrowseMode BeforePost OnPostError", Editing,
                   TThrows::Abort},
        TEventCase{"PostErrorRetry", FailingPost(TDataAction::daRetry), Post,
                   "L:UpdateData S:UpdateData L:CheckBrowseMode BeforePost OnPostError "
                   "L:Editing(0) S:State(Browse) L:Changed S:Data(-) AfterPost",
                   Browse, TThrows::None}),
    [](const ::testing::TestParamInfo<TEventCase>& info) { return info.param.Name; });

// EndInsertAppend clears Modified after the handler has run, while the value it set stays in the
// buffer.
TEST_F(DataSetEventsTest, ModifiedIsFalseAfterOnNewRecordSoAMoveCancelsTheInsert) {
  FDataSet.OnNewRecord = [this](TDataSet&) { SetName("既定"); };
  FDataSet.Append();
  EXPECT_FALSE(FDataSet.Modified());
  EXPECT_EQ(FDataSet.FieldByName("NAME")->AsString(), "既定");
  // First goes through CheckBrowseMode, which finds an unmodified insert and cancels it. A count
  // of 4 would mean that the new record had been posted.
  FDataSet.First();
  EXPECT_EQ(FDataSet.RecordCount(), 3);
}

// The state is already dsInsert when OnNewRecord runs, so EndInsertAppend has to return to
// dsBrowse and resync the buffers before it passes the exception on.
TEST_F(DataSetEventsTest, OnNewRecordThatRaisesLeavesBrowseState) {
  FDataSet.OnNewRecord = [](TDataSet&) { Abort(); };
  EXPECT_THROW(FDataSet.Append(), EAbort);
  EXPECT_EQ(FDataSet.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FDataSet.RecordCount(), 3);
  // Append had already moved the window to the end, so the current record is now 3, not record 1
  // where the test began.
  EXPECT_EQ(FDataSet.FieldByName("ID")->AsInteger(), 3);
}

TEST_F(DataSetEventsTest, DisabledControlsHearNothingUntilEnabledAgain) {
  // The calls are counted: two disables need two enables, and the first EnableControls below still
  // leaves the controls disabled.
  FDataSet.DisableControls();
  FDataSet.DisableControls();
  FDataSet.Next();
  FDataSet.Edit();
  FDataSet.EnableControls();
  // The dataset's own events fire regardless; only the link and the source are kept quiet.
  EXPECT_EQ(FRecorder.Take(), "BeforeScroll AfterScroll BeforeEdit AfterEdit");
  FDataSet.EnableControls();
  // The last enable reports the outcome and not the history: one state change from browse to edit
  // and one general change, with no Scrolled(1) for the move made meanwhile.
  EXPECT_EQ(FRecorder.Take(), "L:Editing(1) S:State(Edit) L:Changed S:Data(-)");
}

// A dataset nobody listens to moves without telling anyone; a source
// attached again is told of every move from then on, and the records read
// while alone are the ones the walk expects.
TEST_F(DataSetEventsTest, ASourceAttachedAfterAWalkAloneHearsTheNextMove) {
  // With no source left, CheckBrowseMode returns at once while browsing, so this walk takes the
  // short path that a linked dataset does not.
  FSource.SetDataSet(nullptr);
  FRecorder.Take();
  std::vector<int> ids;
  // Eof turns true only when Next finds nothing after record 3, so the loop body sees each record
  // once. The backward loop relies on Bof in the same way.
  for (FDataSet.First(); !FDataSet.Eof(); FDataSet.Next()) {
    ids.push_back(FDataSet.FieldByName("ID")->AsInteger());
  }
  for (FDataSet.Last(); !FDataSet.Bof(); FDataSet.Prior()) {
    ids.push_back(FDataSet.FieldByName("ID")->AsInteger());
  }
  // Record 3 appears twice in a row because Last starts the backward walk on the record where the
  // forward one ended.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 3, 2, 1}));
  FDataSet.First();
  FRecorder.Take();
  FSource.SetDataSet(&FDataSet);
  // Discards anything recorded by attaching, so that the comparison covers the Next alone.
  FRecorder.Take();
  FDataSet.Next();
  EXPECT_EQ(FRecorder.Take(), "L:CheckBrowseMode BeforeScroll L:Scrolled(1) S:Data(-) AfterScroll");
  // Reading 2 shows that the buffers still matched the cursor after the walk without a source.
  EXPECT_EQ(FDataSet.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(DataSetEventsTest, TheDefaultHandlerNeverSeesAnAbort) {
  std::vector<std::string> shown;
  // The handler is global and refers to a local vector, so it has to be removed before the test
  // returns.
  SetDefaultExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  HandleException(EAbort());
  HandleException(EDatabaseError("壊れています"));
  SetDefaultExceptionHandler(nullptr);
  // Two exceptions went in and one message came out: the EAbort was dropped before reaching the
  // handler.
  EXPECT_EQ(shown, std::vector<std::string>{"壊れています"});
}

TEST_F(DataSetEventsTest, AFilterHandlerThatRaisesGoesToTheDefaultHandler) {
  int shown = 0;
  SetDefaultExceptionHandler([&](const std::exception&) { ++shown; });
  // While filtering, the fields read the record under test and not the active one. Accept is
  // assigned before the throw, so it is already false for ID 2 when the exception leaves the
  // handler.
  FDataSet.SetOnFilterRecordValue([](TDataSet& ds, bool& accept) {
    accept = ds.FieldByName("ID")->AsInteger() != 2;
    if (!accept) throw EDatabaseError("filter");
  });
  FDataSet.SetFilteredValue(true);
  // The value of Accept when the handler raised stands.
  const int count = FDataSet.RecordCount();
  // Removed before the checks, since the handler refers to the local counter.
  SetDefaultExceptionHandler(nullptr);
  // Records 1 and 3 stay and record 2 is rejected, although its handler call ended in an
  // exception.
  EXPECT_EQ(count, 2);
  // Only a lower bound, because the filter may be run on the same record more than once while the
  // dataset fetches and counts.
  EXPECT_GT(shown, 0);
}

}  // namespace
}  // namespace fw
