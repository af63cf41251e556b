/*
 * Exercises TEngineHooks both with callbacks installed and without them, when the built-in
 * Blowfish cipher, zlib codec and empty function table must take over. Each test makes its own
 * TEngineHooks, so no callback carries over to the next. Callbacks get an untyped client pointer;
 * where a test needs a record, it points to a recorder that the callback casts back and the test
 * reads afterwards. The tests also fix what happens when a callback throws: a cipher or trigger
 * failure passes through unchanged, while a compression failure turns into an engine error.
 */
#include "engine/storage/codec/engine_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/codec/zlib_codec.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/data_types.h"

namespace korval {
namespace {

// ---- Cipher ----

TEST(EngineHooks, DefaultCipherIsBlowfishCbcFromAZeroVector) {
  TEngineHooks hooks;
  const uint8_t key[8] = {};
  auto state = hooks.CryptoInit(key, 8);
  ASSERT_NE(state, nullptr);

  // The first block of a chain from the zero vector is the plain Blowfish
  // block: the published vector for an all-zero key and block.
  uint8_t block[8] = {};
  hooks.EncryptBlock(state.get(), block);
  const uint8_t expected[8] = {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78};
  EXPECT_EQ(std::memcmp(block, expected, 8), 0);
  // Encrypt ends its chain itself, but a block enciphered directly through EncryptBlock is paired
  // with a reset by the caller.
  hooks.CryptoReset(state.get());

  // Whole buffers match the built-in routine on a state keyed directly.
  TBlowfishState direct;
  const uint8_t digestKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BlowfishInit(direct, digestKey, 16, nullptr);
  auto keyed = hooks.CryptoInit(digestKey, 16);

  // Twenty bytes make two whole 8-byte blocks and a tail of four, so one buffer covers both
  // chaining and the remainder. The values run from 0 to 133 without repeating, so a shifted or
  // swapped byte would show.
  std::vector<uint8_t> plain(20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> viaHooks = plain, viaDirect = plain;
  hooks.Encrypt(keyed.get(), viaHooks.data(), 20);
  Encrypt(direct, viaDirect.data(), 20);
  EXPECT_EQ(viaHooks, viaDirect);
  // The first 16 bytes change, the 4-byte tail stays in clear.
  for (size_t i = 0; i < 16; i += 8) {
    EXPECT_NE(std::memcmp(viaHooks.data() + i, plain.data() + i, 8), 0) << i;
  }
  EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), viaHooks.begin() + 16));

  // Each buffer is a chain of its own: the same bytes encipher the same way
  // again, and deciphering gives them back.
  std::vector<uint8_t> again = plain;
  // The state is the one already used above. Had its vector stayed at the last enciphered block,
  // the first block here would come out different from viaHooks.
  hooks.Encrypt(keyed.get(), again.data(), 20);
  EXPECT_EQ(again, viaHooks);
  // No explicit reset stands between the two calls: deciphering relies on Encrypt having put the
  // chain back to its start.
  hooks.Decrypt(keyed.get(), again.data(), 20);
  EXPECT_EQ(again, plain);
}

// TOther adds nothing to TCipherState, so only its dynamic type tells it from a Blowfish state.
// Both the buffer call and the single-block call must reject what they cannot use, null included,
// instead of casting it blindly.
TEST(EngineHooks, BuiltInCipherRefusesAForeignState) {
  TEngineHooks hooks;
  struct TOther : TCipherState {};
  TOther other;
  uint8_t buffer[16] = {};
  EXPECT_THROW(hooks.Encrypt(&other, buffer, 16), rtl::Exception);
  EXPECT_THROW(hooks.EncryptBlock(nullptr, buffer), rtl::Exception);
}

// A recording cipher: adds the block's sequence number to every byte.
struct TRecordingCipher {
  struct TState : TCipherState {
    // Blocks done since the last reset. It stands in for a chaining vector: it affects the next
    // block and has to return to its start between buffers.
    int Blocks = 0;
  };
  std::vector<std::string> Calls;
  // Compared with Blocks before that is incremented, so it counts from zero: 1 fails the second
  // block of a buffer. Blocks is never negative, so -1 disables the failure.
  int FailAtBlock = -1;

