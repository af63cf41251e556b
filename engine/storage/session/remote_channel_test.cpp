/*
 * Checks both states of the factory registration: with none, creating a channel raises an error
 * that names the server; with a fake one registered, the session reaches the factory.
 */
#include "engine/storage/session/remote_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/fake_remote_channel.h"

namespace korval {
namespace {

TEST(RemoteChannel, WithoutAnImplementationARemoteSessionIsRefused) {
  // The earlier registration is kept so that the last line can put it back for other tests.
  TRemoteChannelFactory* before = RegisterRemoteChannelFactory(nullptr);
  try {
    CreateRemoteChannel(nullptr, "192.168.0.5");
    ADD_FAILURE() << "no error raised";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_REMOTECONNECT);
    EXPECT_EQ(e.ErrorRemoteName(), "192.168.0.5");
    EXPECT_EQ(e.Message(),
              "KORVAL Engine Error # 11280 A connection to the database server at '192.168.0.5' "
              "cannot be established");
  }

  // A registered implementation makes the channels; removing it refuses again.
  {
    // The inner block ends the fake's life before the final refusal is checked.
    testing::TFakeRemoteChannelFactory factory;
    EXPECT_EQ(factory.Previous(), nullptr);
    auto* session = reinterpret_cast<TDataSession*>(&factory);  // never dereferenced
    auto channel = CreateRemoteChannel(session, "server");
    ASSERT_NE(channel, nullptr);
    // Exactly one call arrived, carrying the same session pointer.
    EXPECT_EQ(factory.Sessions, std::vector<TDataSession*>{session});
  }
  EXPECT_THROW(CreateRemoteChannel(nullptr, "server"), EKORVALEngineError);
  RegisterRemoteChannelFactory(before);
}

}  // namespace
}  // namespace korval
