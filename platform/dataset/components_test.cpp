// Ownership and links between components: freeing in any order, master and
// detail datasets, circular links, connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/dataset/connection.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

// Builds an open two-column table and leaves it on its first row, a starting position the tests
// rely on. The owner keeps the table, so the returned pointer is valid only until the owner frees
// it.
TMemoryDataSet* MakeTable(TComponent& owner, const std::vector<std::pair<int, int>>& rows) {
  auto* ds = TComponent::Create<TMemoryDataSet>(owner);
  ds->FieldDefs().Add("CODE", TFieldType::ftInteger);
  ds->FieldDefs().Add("N", TFieldType::ftInteger);
  ds->Open();
  for (auto [code, n] : rows) {
    ds->Append();
    ds->FieldByName("CODE")->SetAsInteger(code);
    ds->FieldByName("N")->SetAsInteger(n);
    ds->Post();
  }
  ds->First();
  return ds;
}

// A master with codes 1..3 and a detail with rows per code.
struct TMasterDetail {
  // Declared first because the initializers below pass it as owner, and members are built in
  // declaration order.
  TComponent Form;
  TMemoryDataSet* Master = MakeTable(Form, {{1, 0}, {2, 0}, {3, 0}});
  TDataSource* MasterSource = TComponent::Create<TDataSource>(Form);
  TMemoryDataSet* Detail = MakeTable(Form, {{1, 10}, {2, 20}, {1, 11}, {3, 30}, {2, 21}});
  TDataSource* DetailSource = TComponent::Create<TDataSource>(Form);

  TMasterDetail() {
    MasterSource->SetDataSet(Master);
    DetailSource->SetDataSet(Detail);
    Detail->SetDetailFields("CODE");
    Detail->SetMasterFields("CODE");
    // Both key names are set before the link is made. The master stands on code 1 by then, so the
    // detail narrows to the rows with N 10 and 11.
    Detail->SetMasterSource(MasterSource);
  }
  // Walks the detail from its first row and leaves it at the end, so the caller's current row is
  // lost.
  std::vector<int> DetailValues() {
    std::vector<int> values;
    Detail->First();
    while (!Detail->Eof()) {
      values.push_back(Detail->FieldByName("N")->AsInteger());
      Detail->Next();
    }
    return values;
  }
};

TEST(MasterDetailTest, TheDetailShowsTheRowsOfTheMastersCurrentRow) {
  TMasterDetail md;
  // The five detail rows interleave the codes; those of code 1 are picked and keep their stored
  // order.
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{10, 11}));
  md.Master->Next();
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{20, 21}));
  EXPECT_EQ(md.Detail->RecordCount(), 2);
  // A new detail row takes the master's key.
  md.Detail->Append();
  EXPECT_EQ(md.Detail->FieldByName("CODE")->AsInteger(), 2);
  md.Detail->FieldByName("N")->SetAsInteger(22);
  md.Detail->Post();
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{20, 21, 22}));
  md.Master->Last();
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{30}));
}

TEST(MasterDetailTest, TheMastersCheckBrowseModePostsTheDetailFirst) {
  TMasterDetail md;
  std::vector<std::string> order;
  md.Detail->AfterPost = [&](TDataSet&) { order.push_back("detail post"); };
  md.Master->BeforeScroll = [&](TDataSet&) { order.push_back("master scroll"); };
  md.Detail->Edit();
  md.Detail->FieldByName("N")->SetAsInteger(99);
  // The edit is still open here: moving the master has to post it first, while the row still
  // belongs to the current key.
  md.Master->Next();
  EXPECT_EQ(order, (std::vector<std::string>{"detail post", "master scroll"}));
  md.Master->First();
  // 99 stands where 10 was, so the post reached the row of code 1 and not one of code 2.
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{99, 11}));
}

TEST(MasterDetailTest, TheDetailFollowsWhileTheMastersControlsAreDisabled) {
  TMasterDetail md;
  int changes = 0;
  md.MasterSource->OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  md.Master->DisableControls();
  // The move must still reach the detail, which goes from code 1 to code 2 (N 20), while
  // OnDataChange stays silent until the controls are enabled.
  md.Master->Next();
  EXPECT_EQ(md.Detail->FieldByName("N")->AsInteger(), 20);
  EXPECT_EQ(changes, 0);
  md.Master->EnableControls();
  EXPECT_EQ(changes, 1);
}

TEST(MasterDetailTest, AMasterClosedWhileItsControlsAreDisabledReleasesTheDetail) {
  TMasterDetail md;
  md.Master->DisableControls();
  md.Master->Close();
  // Without an open master there is no key to select by, so all five rows appear in stored order.
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{10, 20, 11, 30, 21}));
  md.Master->Open();
  // The controls are still disabled: the reopened master has to regain its hold on the detail,
  // giving code 3 and N 30.
  md.Master->Last();
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{30}));
  md.Master->EnableControls();
  md.Master->First();
  EXPECT_EQ(md.DetailValues(), (std::vector<int>{10, 11}));
}