  // Static, because the hook is a plain function that finds its object through client. The key
  // bytes are ignored and only their length is logged.
  static bool Init(void* client, const uint8_t*, int32_t keyLen,
                   std::unique_ptr<TCipherState>& out) {
    static_cast<TRecordingCipher*>(client)->Calls.push_back("init " + std::to_string(keyLen));
    out = std::make_unique<TState>();
    return true;
  }
  // The cast to TState holds only for states made by Init, so the two callbacks must be installed
  // together. The throw comes before the counter, the bytes and the log are touched, so a failing
  // block leaves no "block" entry.
  static bool Block(void* client, TCipherState* data, uint8_t* block) {
    auto* self = static_cast<TRecordingCipher*>(client);
    auto* state = static_cast<TState*>(data);
    if (state->Blocks == self->FailAtBlock) throw std::runtime_error("cipher failed");
    ++state->Blocks;
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(block[i] + state->Blocks);
    self->Calls.push_back("block");
    return true;
  }
  static bool Reset(void* client, TCipherState* data) {
    static_cast<TState*>(data)->Blocks = 0;
    static_cast<TRecordingCipher*>(client)->Calls.push_back("reset");
    return false;  // the result is ignored
  }
};

TEST(EngineHooks, CipherHooksRunBlockByBlockThenReset) {
  TRecordingCipher cipher;
  TEngineHooks hooks;
  hooks.SetCryptoInitCallback(&cipher, &TRecordingCipher::Init);
  hooks.SetEncryptBlockCallback(&cipher, &TRecordingCipher::Block);
  hooks.SetCryptoResetCallback(&cipher, &TRecordingCipher::Reset);
  auto state = hooks.CryptoInit(reinterpret_cast<const uint8_t*>("k"), 1);

  std::vector<uint8_t> buffer(19, 0);
  hooks.Encrypt(state.get(), buffer.data(), 19);
  EXPECT_EQ(cipher.Calls, (std::vector<std::string>{"init 1", "block", "block", "reset"}));
  // Blocks in ascending order; the 3-byte tail untouched.
  EXPECT_EQ(buffer,
            (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0}));

  // A buffer shorter than a block is not changed, but the chain still resets.
  cipher.Calls.clear();
  hooks.Encrypt(state.get(), buffer.data(), 7);
  EXPECT_EQ(cipher.Calls, (std::vector<std::string>{"reset"}));
  // Still the 1 written by the first Encrypt; a changed byte would mean that the short buffer had
  // been treated as a block.
  EXPECT_EQ(buffer[0], 1);

  // A failing block propagates unchanged, after the reset.
  cipher.Calls.clear();
  // The first block finds Blocks at 0 and passes; the second finds 1 and throws. That is why the
  // log below holds one "block" although 16 bytes were given.
  cipher.FailAtBlock = 1;
  EXPECT_THROW(hooks.Encrypt(state.get(), buffer.data(), 16), std::runtime_error);
  EXPECT_EQ(cipher.Calls, (std::vector<std::string>{"block", "reset"}));
  // The log shows that reset was called, this shows that it worked on the same state.
  EXPECT_EQ(static_cast<TRecordingCipher::TState*>(state.get())->Blocks, 0);

  // Removing the hooks brings the built-in cipher back.
  hooks.SetCryptoInitCallback(&cipher, nullptr);
  // All three hooks go before the next CryptoInit. A Block hook left in place would cast the
  // Blowfish state to TState.
  hooks.SetEncryptBlockCallback(nullptr, nullptr);
  hooks.SetCryptoResetCallback(nullptr, nullptr);
  // A new state is needed: the old one belongs to the recording cipher, and the built-in cipher
  // refuses foreign states.
  auto builtIn = hooks.CryptoInit(reinterpret_cast<const uint8_t*>("k"), 1);
  uint8_t block[8] = {};
  EXPECT_NO_THROW(hooks.Encrypt(builtIn.get(), block, 8));
}

// ---- Compression ----

uint16_t CodeOf(const std::function<void()>& f) {
  // Turns the outcome of f into one number: the engine error's own code, 1 for an exception of
  // another type, 0 when nothing was thrown. Tests can then compare it with a single EXPECT_EQ.
  try {
    f();
  } catch (const EKORVALEngineError& e) {
    return e.ErrorCode();
  } catch (...) {
    return 1;
  }
  return 0;
}

