#pragma once
// The channel through which a remote session talks to a database server.
//
// Every public operation of sessions, databases, tables, cursors and
// statements has a remote branch that forwards the operation as a request
// (request codes in request_names.h). The storage engine only declares the
// channel; the remote-session subsystem implements it and registers a
// factory. With none registered, a session cannot become remote: asking for
// its channel raises KORVAL_REMOTECONNECT.
//
// A request is built between BeginPack and EndPack, each item a 4-byte
// length followed by its bytes (strings without terminator); the reply's
// items are read back in the same form. One request at a time per session:
// every exchange runs between StartRemoteRequest and EndRemoteRequest, the
// end also after a failure.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataSession;
class TRemoteChannel;

// A typed parameter list of a server procedure or a remote statement.
// Each parameter lies at its definition's Offset in Values: a null-flag byte
// (1 = has a value), then DataSize bytes. A BLOB parameter's 8-byte slot
// holds its byte count and the index of its data in Blobs, never an address.
struct TParameterList {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> Values;
  std::vector<std::vector<uint8_t>> Blobs;
};

// Types of the server's callbacks that the requesters serve themselves (the
// session serves 0, a table password, and 7, a procedure's progress).
inline constexpr uint16_t CALLBACK_RECORDFILTER = 1;
inline constexpr uint16_t CALLBACK_PROGRESS = 2;
inline constexpr uint16_t CALLBACK_ABORTPROGRESS = 3;
inline constexpr uint16_t CALLBACK_STEPPEDPROGRESS = 4;
inline constexpr uint16_t CALLBACK_LOG = 5;
inline constexpr uint16_t CALLBACK_DATALOST = 6;
inline constexpr uint16_t CALLBACK_CACHEERROR = 8;

// Progress and log lines (2, 4, 5) only inform: the server goes on without
// an answer, so one that no requester serves is passed over. The others
// wait for an answer.
inline bool CallbackWaitsForAnswer(uint16_t callbackType) noexcept {
  return callbackType != CALLBACK_PROGRESS && callbackType != CALLBACK_STEPPEDPROGRESS &&
         callbackType != CALLBACK_LOG;
}

// Serves the callbacks of one kind of requester (a cursor, a database)
// that a server sends in place of a reply (result code 11284) while it works
// on the request: the channel has read the callback's type, the handler
// reads the callback's items from the channel and runs the caller's
// callback. Where the server waits for an answer, the handler puts its items
// in `answer` and returns Answered; the channel sends them as request 780.
// NotAnswered: the server goes on without one. Unknown: a type this
// requester does not serve.
class TRemoteCallbackHandler {
public:
  enum class TServed { Answered, NotAnswered, Unknown };
  virtual TServed ServeCallback(uint16_t callbackType, TRemoteChannel& channel,
                                std::vector<std::vector<uint8_t>>& answer) = 0;

protected:
  ~TRemoteCallbackHandler() = default;
};

class TRemoteChannel {
public:
  virtual ~TRemoteChannel() = default;

  // The handler of the server's callbacks during the exchanges that follow
  // (null: only the session's own, passwords and procedure progress). A
  // callback nobody serves that waits for an answer would leave the server
  // waiting for ever: the channel disconnects and raises KORVAL_UNCOMPRESS.
  void SetCallbackHandler(TRemoteCallbackHandler* handler) noexcept { FCallbackHandler = handler; }
  TRemoteCallbackHandler* CallbackHandler() const noexcept { return FCallbackHandler; }

  virtual void StartRemoteRequest() = 0;
  virtual void EndRemoteRequest() = 0;
  // Reconnects a session that lost its connection, asking the session's
  // reconnect callback first when `interactive`.
  virtual void CheckForConnection(bool interactive) = 0;

  virtual void SetRequestCode(uint16_t value) = 0;
  virtual uint16_t GetRequestCode() const = 0;
  virtual void BeginPack() = 0;
  virtual void Pack(std::span<const uint8_t> item) = 0;
  virtual void PackString(std::string_view text) = 0;
  virtual void EndPack() = 0;
  virtual void PackParameters(const TParameterList& list) = 0;

  // Sends the request and waits for the final reply, serving the server's
  // callbacks in between; a lost connection raises KORVAL_REMOTECOMMLOST.
  virtual void SendReceive() = 0;
  // The two halves of an exchange, for requesters that serve callbacks of
  // their own: Send writes the request; Receive reads the next reply and
  // leaves `callbackType` as the type of a callback it did not serve.
  virtual void Send() = 0;
  virtual void Receive(uint16_t& callbackType) = 0;
  // 0 for success, otherwise the engine error code the reply carries.
  virtual int32_t GetResultCode() const = 0;
  // The next reply item; KORVAL_UNCOMPRESS when it would run past the reply.
  // The view stays valid until the next exchange.
  virtual std::span<const uint8_t> Unpack() = 0;
  virtual AnsiString UnpackString() = 0;
  virtual int32_t SkipUnpack() = 0;
  virtual TParameterList UnpackParameters() = 0;
  // The server's engine version (raw currency: 44200 is 4.42), 0 before
  // the connection.
  virtual int64_t PeerVersion() const = 0;
  // Raises the engine error of the last reply when its result code is not 0.
  virtual void CheckForException() = 0;
  // The last reply as received, header included.
  virtual std::span<const uint8_t> GetReceiveBuffer() const = 0;

  virtual void Disconnect() = 0;

  // The session's six parameters changed: a logged-in session sends them.
  virtual void SessionParamsChanged() = 0;
  // Ping or PingInterval changed: the keep-alive starts, restarts or stops.
  virtual void PingSettingsChanged() = 0;

private:
  TRemoteCallbackHandler* FCallbackHandler = nullptr;
};

// Holds a channel's request section for one exchange: StartRemoteRequest on
// construction, EndRemoteRequest on every way out.
class TRemoteRequestScope {
public:
  explicit TRemoteRequestScope(TRemoteChannel& channel) : FChannel(channel) {
    FChannel.StartRemoteRequest();
  }
  ~TRemoteRequestScope() { FChannel.EndRemoteRequest(); }
  TRemoteRequestScope(const TRemoteRequestScope&) = delete;
  TRemoteRequestScope& operator=(const TRemoteRequestScope&) = delete;

private:
  TRemoteChannel& FChannel;
};

// Makes channels for remote sessions; implemented by the remote subsystem.
class TRemoteChannelFactory {
public:
  virtual std::unique_ptr<TRemoteChannel> CreateChannel(TDataSession* session) = 0;

protected:
  ~TRemoteChannelFactory() = default;
};

// Registers the factory (nullptr removes it) and returns the one registered
// before. The factory must outlive its registration.
TRemoteChannelFactory* RegisterRemoteChannelFactory(TRemoteChannelFactory* factory) noexcept;

// A new channel for `session`, whose server is named `remoteLocation` in
// error texts. Raises KORVAL_REMOTECONNECT when no factory is registered.
std::unique_ptr<TRemoteChannel> CreateRemoteChannel(TDataSession* session,
                                                    const AnsiString& remoteLocation);

}  // namespace korval
