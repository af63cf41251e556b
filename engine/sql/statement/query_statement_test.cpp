// The statement handle on a real database: registration, the database's
// resets and callback changes, and the database's name in messages.

#include "engine/sql/statement/query_statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/testing/database_test_support.h"

namespace korval {
namespace {

using testing::TDatabaseWorld;
using testing::TTestFolder;

int gProgressCalls = 0;
void* gProgressClient = nullptr;
bool CountProgress(void* clientData, uint16_t) {
  ++gProgressCalls;
  gProgressClient = clientData;
  return true;
}

TEST(QueryStatementOnDatabase, ErrorsNameTheDatabaseAndResetsFreeTheQuery) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto database = world.Open();
  TQueryStatement statement(*database);
  try {
    statement.PrepareStatement("SELECT * FROM t x y");
    ADD_FAILURE();
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorDatabaseName(), database->GetProperDataDirectoryName());
  }
  TQueryStatement second(*database);
  second.PrepareStatement("SELECT a FROM t WHERE a = ?");
  database->Reset(true);
  EXPECT_TRUE(second.IsReset());
  EXPECT_EQ(second.DataQuery(), nullptr);
  second.PrepareStatement("SELECT b FROM u");  // does nothing after a reset
  EXPECT_EQ(second.DataQuery(), nullptr);
}

TEST(QueryStatementOnDatabase, CallbackChangesReachTheSetCallbacksOnly) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto database = world.Open();
  TQueryStatement statement(*database);
  int first = 0;
  int second = 0;
  statement.Callbacks().Progress = {&CountProgress, &first};
  database->CheckCallbacks(&second);
  gProgressCalls = 0;
  statement.Progress(50);
  EXPECT_EQ(gProgressCalls, 1);
  EXPECT_EQ(gProgressClient, &second);
  EXPECT_EQ(statement.Callbacks().Log.ClientData, nullptr);
  statement.Log("not set: nothing happens");
}

// Whichever goes first, the database or the handle, the other is left
// whole: the database resets the handles it still holds.
TEST(QueryStatementOnDatabase, DatabaseAndHandleMayGoInEitherOrder) {
  TTestFolder folder;
  TDatabaseWorld world(folder);
  auto database = world.Open();
  auto early = std::make_unique<TQueryStatement>(*database);
  auto late = std::make_unique<TQueryStatement>(*database);
  late->PrepareStatement("DELETE FROM t");
  early.reset();
  database.reset();
  EXPECT_TRUE(late->IsReset());
  late.reset();
}

}  // namespace
}  // namespace korval