TEST(EngineHooks, DefaultCompressionIsZlib) {
  TEngineHooks hooks;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "貸借対照表 " + std::to_string(i);
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> packed, unpacked;
  hooks.Compress(in, static_cast<int32_t>(text.size()), 6, packed);
  // Rules out a default that merely copies its input, which would make the size equal.
  ASSERT_LT(packed.size(), text.size());
  // The stream is zlib's own: the codec reads it back.
  DecompressBuffer(packed.data(), static_cast<int32_t>(packed.size()), unpacked);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);
  // Emptied so that the second comparison cannot pass on the bytes left by the first.
  unpacked.clear();
  hooks.Decompress(packed.data(), static_cast<int32_t>(packed.size()), unpacked);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);
}

TEST(EngineHooks, CompressionFailuresBecomeEngineErrors) {
  TEngineHooks hooks;
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> out;
  std::vector<uint8_t> packed;
  // Longer than the 65536 bytes allowed in the limit case below, yet highly repetitive, so the
  // packed stream stays small.
  const std::string text(70000, 'a');
  hooks.Compress(reinterpret_cast<const uint8_t*>(text.data()), 70000, 9, packed);

  // The Run lambdas capture out and packed by reference, so they see the contents at the time of
  // the call, not those at the time the table is built.
  struct TCase {
    const char* What;
    std::function<void()> Run;
    uint16_t Code;
  };
  // Each case breaks one thing only. The limit case uses a valid stream of 70000 bytes against a
  // limit of 65536, and the level case asks for 10 where zlib ends at 9.
  const TCase cases[] = {
      {"not a zlib stream", [&] { hooks.Decompress(junk, 8, out); }, KORVAL_UNCOMPRESS},
      {"stream cut short",
       [&] { hooks.Decompress(packed.data(), static_cast<int32_t>(packed.size() / 2), out); },
       KORVAL_UNCOMPRESS},
      {"result longer than the caller allows",
       [&] { hooks.Decompress(packed.data(), static_cast<int32_t>(packed.size()), out, 65536); },
       KORVAL_UNCOMPRESS},
      {"negative length", [&] { hooks.Compress(junk, -1, 6, out); }, KORVAL_COMPRESS},
      {"bad level", [&] { hooks.Compress(junk, 8, 10, out); }, KORVAL_COMPRESS},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.What);
    // Three marker bytes make the emptiness check meaningful: out can be empty afterwards only if
    // the failing call cleared it.
    out.assign(3, 0xEE);
    EXPECT_EQ(CodeOf(t.Run), t.Code);
    EXPECT_TRUE(out.empty());
  }
}

