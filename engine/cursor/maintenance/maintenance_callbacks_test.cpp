// The callbacks of a cursor as long operations call them, and their client
// data following a new owner through the database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_upgrade.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/testing/remote_cursor_fixture.h"
#include "engine/cursor/write/record_writer.h"

namespace korval {
namespace {

using testing::AppendCodesAndNames;
using testing::CodeNameTextDefinition;
using testing::TMaintenanceWorld;

// What each callback was called with, as "owner:what".
struct TCalls {
  std::vector<std::string> Lines;
  // The client data must point at a live std::string, since it is dereferenced unchecked; its text
  // becomes the owner prefix of the line.
  static std::string Owner(void* data) { return *static_cast<std::string*>(data); }
  // Static because the client data is already taken up by the owner string, leaving the callbacks
  // no other way to the list. It must be set before any callback runs, which the fixture's
  // constructor does first.
  static TCalls* Sink;
  static bool Progress(void* data, uint16_t percent) {
    Sink->Lines.push_back(Owner(data) + ":progress " + std::to_string(percent));
    return true;
  }
  static bool Stepped(void* data, std::string_view step, uint16_t percent) {
    Sink->Lines.push_back(Owner(data) + ":" + std::string(step) + " " + std::to_string(percent));
    return true;
  }
  static bool Log(void* data, std::string_view line) {
    Sink->Lines.push_back(Owner(data) + ":log " + std::string(line));
    return true;
  }
  // Overwrites both flags through the references, so a caller that passed true and false gets back
  // false and true; CallEach then records "stop quiet".
  static bool Lost(void* data, uint8_t cause, std::string_view context, bool& continueWork,
                   bool& stopAsking) {
    Sink->Lines.push_back(Owner(data) + ":lost " + std::to_string(cause) + " " +
                          std::string(context));
    continueWork = false;
    stopAsking = true;
    return true;
  }
  // Decides by record number and ignores the record's bytes: of records 1 to 4 it passes 2 and 4.
  static bool EvenCodes(void* data, TDataCursor*, int32_t, const uint8_t*, int32_t recordNum) {
    Sink->Lines.push_back(Owner(data) + ":filter " + std::to_string(recordNum));
    return recordNum % 2 == 0;
  }
};
TCalls* TCalls::Sink = nullptr;

class MaintenanceCallbacks : public ::testing::Test {
protected:
  MaintenanceCallbacks() {
    TCalls::Sink = &FCalls;
    FWorld.Create("t", CodeNameTextDefinition());
    AppendCodesAndNames(FWorld, "t", 4, [](int32_t code) { return "n" + std::to_string(code); });
    FCursor = FWorld.Cursor("t");
    FCursor->OpenCursor();
  }
  ~MaintenanceCallbacks() override { TCalls::Sink = nullptr; }

  // Calls the four callback helpers in a fixed order, then adds a line of its own showing how the
  // two data-lost flags came back. That line appears whether or not a callback is set.
  void CallEach() {
    DoProgress(*FCursor, 40);
    DoSteppedProgress(*FCursor, "Step", 50);
    DoLog(*FCursor, "line");
    bool continueWork = true, stopAsking = false;
    DoDataLost(*FCursor, 3, "memo", continueWork, stopAsking);
    FCalls.Lines.push_back(std::string(continueWork ? "continue" : "stop") +
                           (stopAsking ? " quiet" : " ask"));
  }

