/*
 * Routes the engine's cipher, compression, custom-function, event and text-index requests either
 * to an installed callback or to a default. Setters store a client pointer with its callback, and
 * the request methods test that callback anew on each call, so installing or removing a hook takes
 * effect at the next request. Cipher states come from CryptoInit and are handed back to the block
 * and reset methods, whose built-in branches accept only a state that the built-in branch of
 * CryptoInit made. Event methods mark the session for the length of the callback. The function
 * table is filled by one call and then only looked up.
 */
#include "engine/storage/codec/engine_hooks.h"

#include "engine/storage/codec/blowfish.h"
#include "engine/storage/codec/zlib_codec.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/engine_context.h"
#include "platform/rtl/exceptions.h"

namespace korval {

namespace {

// The built-in cipher's state.
struct TBlowfishCipherState final : TCipherState {
  TBlowfishState State;
};

// Recovers the Blowfish state behind the opaque base pointer. A null pointer and a state made by a
// client's own cipher both fail the cast and throw. A client that replaces CryptoInit with its own
// state type therefore has to install the block and reset hooks too, or the first built-in step
// ends here.
TBlowfishState& BlowfishOf(TCipherState* data) {
  auto* state = dynamic_cast<TBlowfishCipherState*>(data);
  if (state == nullptr) {
    throw rtl::Exception("The cipher state was not prepared by the built-in cipher");
  }
  return state->State;
}

// Marks the session inside the engine for the life of one hook call and
// leaves the mark as it found it.
class TInsideEngineScope {
public:
  // Remembers the earlier mark before setting it, because the destructor decides by that value. A
  // null session makes the whole scope do nothing.
  explicit TInsideEngineScope(THookSession* session) : FSession(session) {
    if (FSession != nullptr) {
      FWasInside = FSession->GetInsideEngine();
      FSession->SetInsideEngine(true);
    }
  }
  // Only the scope that found the session unmarked clears the mark. If a hook's work fires a
  // second hook on the same session, the inner scope reads true and leaves it, and the outer one
  // clears it once its own callback is over.
  ~TInsideEngineScope() {
    if (FSession != nullptr && !FWasInside) {
      // Destructors are noexcept by default, and this one may run while a hook's exception is
      // unwinding; an exception leaving it would end the process.
      try {
        FSession->SetInsideEngine(false);
      } catch (...) {
        // Unmarking only puts back a saved callback; nothing to report from
        // a destructor.
      }
    }
  }
  // A copy would clear the mark a second time, possibly while the callback is still running.
  TInsideEngineScope(const TInsideEngineScope&) = delete;
  TInsideEngineScope& operator=(const TInsideEngineScope&) = delete;

private:
  THookSession* FSession;
  bool FWasInside = false;
};

TDataSession* DataSessionOf(THookSession* session) noexcept {
  return session != nullptr ? session->HookDataSession() : nullptr;
}

}  // namespace

void TEngineHooks::SetCryptoInitCallback(void* clientData, pCryptoInitCallback callback) noexcept {
  FCryptoInit.Set(clientData, callback);
}
void TEngineHooks::SetEncryptBlockCallback(void* clientData,
                                           pEncryptBlockCallback callback) noexcept {
  FEncryptBlock.Set(clientData, callback);
}
void TEngineHooks::SetDecryptBlockCallback(void* clientData,
                                           pDecryptBlockCallback callback) noexcept {
  FDecryptBlock.Set(clientData, callback);
}
void TEngineHooks::SetCryptoResetCallback(void* clientData,
                                          pCryptoResetCallback callback) noexcept {
  FCryptoReset.Set(clientData, callback);
}
void TEngineHooks::SetCompressCallback(void* clientData, pCompressCallback callback) noexcept {
  FCompress.Set(clientData, callback);
}
void TEngineHooks::SetDecompressCallback(void* clientData, pDecompressCallback callback) noexcept {
  FDecompress.Set(clientData, callback);
}
void TEngineHooks::SetGetCustomFunctionsCallback(void* clientData,
                                                 pGetFunctionsCallback callback) noexcept {
  FGetFunctions.Set(clientData, callback);
}
void TEngineHooks::SetCustomFunctionCallback(void* clientData,
                                             pFunctionCallback callback) noexcept {
  FFunction.Set(clientData, callback);
}
void TEngineHooks::SetTriggerCallback(void* clientData, pTriggerCallback callback,
                                      pTriggerPresentCallback present) noexcept {
  FTrigger.Set(clientData, callback);
  // The presence test goes when the trigger hook goes, so it is never left behind without the
  // client data it is called with.
  FTriggerPresent = callback != nullptr ? present : nullptr;
}
void TEngineHooks::SetErrorCallback(void* clientData, pErrorCallback callback) noexcept {
  FError.Set(clientData, callback);
}
void TEngineHooks::SetTransactionTriggerCallback(void* clientData,
                                                 pTransactionTriggerCallback callback) noexcept {
  FTransactionTrigger.Set(clientData, callback);
}
void TEngineHooks::SetSQLTriggerCallback(void* clientData, pSQLTriggerCallback callback) noexcept {
  FSQLTrigger.Set(clientData, callback);
}

void TEngineHooks::SetTextIndexFilterCallback(void* clientData,
                                              pTextIndexFilterCallback callback) noexcept {
  FTextIndexFilter.Set(clientData, callback);
}
void TEngineHooks::SetTextIndexTokenFilterCallback(
    void* clientData, pTextIndexTokenFilterCallback callback) noexcept {
  FTextIndexTokenFilter.Set(clientData, callback);
}

// ---- Cipher ----

std::unique_ptr<TCipherState> TEngineHooks::CryptoInit(const uint8_t* key, int32_t keyLen) {
  std::unique_ptr<TCipherState> state;
  if (FCryptoInit.Callback != nullptr) {
    // The callback delivers its state through the last argument. If it sets nothing, the caller
    // gets a null pointer, since the Boolean result is not looked at.
    FCryptoInit.Callback(FCryptoInit.ClientData, key, keyLen, state);
    return state;
  }
  auto blowfish = std::make_unique<TBlowfishCipherState>();
  // An empty or missing key makes this throw std::invalid_argument, and the new state is freed on
  // the way out.
  BlowfishInit(blowfish->State, key, keyLen, nullptr);
  return blowfish;
}

// Advances the chain by one block and does not reset it. Code that calls this directly has to call
// CryptoReset between buffers, as Encrypt does.
void TEngineHooks::EncryptBlock(TCipherState* data, uint8_t* blockBuffer) {
  if (FEncryptBlock.Callback != nullptr) {
    FEncryptBlock.Callback(FEncryptBlock.ClientData, data, blockBuffer);
  } else {
    BlowfishEncryptCBC(BlowfishOf(data), blockBuffer);
  }
}

void TEngineHooks::DecryptBlock(TCipherState* data, uint8_t* blockBuffer) {
  if (FDecryptBlock.Callback != nullptr) {
    FDecryptBlock.Callback(FDecryptBlock.ClientData, data, blockBuffer);
  } else {
    BlowfishDecryptCBC(BlowfishOf(data), blockBuffer);
  }
}

void TEngineHooks::CryptoReset(TCipherState* data) {
  if (FCryptoReset.Callback != nullptr) {
    FCryptoReset.Callback(FCryptoReset.ClientData, data);
  } else {
    BlowfishResetCBC(BlowfishOf(data));
  }
}

void TEngineHooks::Encrypt(TCipherState* data, uint8_t* buffer, int32_t bufferSize) {
  // Both hooks must be absent for the short path. With only a reset hook installed the blocks are
  // still Blowfish, but the reset has to reach the client, so the buffer goes through
  // CipherBuffer. There a 20-byte buffer gives blocks at offsets 0 and 8, four bytes in clear,
  // then one reset.
  if (FEncryptBlock.Callback == nullptr && FCryptoReset.Callback == nullptr) {
    // Built-in cipher throughout: one state check per buffer, not per block.
    korval::Encrypt(BlowfishOf(data), buffer, bufferSize);
    return;
  }
  CipherBuffer(
      buffer, bufferSize, [&](uint8_t* block) { EncryptBlock(data, block); },
      [&] { CryptoReset(data); });
}

void TEngineHooks::Decrypt(TCipherState* data, uint8_t* buffer, int32_t bufferSize) {
  if (FDecryptBlock.Callback == nullptr && FCryptoReset.Callback == nullptr) {
    // The namespace is needed: inside the class the plain name finds this member, not the free
    // function.
    korval::Decrypt(BlowfishOf(data), buffer, bufferSize);
    return;
  }
  CipherBuffer(
      buffer, bufferSize, [&](uint8_t* block) { DecryptBlock(data, block); },
      [&] { CryptoReset(data); });
}

// ---- Compression ----

void TEngineHooks::Compress(const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                            std::vector<uint8_t>& outBuffer) {
  try {
    if (FCompress.Callback != nullptr) {
      FCompress.Callback(FCompress.ClientData, inBuffer, inBytes, level, outBuffer);
    } else {
      CompressBuffer(inBuffer, inBytes, level, outBuffer);
    }
    // Success leaves from within the try block, so whatever reaches the code below it has failed.
    return;
  } catch (...) {
    // zlib's texts, a hook's exception and running out of memory all reach
    // the caller as the one compression error.
  }
  // A failed attempt may have written part of its output; clearing keeps the caller from taking it
  // for a result.
  outBuffer.clear();
  RaiseError(KORVAL_COMPRESS);
}

void TEngineHooks::Decompress(const uint8_t* inBuffer, int32_t inBytes,
                              std::vector<uint8_t>& outBuffer, int32_t maxOutBytes) {
  try {
    if (FDecompress.Callback != nullptr) {
      FDecompress.Callback(FDecompress.ClientData, inBuffer, inBytes, outBuffer);
    } else {
      DecompressBuffer(inBuffer, inBytes, outBuffer, maxOutBytes);
    }
    // The hook is not told the limit, so its result is measured here. With a limit of 100, 100
    // bytes pass and 101 fall through to the error. The sign is tested first because a negative
    // limit cast to size_t would be huge; such a limit refuses every result, even an empty one.
    if (maxOutBytes >= 0 && outBuffer.size() <= static_cast<size_t>(maxOutBytes)) return;
  } catch (...) {
    // As for Compress.
  }
  outBuffer.clear();
  RaiseError(KORVAL_UNCOMPRESS);
}

// ---- Custom functions ----

void TEngineHooks::LoadFunctionDefinitions() {
  // The old table goes first and the new one is moved in only after all checks, so a throwing hook
  // or a refused definition leaves the table empty, never half filled.
  FreeFunctionDefinitions();
  if (FGetFunctions.Callback == nullptr) return;
  TFunctionDefinitionList loaded;
  FGetFunctions.Callback(FGetFunctions.ClientData, loaded, MAX_CUSTOM_FUNCTIONS);
  // The table has MAX_CUSTOM_FUNCTIONS places; anything beyond is not kept.
  if (loaded.size() > MAX_CUSTOM_FUNCTIONS) loaded.resize(MAX_CUSTOM_FUNCTIONS);
  // Runs after the cut to size, so a faulty definition beyond the last place raises nothing.
  for (auto& definition : loaded) {
    // Null entries keep their place, so later functions keep their positions; both lookups give
    // null for such a place or pass over it.
    if (definition == nullptr) continue;
    // ParamDefinitions has exactly this many elements, so a larger count would lead readers past
    // its end.
    if (definition->ParamCount > MAX_FUNCTION_PARAMS) {
      throw rtl::Exception("The custom function '" + rtl::Cp932ToUtf8(definition->FunctionName) +
                           "' declares " + std::to_string(definition->ParamCount) +
                           " parameters; at most " + std::to_string(MAX_FUNCTION_PARAMS) +
                           " are allowed");
    }
    // An overlong name is shortened, not refused, and is then found only by its shortened form.
    // Two names that become equal this way both stay, and a lookup by name returns the earlier.
    if (definition->FunctionName.size() > FUNCTION_NAME_WIDTH) {
      definition->FunctionName = rtl::LeftStrMbcs(definition->FunctionName, FUNCTION_NAME_WIDTH);
    }
  }
  FFunctionDefinitions = std::move(loaded);
}

void TEngineHooks::FreeFunctionDefinitions() noexcept { FFunctionDefinitions.clear(); }

const TFunctionDefinition* TEngineHooks::GetFunctionDefinitionByPos(
    uint16_t functionIndex) const noexcept {
  // Zero is refused before the subtraction below could turn it into an index far out of range.
  // With three functions loaded, 1 to 3 are valid. The returned pointer belongs to the table and
  // dies at the next load or free.
  if (functionIndex == 0 || functionIndex > FFunctionDefinitions.size()) return nullptr;
  return FFunctionDefinitions[functionIndex - 1].get();
}

const TFunctionDefinition* TEngineHooks::GetFunctionDefinitionByName(
    std::string_view name) const noexcept {
  for (const auto& definition : FFunctionDefinitions) {
    if (definition != nullptr && rtl::SameTextMbcs(definition->FunctionName, name)) {
      return definition.get();
    }
  }
  return nullptr;
}

void TEngineHooks::CustomFunction(TCustomFunctionCall& call) {
  // Clearing first keeps a result left from an earlier use of the same call record from passing as
  // this call's answer.
  call.Result.reset();
  if (FFunction.Callback != nullptr) FFunction.Callback(FFunction.ClientData, call);
}

// ---- Events ----

bool TEngineHooks::Trigger(uint8_t triggerType, THookSession* dataSession,
                           TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                           int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer) {
  // Returns before the session is marked, so a write with no handler costs only this test. The
  // client's presence callback is asked anew each time and runs outside the mark.
  if (!HasTrigger()) return false;
  TInsideEngineScope inside(dataSession);
  FTrigger.Callback(FTrigger.ClientData, triggerType, DataSessionOf(dataSession), dataDirectory,
                    dataCursor, recordNumber, recordBuffer, oldRecordBuffer);
  return true;
}

void TEngineHooks::Error(uint8_t errorType, THookSession* dataSession,
                         TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                         int32_t recordNumber, uint8_t* recordBuffer, const std::exception& e,
                         uint8_t& response) {
  // `response` is left as the caller set it, both here and when the hook does not write to it.
  if (FError.Callback == nullptr) return;
  TInsideEngineScope inside(dataSession);
  FError.Callback(FError.ClientData, errorType, DataSessionOf(dataSession), dataDirectory,
                  dataCursor, recordNumber, recordBuffer, e, response);
}

void TEngineHooks::TransactionTrigger(uint8_t triggerType, THookSession* dataSession,
                                      TDataDirectory* dataDirectory,
                                      const std::vector<AnsiString>* tables) {
  if (FTransactionTrigger.Callback == nullptr) return;
  TInsideEngineScope inside(dataSession);
  FTransactionTrigger.Callback(FTransactionTrigger.ClientData, triggerType,
                               DataSessionOf(dataSession), dataDirectory, tables);
}

void TEngineHooks::SQLTrigger(THookSession* dataSession, TDataDirectory* dataDirectory,
                              uint8_t statementType, const AnsiString& sql, double executionTime,
                              int32_t rowsAffected) {
  if (FSQLTrigger.Callback == nullptr) return;
  TInsideEngineScope inside(dataSession);
  FSQLTrigger.Callback(FSQLTrigger.ClientData, DataSessionOf(dataSession), dataDirectory,
                       statementType, sql, executionTime, rowsAffected);
}

// ---- Text indexing ----

AnsiString TEngineHooks::TextIndexFilter(const AnsiString& tableName, const AnsiString& fieldName,
                                         std::string_view text) const {
  // The hook edits this copy, so the caller's text stays unchanged.
  AnsiString result(text);
  if (FTextIndexFilter.Callback != nullptr)
    FTextIndexFilter.Callback(FTextIndexFilter.ClientData, tableName, fieldName, result);
  return result;
}

bool TEngineHooks::TextIndexTokenFilter(const AnsiString& tableName, const AnsiString& fieldName,
                                        const AnsiString& textIndexToken) const {
  // A word is kept unless the hook clears this flag; returning false from the callback does not
  // leave it out.
  bool include = true;
  if (FTextIndexTokenFilter.Callback != nullptr)
    FTextIndexTokenFilter.Callback(FTextIndexTokenFilter.ClientData, tableName, fieldName,
                                   textIndexToken, include);
  return include;
}

// Looks up the context at each call instead of keeping a pointer, so the answer follows whichever
// context is active then.
TEngineHooks* ActiveEngineHooks() noexcept { return ActiveEngineContext().Hooks; }

}  // namespace korval