TEST(EngineHooks, CompressionHooksReplaceZlibAndTheirFailuresAreEngineErrors) {
  TEngineHooks hooks;
  // Static, so that the lambda can count without a capture; a lambda with captures would not
  // convert to a plain function pointer.
  static int calls;
  // A static keeps its value if the test is repeated in one process, so it is set back here.
  calls = 0;
  auto copy = [](void*, const uint8_t* in, int32_t n, uint8_t, std::vector<uint8_t>& out) {
    ++calls;
    out.assign(in, in + n);
    return true;
  };
  // The return type is spelled out because the body only throws and would otherwise be deduced as
  // void.
  auto fail = [](void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>&) -> bool {
    throw std::bad_alloc();
  };
  // Gives 100 bytes whatever the input, which puts the result just over a limit of 99 and exactly
  // on a limit of 100.
  auto expand = [](void*, const uint8_t*, int32_t, std::vector<uint8_t>& out) {
    out.assign(100, 0);
    return true;
  };
  const uint8_t data[] = {9, 8, 7};
  std::vector<uint8_t> out;

  hooks.SetCompressCallback(nullptr, copy);
  hooks.Compress(data, 3, 6, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(calls, 1);

  hooks.SetCompressCallback(nullptr, fail);
  // Even std::bad_alloc reaches the caller as the engine's compression error, unlike a cipher
  // hook's exception, which keeps its type.
  EXPECT_EQ(CodeOf([&] { hooks.Compress(data, 3, 6, out); }), KORVAL_COMPRESS);

  // A hook's result is held to the caller's limit as well.
  hooks.SetDecompressCallback(nullptr, expand);
  EXPECT_EQ(CodeOf([&] { hooks.Decompress(data, 3, out, 99); }), KORVAL_UNCOMPRESS);
  // The limit is inclusive: a result of exactly 100 bytes is accepted.
  hooks.Decompress(data, 3, out, 100);
  EXPECT_EQ(out.size(), 100u);

  // Clearing the hook brings zlib back.
  hooks.SetCompressCallback(nullptr, nullptr);
  hooks.Compress(data, 3, 6, out);
  EXPECT_EQ(out[0], 0x78);  // zlib header
  // Unchanged since the copy hook ran, so the last Compress did not go through it.
  EXPECT_EQ(calls, 1);
}

// ---- Custom functions ----

std::unique_ptr<TFunctionDefinition> Definition(const char* name, uint8_t params = 1) {
  // Only the parameter count is set, and it is not checked here; a count that is too high is left
  // for LoadFunctionDefinitions to refuse.
  auto d = std::make_unique<TFunctionDefinition>();
  d->FunctionName = name;
  d->ResultType = DATATYPE_INTEGER;
  d->ParamCount = params;
  return d;
}

struct TFunctionSource {
  std::vector<std::unique_ptr<TFunctionDefinition>> ToGive;
  int Asked = 0;
  static bool Get(void* client, TFunctionDefinitionList& list, uint16_t maxCount) {
    auto* self = static_cast<TFunctionSource*>(client);
    ++self->Asked;
    // The limit is checked but not obeyed: Get hands over everything it has, so the table itself
    // must cut the surplus.
    EXPECT_EQ(maxCount, 1023);
    for (auto& d : self->ToGive) list.push_back(std::move(d));
    // The loop moved the pointers out and left nulls behind. Without the clear, a second load
    // would hand over null definitions.
    self->ToGive.clear();
    return true;
  }
};

TEST(EngineHooks, CustomFunctionTable) {
  TEngineHooks hooks;
  hooks.LoadFunctionDefinitions();  // no hook: no functions
  EXPECT_EQ(hooks.FunctionCount(), 0);
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("TAX"), nullptr);

  TFunctionSource source;
  source.ToGive.push_back(Definition("TaxRate"));
  source.ToGive.push_back(Definition("\x83\x41", 2));  // ア: trail byte 0x41 is 'A'
  source.ToGive.push_back(Definition("taxrate", 3));   // shadowed by the first
  hooks.SetGetCustomFunctionsCallback(&source, &TFunctionSource::Get);
  hooks.LoadFunctionDefinitions();
  // The duplicate name still takes a place; it is hidden from lookup by name only.
  ASSERT_EQ(hooks.FunctionCount(), 3);
  EXPECT_EQ(source.Asked, 1);

  // Positions count from 1, so both 0 and one past the count give null.
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1)->FunctionName, "TaxRate");
  // The count of 3 identifies the second "taxrate", still reachable by position.
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(3)->ParamCount, 3);
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(4), nullptr);

  const TFunctionDefinition* found = hooks.GetFunctionDefinitionByName("TAXRATE");
  ASSERT_NE(found, nullptr);
  // The name matches positions 1 and 3 when case is ignored; comparing pointers shows that the
  // earlier one wins.
  EXPECT_EQ(found, hooks.GetFunctionDefinitionByPos(1));
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("\x83\x41"), hooks.GetFunctionDefinitionByPos(2));
  // Folding never touches a trail byte: 0x83 0x61 is another character.
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("\x83\x61"), nullptr);
  // A name that is only the beginning of a stored one must not match.
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("TAXRAT"), nullptr);

  hooks.FreeFunctionDefinitions();
  EXPECT_EQ(hooks.FunctionCount(), 0);
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("TAXRATE"), nullptr);
}

TEST(EngineHooks, CustomFunctionTableKeepsWithinItsLimits) {
  TEngineHooks hooks;
  TFunctionSource source;
  hooks.SetGetCustomFunctionsCallback(&source, &TFunctionSource::Get);

  // More definitions than the table has places: the first 1023 are kept.
  for (int i = 0; i < 1030; ++i)
    source.ToGive.push_back(Definition(("F" + std::to_string(i)).c_str()));
  hooks.LoadFunctionDefinitions();
  EXPECT_EQ(hooks.FunctionCount(), 1023);
  // Names start at F0 and positions at 1, so position 1023 holds F1022 and F1023 is the first one
  // dropped.
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1023)->FunctionName, "F1022");
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("F1023"), nullptr);

  // A name longer than 128 bytes is cut without splitting a character.
  std::string longName = "X";
  // The leading X puts each two-byte character at an odd offset. A cut at 128 bytes would keep X,
  // 63 whole characters and the lead byte of the next, so the name must end at 1 + 126 = 127.
  for (int i = 0; i < 80; ++i) longName += "\x95\x5c";  // 表
  source.ToGive.push_back(Definition(longName.c_str()));
  // Loading again replaces the former table instead of adding to it: the count falls from 1023 to
  // 1.
  hooks.LoadFunctionDefinitions();
  ASSERT_EQ(hooks.FunctionCount(), 1);
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(1)->FunctionName, longName.substr(0, 127));

  // More parameters than a definition holds is refused; the table stays empty.
  source.ToGive.push_back(Definition("OK"));
  source.ToGive.push_back(Definition("TOOMANY", 65));
  EXPECT_THROW(hooks.LoadFunctionDefinitions(), rtl::Exception);
  EXPECT_EQ(hooks.FunctionCount(), 0);
}