  TMaintenanceWorld FWorld;
  TCalls FCalls;
  std::unique_ptr<TDataCursor> FCursor;
  std::string FOld = "old";
  std::string FNew = "new";
};

TEST_F(MaintenanceCallbacks, UnsetCallbacksLeaveTheCallersValues) {
  CallEach();
  // The single line is CallEach's own: no callback ran, and the flags kept their starting values
  // of true and false.
  EXPECT_EQ(FCalls.Lines, (std::vector<std::string>{"continue ask"}));
}

// The callbacks that are set, and the callback filter, take the new client
// data when the database is told of a new owner; one that is not set stays
// unset.
TEST_F(MaintenanceCallbacks, CheckCallbacksRepointsWhatIsSet) {
  // Held by reference, so the checks at the end see the client data as CheckCallbacks left it in
  // the cursor itself.
  TCursorCallbacks& callbacks = FCursor->Callbacks();
  callbacks.Progress = {&TCalls::Progress, &FOld};
  callbacks.SteppedProgress = {&TCalls::Stepped, &FOld};
  callbacks.Log = {&TCalls::Log, &FOld};
  callbacks.DataLost = {&TCalls::Lost, &FOld};
  // The filter is only added here and not yet active, which is why the first expected list has no
  // filter lines.
  const int32_t handle =
      FCursor->Filtering().AddFilter({.ClientData = &FOld, .FilterCallback = &TCalls::EvenCodes});
  CallEach();
  EXPECT_EQ(FCalls.Lines,
            (std::vector<std::string>{"old:progress 40", "old:Step 50", "old:log line",
                                      "old:lost 3 memo", "stop quiet"}));

  // Emptied so that the second list holds only calls made after the owner changed.
  FCalls.Lines.clear();
  FWorld.Database().CheckCallbacks(&FNew);
  CallEach();
  FCursor->Filtering().ActivateFilter(handle);
  // Counting runs the filter over the four records, and 2 and 4 pass. The expected lines below
  // also pin that each record is asked once, in physical order, with the new owner.
  EXPECT_EQ(FCursor->Counts().RecordCount(), 2);
  EXPECT_EQ(FCalls.Lines,
            (std::vector<std::string>{"new:progress 40", "new:Step 50", "new:log line",
                                      "new:lost 3 memo", "stop quiet", "new:filter 1",
                                      "new:filter 2", "new:filter 3", "new:filter 4"}));

  // With its function gone the log entry must keep null client data through the next call, while
  // the progress entry moving back to the old owner proves that call did its work.
  callbacks.Log = {};
  FWorld.Database().CheckCallbacks(&FOld);
  EXPECT_EQ(callbacks.Log.ClientData, nullptr);
  EXPECT_EQ(callbacks.Progress.ClientData, &FOld);
}

// On a remote session verify, repair and upgrade are the server's: the
// flags ask it to relay progress and log lines only where the cursor has
// callbacks for them, and a repair the request cannot carry is refused.
class MaintenanceRemote : public testing::CursorRemoteTest {};

TEST_F(MaintenanceRemote, VerifyRepairAndUpgradeAreRequests) {
  using testing::ByteItem;
  using testing::TextItem;
  // Each reply is queued before the call whose request it answers; this one gives the new cursor
  // its id, which the later requests carry as their first item.
  Reply({testing::IntegerItem(testing::CURSOR_ID)});
  TRemoteCursor cursor(*FDirectory);
  cursor.Naming().SetTableName("kamoku");
  cursor.Mode().Exclusive = true;
  // Returns the newest request, so at least one must have been sent.
  const auto lastSent = [&] { return Script().Requests.back(); };
  // Builds the full item list expected of a request: five leading items that are the same each
  // time, then one byte item per flag given.
  const auto flags = [&](std::initializer_list<uint8_t> bytes) {
    testing::TRemoteItems items = {
        testing::IntegerItem(testing::CURSOR_ID), {}, ByteItem(1), ByteItem(1), TextItem("kamoku")};
    for (uint8_t b : bytes) items.push_back(ByteItem(b));
    return items;
  };

  // The byte replied becomes the result: 1 makes VerifyTable return true, and 0 makes RepairTable
  // return false further down.
  Reply({ByteItem(1)});
  EXPECT_TRUE(VerifyTable(cursor));
  EXPECT_EQ(lastSent().Code, REQUEST_REPAIRTABLE);
  EXPECT_EQ(lastSent().Items, flags({1, 0, 0, 0, 0}));

  // Only stepped progress is set for now, so the repair below goes out while the cursor still has
  // no log callback. Null client data will do because the lambda ignores it.
  cursor.Callbacks().SteppedProgress = {[](void*, std::string_view, uint16_t) { return true; },
                                        nullptr};
  Reply({ByteItem(0)});
  TRepairOptions options;
  options.ForceIndexRebuild = true;
  options.FixBlobSignatures = true;
  EXPECT_FALSE(RepairTable(cursor, options));
  EXPECT_EQ(lastSent().Items, flags({0, 1, 1, 0, 1}));

  // Stepped progress is still set from before, so with the log callback added both flags of the
  // upgrade request are 1.
  cursor.Callbacks().Log = {[](void*, std::string_view) { return true; }, nullptr};
  Reply({});
  UpgradeTable(cursor);
  EXPECT_EQ(lastSent().Code, REQUEST_UPGRADETABLE);
  EXPECT_EQ(lastSent().Items, flags({1, 1}));

  // Taken before the refused repair: an unchanged count shows that the error is raised locally,
  // before anything goes to the server.
  const size_t sent = Script().Requests.size();
  options.RecoverDeletedRecords = true;
  EXPECT_EQ(testing::Raised([&] { RepairTable(cursor, options); }).Code, KORVAL_REMOTEINVREQUEST);
  EXPECT_EQ(Script().Requests.size(), sent);
  // No call in the body is left to use this reply, so it can only answer a request made during
  // teardown.
  Reply({});
}

}  // namespace
}  // namespace korval