TEST(MasterDetailTest, ALinkBackToItselfIsRefused) {
  TMasterDetail md;
  EXPECT_FALSE(md.Detail->IsLinkedTo(md.MasterSource));
  // The master reaches the detail's source through the detail's master link.
  EXPECT_TRUE(md.Master->IsLinkedTo(md.DetailSource));
  EXPECT_FALSE(md.DetailSource->IsLinkedTo(md.Detail));
  // This would close a circle: master, detail source, detail, master source, master.
  EXPECT_THROW(md.Master->SetMasterSource(md.DetailSource), EDatabaseError);
  EXPECT_THROW(md.Detail->SetMasterSource(md.DetailSource), EDatabaseError);
}

// Every order of freeing the parts of a form with master, detail, lookup
// table, sources, persistent fields and links leaves nothing dangling.
TEST(ComponentLifetimeTest, PartsCanBeFreedInAnyOrder) {
  // Starts sorted because next_permutation walks upwards and returns false after the last order,
  // which makes 5! = 120 rounds.
  std::array<int, 5> order = {0, 1, 2, 3, 4};
  int permutations = 0;
  do {
    TDataLink outside;  // outlives every component
    TFieldDataLink fieldLink;
    {
      TMasterDetail md;
      auto* lookup = MakeTable(md.Form, {{1, 100}});
      // The detail is closed while the persistent fields are attached, so that the Open below
      // takes them up; the later check on fieldLink expects CODE to resolve to this very field
      // object.
      md.Detail->Close();
      auto* code = TComponent::Create<TIntegerField>(md.Form);
      code->SetFieldName("CODE");
      code->SetDataSet(md.Detail);
      auto* name = TComponent::Create<TIntegerField>(md.Form);
      name->SetFieldName("LK");
      name->SetFieldKind(TFieldKind::fkLookup);
      name->SetLookupDataSet(lookup);
      name->SetKeyFields("CODE");
      name->SetLookupKeyFields("CODE");
      name->SetLookupResultField("N");
      name->SetDataSet(md.Detail);
      md.Detail->Open();
      // The detail's first row has CODE 1, which matches the lookup row {1, 100}, so the field
      // yields that row's N.
      EXPECT_EQ(name->AsInteger(), 100);
      outside.SetDataSource(md.DetailSource);
      fieldLink.SetFieldName("CODE");
      fieldLink.SetDataSource(md.DetailSource);
      EXPECT_EQ(fieldLink.Field(), code);
      TComponent* parts[] = {md.Master, md.MasterSource, md.Detail, md.DetailSource, lookup};
      // The numbers index parts: {4, 3, 2, 1, 0} frees the lookup table first and the master last.
      // What the form still owns afterwards goes when md leaves the block.
      for (int i : order) md.Form.DestroyComponent(parts[i]);
    }
    EXPECT_EQ(outside.DataSource(), nullptr);
    EXPECT_EQ(fieldLink.Field(), nullptr);
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(permutations, 120);
}

TEST(ComponentLifetimeTest, AnOwnerFreesWhatItOwnsAndFreeNotificationClearsPointers) {
  auto owner = std::make_unique<TComponent>();
  auto* ds = TComponent::Create<TMemoryDataSet>(*owner);
  ds->SetName("Table1");
  // Has no owner, so it survives the reset below and can show that its dataset pointer was
  // cleared.
  TDataSource source;
  source.SetDataSet(ds);
  EXPECT_EQ(owner->FindComponent("TABLE1"), ds);
  owner.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), TDataSetState::dsInactive);
}

class TTestConnection : public TCustomConnection {
public:
  using TCustomConnection::TCustomConnection;

protected:
  // SetConnected compares its argument with GetConnected, so the flag has to follow both calls, or
  // a later switch would be skipped or repeated.
  void DoConnect() override { FConnected = true; }
  void DoDisconnect() override { FConnected = false; }
  bool GetConnected() const override { return FConnected; }

private:
  bool FConnected = false;
};

TEST(ConnectionTest, ClientsHearConnectAndDisconnect) {
  TComponent form;
  auto* connection = TComponent::Create<TTestConnection>(form);
  std::vector<std::string> events;
  connection->BeforeConnect = [&](TCustomConnection&) { events.push_back("BeforeConnect"); };
  connection->AfterConnect = [&](TCustomConnection&) { events.push_back("AfterConnect"); };
  connection->BeforeDisconnect = [&](TCustomConnection&) { events.push_back("BeforeDisconnect"); };
  connection->AfterDisconnect = [&](TCustomConnection&) { events.push_back("AfterDisconnect"); };
  // Only the address matters, as the key for unregistering; the value is never read.
  int client = 0;
  connection->RegisterClient(
      &client, [&](bool connecting) { events.push_back(connecting ? "client on" : "client off"); });
  auto* ds = TComponent::Create<TMemoryDataSet>(form);
  connection->RegisterDataSet(ds);
  EXPECT_EQ(connection->DataSetCount(), 1);
  connection->Open();
  connection->Close();
  connection->UnRegisterClient(&client);
  // The second Open still fires the connection's own events but no "client on", since the only
  // client has left.
  connection->Open();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeConnect", "client on", "AfterConnect",
                                              "BeforeDisconnect", "client off", "AfterDisconnect",
                                              "BeforeConnect", "AfterConnect"}));
  // The dying dataset reaches the connection through free notification, which drops it from the
  // list without a call to UnRegisterClient.
  form.DestroyComponent(ds);
  EXPECT_EQ(connection->DataSetCount(), 0);
}

}  // namespace
}  // namespace fw