TEST(EngineHooks, CustomFunctionCall) {
  TEngineHooks hooks;
  TCustomFunctionCall call;
  call.FunctionName = "DOUBLE";
  call.Result = std::make_unique<uint8_t[]>(4);  // stale result from a former call
  hooks.CustomFunction(call);
  EXPECT_EQ(call.Result, nullptr);  // no hook: NULL

  // Doubles its one integer argument. It also checks that no result from an earlier call is
  // visible when the hook starts.
  auto twice = [](void*, TCustomFunctionCall& c) {
    EXPECT_EQ(c.FunctionName, "DOUBLE");
    EXPECT_EQ(c.Result, nullptr);
    int32_t v;
    // Parameters and results travel as raw bytes, so they are copied rather than read through an
    // integer pointer that might be misaligned.
    std::memcpy(&v, c.ParamValues, 4);
    v *= 2;
    c.ResultSize = 4;
    c.Result = std::make_unique<uint8_t[]>(4);
    std::memcpy(c.Result.get(), &v, 4);
    return true;
  };
  hooks.SetCustomFunctionCallback(nullptr, twice);
  const int32_t arg = 21;
  // ParamValues only points at arg, which therefore has to live until the call is over.
  call.ParamValues = reinterpret_cast<const uint8_t*>(&arg);
  call.ParamCount = 1;
  hooks.CustomFunction(call);
  ASSERT_NE(call.Result, nullptr);
  int32_t result;
  std::memcpy(&result, call.Result.get(), 4);
  EXPECT_EQ(result, 42);
}

// ---- Events ----

class TFakeSession : public THookSession {
public:
  TDataSession* HookDataSession() noexcept override {
    // The address serves as a distinct, non-null mark to compare with. There is no TDataSession
    // behind it, so it must not be dereferenced.
    return reinterpret_cast<TDataSession*>(&FTag);
  }
  bool GetInsideEngine() const noexcept override { return FInside; }
  void SetInsideEngine(bool value) override {
    FInside = value;
    Changes.push_back(value);
  }
  // Every value passed to SetInsideEngine, in order, so a test can tell a mark set and removed
  // from one never set.
  std::vector<bool> Changes;
  // Public so that a test can set the starting state without adding an entry to Changes.
  bool FInside = false;

private:
  int FTag = 0;
};

struct TEventLog {
  // Not owned, and must be set before OnTrigger runs, which dereferences it.
  TFakeSession* Session = nullptr;
  std::vector<std::string> Seen;
  bool Throw = false;
};

// Notes whether the session is marked while the callback is running, which cannot be seen once
// Trigger has returned. The entry is written before the throw, so a refused event is logged too.
bool OnTrigger(void* client, uint8_t type, TDataSession* session, TDataDirectory*, TDataCursor*,
               int32_t recordNumber, uint8_t*, uint8_t*) {
  auto* log = static_cast<TEventLog*>(client);
  EXPECT_EQ(session, log->Session->HookDataSession());
  log->Seen.push_back("trigger " + std::to_string(type) + " " + std::to_string(recordNumber) +
                      (log->Session->GetInsideEngine() ? " inside" : " outside"));
  if (log->Throw) throw std::runtime_error("refused by trigger");
  return true;
}

