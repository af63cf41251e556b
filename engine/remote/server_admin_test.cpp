/*
 * Checks how local administration answers on an inactive and on an active engine, and which method
 * names it accepts. The first test drives one instance through both states, so its order matters;
 * the second needs no engine, as it only asks about names.
 */
#include "engine/remote/server_admin.h"

#include <gtest/gtest.h>

#include "engine/storage/session/engine_instance.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

using V = TAdminValue;

TEST(ServerAdmin, NeedsAnActiveEngineAndAnswersEmpty) {
  TKORVALEngineInstance instance;
  try {
    CallServerAdmin(instance, "GetServerUserNames", {});
    FAIL() << "an inactive engine administered";
  } catch (const rtl::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is not active");
  }
  instance.Activate();
  EXPECT_EQ(CallServerAdmin(instance, "GetServerUserNames", {}),
            (std::vector<V>{std::vector<rtl::AnsiString>{}}));
  // The call is accepted and returns no values at all, unlike the name list, which is one value
  // holding an empty list.
  EXPECT_EQ(CallServerAdmin(instance, "AddServerUser",
                            std::vector<V>{"bob", "pw", "", int64_t{0}, int64_t{1}}),
            std::vector<V>{});
  EXPECT_EQ(CallServerAdmin(instance, "GetServerUserNames", {}),
            (std::vector<V>{std::vector<rtl::AnsiString>{}}));  // nothing changed
  EXPECT_EQ(CallServerAdmin(instance, "GetServerSessionInfo", std::vector<V>{int64_t{1}}),
            (std::vector<V>{int64_t{0}}));
  // Listener methods return before the remote call is reached, hence the empty result.
  EXPECT_EQ(CallServerAdmin(instance, "StartMainServer", {}), std::vector<V>{});
  EXPECT_EQ(CallServerAdmin(instance, "GetServerLogRecord", std::vector<V>{int64_t{1}}),
            (std::vector<V>{std::vector<uint8_t>(LOG_RECORD_SIZE, 0)}));
}

TEST(ServerAdmin, TheLocalSetOfMethods) {
  for (const char* name :
       {"GetServerUser", "ModifyServerUserPassword", "DeleteServerDatabaseUser",
        "GetServerProcedureUserNames", "ModifyServerEvent", "GetServerConfig", "GetServerLogCount",
        "GetServerUTCDateTime", "GetServerUpTime", "GetServerMemoryUsage",
        "GetServerConnectedSessionCount", "DisconnectServerSession", "RemoveServerSession",
        "StartAdminServer", "StopAdminServer", "StartMainServer", "StopMainServer"})
    EXPECT_TRUE(IsServerAdminMethod(name)) << name;
  // The refusals have two causes. "GetServerDateTime" becomes "GetRemoteDateTime", which is listed
  // as remote only; "StartServer" becomes "StartRemote", which is not on that list and so must be
  // unknown as a request.
  for (const char* name : {"GetServerDateTime", "GetServerName", "GetServerMainPort", "StartServer",
                           "RemoveAllServerMemoryTables", "CallServerProcedure"})
    EXPECT_FALSE(IsServerAdminMethod(name)) << name;
}

}  // namespace
}  // namespace korval