TEST(EngineHooks, EventsMarkTheSessionForTheCall) {
  TEngineHooks hooks;
  TFakeSession session;
  TEventLog log;
  log.Session = &session;

  // Without a hook nothing happens, the session is not touched.
  hooks.Trigger(TRIGGER_BEFOREINSERT, &session, nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_TRUE(session.Changes.empty());

  hooks.SetTriggerCallback(&log, OnTrigger);
  hooks.Trigger(TRIGGER_AFTERINSERT, &session, nullptr, nullptr, 17, nullptr, nullptr);
  EXPECT_EQ(log.Seen, (std::vector<std::string>{"trigger 1 17 inside"}));
  EXPECT_EQ(session.Changes, (std::vector<bool>{true, false}));

  // A hook that throws: the exception reaches the operation, the mark is
  // taken away all the same.
  log.Throw = true;
  session.Changes.clear();
  EXPECT_THROW(hooks.Trigger(TRIGGER_BEFOREDELETE, &session, nullptr, nullptr, 3, nullptr, nullptr),
               std::runtime_error);
  EXPECT_FALSE(session.GetInsideEngine());

  // A session already inside the engine stays marked afterwards.
  log.Throw = false;
  // Set directly, not through SetInsideEngine, so that Changes holds only what Trigger does.
  session.FInside = true;
  session.Changes.clear();
  hooks.Trigger(TRIGGER_AFTERUPDATE, &session, nullptr, nullptr, 5, nullptr, nullptr);
  EXPECT_TRUE(session.GetInsideEngine());
  // The mark is set again but not removed: the former value was true, and a false here would take
  // the outer call's mark away.
  EXPECT_EQ(session.Changes, (std::vector<bool>{true}));
}

TEST(EngineHooks, ErrorTransactionAndSQLHooksGetTheirArguments) {
  TEngineHooks hooks;
  TFakeSession session;
  TEventLog log;
  log.Session = &session;

  // The response is passed by reference and works both ways: the hook logs the value it finds,
  // then replaces it with its own.
  auto onError = [](void* client, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*,
                    int32_t recordNumber, uint8_t*, const std::exception& e, uint8_t& response) {
    auto* l = static_cast<TEventLog*>(client);
    l->Seen.push_back("error " + std::to_string(type) + " " + std::to_string(recordNumber) + " " +
                      e.what() + " " + std::to_string(response));
    response = ERRORRESPONSE_RETRY;
    return true;
  };
  // A null table list stands for all tables and is logged as "all"; otherwise the number of tables
  // is logged.
  auto onTransaction = [](void* client, uint8_t type, TDataSession*, TDataDirectory*,
                          const std::vector<AnsiString>* tables) {
    auto* l = static_cast<TEventLog*>(client);
    l->Seen.push_back("transaction " + std::to_string(type) + " " +
                      (tables ? std::to_string(tables->size()) : std::string("all")));
    return true;
  };
  // The double parameter is unnamed and not logged, so the 0.5 passed below is not verified.
  auto onSQL = [](void* client, TDataSession*, TDataDirectory*, uint8_t type, const AnsiString& sql,
                  double, int32_t rows) {
    static_cast<TEventLog*>(client)->Seen.push_back("sql " + std::to_string(type) + " " + sql +
                                                    " " + std::to_string(rows));
    return true;
  };
  uint8_t response = ERRORRESPONSE_FAIL;
  const std::runtime_error failure("key violation");
  // No hooks installed: the response stays as the cursor set it.
  hooks.Error(ERRORTYPE_UPDATE, &session, nullptr, nullptr, 8, nullptr, failure, response);
  EXPECT_EQ(response, ERRORRESPONSE_FAIL);

  hooks.SetErrorCallback(&log, onError);
  hooks.SetTransactionTriggerCallback(&log, onTransaction);
  hooks.SetSQLTriggerCallback(&log, onSQL);
  hooks.Error(ERRORTYPE_UPDATE, &session, nullptr, nullptr, 8, nullptr, failure, response);
  EXPECT_EQ(response, ERRORRESPONSE_RETRY);
  const std::vector<AnsiString> tables = {"denpyou1", "kamoku"};
  hooks.TransactionTrigger(TRANSTRIGGER_START, &session, nullptr, &tables);
  hooks.TransactionTrigger(TRANSTRIGGER_COMMIT, &session, nullptr, nullptr);
  hooks.SQLTrigger(&session, nullptr, 3, "DELETE FROM denpyou1", 0.5, 12);
  // The last 0 in the error entry is ERRORRESPONSE_FAIL, the value before the hook changed it. The
  // two transaction entries differ in their list: two named tables, then null.
  EXPECT_EQ(log.Seen,
            (std::vector<std::string>{"error 1 8 key violation 0", "transaction 0 2",
                                      "transaction 1 all", "sql 3 DELETE FROM denpyou1 12"}));
  EXPECT_FALSE(session.GetInsideEngine());
  // The first Error call, made with no hook installed, adds nothing to this count.
  EXPECT_EQ(session.Changes.size(), 8u);  // marked and unmarked for each of the four calls
}

}  // namespace
}  // namespace korval
