#pragma once
// The engine's hooks: pairs of a client object and a callback that the
// component layer installs on the engine object. The cipher and compression
// hooks replace a built-in service (Blowfish, zlib); the others report events
// to the client (record triggers, record errors, transaction triggers, SQL
// statements) or supply custom SQL and filter functions.
//
// Engine code never calls a callback directly: it calls the TEngineHooks
// method of the same name, which uses the installed callback or supplies the
// default. Every callback takes the client object first and returns a Boolean
// that the engine ignores; a callback that fails must throw. Installing a
// null callback removes the hook.

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFieldDefinition;

// A cipher state made by CryptoInit for one key and owned by whoever asked
// for it (a table password, a remote connection). A hook's own cipher derives
// its state from this class; the built-in cipher's state is a Blowfish state.
class TCipherState {
public:
  virtual ~TCipherState() = default;
};

// What the event hooks need of a session. While a hook runs, its session is
// marked as inside the engine; marking keeps a copy of the session's password
// callback and unmarking puts the copy back, so a change the hook makes to
// the password callback does not outlast it. TDataSession implements this.
class THookSession {
public:
  virtual TDataSession* HookDataSession() noexcept = 0;
  virtual bool GetInsideEngine() const noexcept = 0;
  virtual void SetInsideEngine(bool value) = 0;

protected:
  ~THookSession() = default;
};

// Record trigger types.
constexpr uint8_t TRIGGER_BEFOREINSERT = 0;  // record number -1
constexpr uint8_t TRIGGER_AFTERINSERT = 1;   // the new record's number
constexpr uint8_t TRIGGER_BEFOREUPDATE = 2;
constexpr uint8_t TRIGGER_AFTERUPDATE = 3;
constexpr uint8_t TRIGGER_BEFOREDELETE = 4;
constexpr uint8_t TRIGGER_AFTERDELETE = 5;

// Record error types.
constexpr uint8_t ERRORTYPE_INSERT = 0;
constexpr uint8_t ERRORTYPE_UPDATE = 1;
constexpr uint8_t ERRORTYPE_DELETE = 3;

// Answers of the record error hook. The cursor sets FAIL before the call.
constexpr uint8_t ERRORRESPONSE_FAIL = 0;   // re-raise the exception
constexpr uint8_t ERRORRESPONSE_ABORT = 1;  // abandon the operation silently
constexpr uint8_t ERRORRESPONSE_RETRY = 2;  // repeat the whole operation

// Transaction trigger types.
constexpr uint8_t TRANSTRIGGER_START = 0;  // tables: the restricted list, or null for all
constexpr uint8_t TRANSTRIGGER_COMMIT = 1;
constexpr uint8_t TRANSTRIGGER_ROLLBACK = 2;

// One custom SQL and filter function.
constexpr size_t FUNCTION_NAME_WIDTH = 128;  // bytes of the name
constexpr size_t MAX_FUNCTION_PARAMS = 64;
constexpr uint16_t MAX_CUSTOM_FUNCTIONS = 1023;

struct TFunctionParamType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

struct TFunctionDefinition {
  AnsiString FunctionName;  // matched without regard to case
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // at most MAX_FUNCTION_PARAMS
  std::array<TFunctionParamType, MAX_FUNCTION_PARAMS> ParamDefinitions{};
};

// The table the get-functions hook fills: position 1 is element 0.
using TFunctionDefinitionList = std::vector<std::unique_ptr<TFunctionDefinition>>;

// One call of a custom function. The expression evaluator fills the
// arguments; the hook allocates Result (ResultSize bytes) or leaves it null,
// which means NULL. The layout of the parameter record is agreed between the
// evaluator and the component layer; the engine only forwards it.
struct TCustomFunctionCall {
  std::string_view FunctionName;  // upper case
  uint8_t ParamCount = 0;
  const TFieldDefinition* const* ParamDefinitions = nullptr;  // ParamCount entries
  const uint8_t* ParamValues = nullptr;                       // the parameter record
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  int32_t ResultSize = 0;
  std::unique_ptr<uint8_t[]> Result;
};

using pCryptoInitCallback = bool (*)(void* clientData, const uint8_t* key, int32_t keyLen,
                                     std::unique_ptr<TCipherState>& outData);
using pEncryptBlockCallback = bool (*)(void* clientData, TCipherState* data, uint8_t* blockBuffer);
using pDecryptBlockCallback = bool (*)(void* clientData, TCipherState* data, uint8_t* blockBuffer);
using pCryptoResetCallback = bool (*)(void* clientData, TCipherState* data);
using pCompressCallback = bool (*)(void* clientData, const uint8_t* inBuffer, int32_t inBytes,
                                   uint8_t level, std::vector<uint8_t>& outBuffer);
using pDecompressCallback = bool (*)(void* clientData, const uint8_t* inBuffer, int32_t inBytes,
                                     std::vector<uint8_t>& outBuffer);
using pGetFunctionsCallback = bool (*)(void* clientData, TFunctionDefinitionList& definitions,
                                       uint16_t maxCount);
using pFunctionCallback = bool (*)(void* clientData, TCustomFunctionCall& call);
using pTriggerCallback = bool (*)(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                                  TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                  int32_t recordNumber, uint8_t* recordBuffer,
                                  uint8_t* oldRecordBuffer);
// Whether the trigger hook has anything to do: a client that installs its
// hook once and keeps its handlers elsewhere answers here, so that writes
// with no handler neither call the hook nor read back what they wrote.
using pTriggerPresentCallback = bool (*)(void* clientData) noexcept;
using pErrorCallback = bool (*)(void* clientData, uint8_t errorType, TDataSession* dataSession,
                                TDataDirectory* dataDirectory, TDataCursor* dataCursor,
                                int32_t recordNumber, uint8_t* recordBuffer,
                                const std::exception& e, uint8_t& response);
using pTransactionTriggerCallback = bool (*)(void* clientData, uint8_t triggerType,
                                             TDataSession* dataSession,
                                             TDataDirectory* dataDirectory,
                                             const std::vector<AnsiString>* tables);
using pSQLTriggerCallback = bool (*)(void* clientData, TDataSession* dataSession,
                                     TDataDirectory* dataDirectory, uint8_t statementType,
                                     const AnsiString& sql, double executionTime,
                                     int32_t rowsAffected);
// Text indexing: the text of a field before it is split into words (the
// callback may replace it), and each word found (the callback may clear
// `include` to leave the word out).
using pTextIndexFilterCallback = bool (*)(void* clientData, const AnsiString& tableName,
                                          const AnsiString& fieldName, AnsiString& textToIndex);
using pTextIndexTokenFilterCallback = bool (*)(void* clientData, const AnsiString& tableName,
                                               const AnsiString& fieldName,
                                               const AnsiString& textIndexToken, bool& include);

class TEngineHooks {
public:
  TEngineHooks() = default;
  TEngineHooks(const TEngineHooks&) = delete;
  TEngineHooks& operator=(const TEngineHooks&) = delete;

  void SetCryptoInitCallback(void* clientData, pCryptoInitCallback callback) noexcept;
  void SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback callback) noexcept;
  void SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback callback) noexcept;
  void SetCryptoResetCallback(void* clientData, pCryptoResetCallback callback) noexcept;
  void SetCompressCallback(void* clientData, pCompressCallback callback) noexcept;
  void SetDecompressCallback(void* clientData, pDecompressCallback callback) noexcept;
  void SetGetCustomFunctionsCallback(void* clientData, pGetFunctionsCallback callback) noexcept;
  void SetCustomFunctionCallback(void* clientData, pFunctionCallback callback) noexcept;
  // `present`, when given, is asked (with the same client data) before
  // every trigger whether the hook is to be called at all.
  void SetTriggerCallback(void* clientData, pTriggerCallback callback,
                          pTriggerPresentCallback present = nullptr) noexcept;
  void SetErrorCallback(void* clientData, pErrorCallback callback) noexcept;
  void SetTransactionTriggerCallback(void* clientData,
                                     pTransactionTriggerCallback callback) noexcept;
  void SetSQLTriggerCallback(void* clientData, pSQLTriggerCallback callback) noexcept;
  void SetTextIndexFilterCallback(void* clientData, pTextIndexFilterCallback callback) noexcept;
  void SetTextIndexTokenFilterCallback(void* clientData,
                                       pTextIndexTokenFilterCallback callback) noexcept;

  // Cipher. Without hooks: a Blowfish state keyed with the key bytes and a
  // zero initial vector, and its CBC routines. Exceptions of cipher hooks
  // propagate unchanged.
  std::unique_ptr<TCipherState> CryptoInit(const uint8_t* key, int32_t keyLen);
  void EncryptBlock(TCipherState* data, uint8_t* blockBuffer);
  void DecryptBlock(TCipherState* data, uint8_t* blockBuffer);
  void CryptoReset(TCipherState* data);
  // A whole buffer in place: bufferSize div 8 blocks in ascending order, the
  // tail left as it is, then CryptoReset (also after a failing block), so
  // every buffer is a chain of its own and the same bytes always encipher to
  // the same bytes.
  void Encrypt(TCipherState* data, uint8_t* buffer, int32_t bufferSize);
  void Decrypt(TCipherState* data, uint8_t* buffer, int32_t bufferSize);

  // Compression. Without hooks: zlib. Any failure, whatever raised it,
  // becomes KORVAL_COMPRESS (15001) or KORVAL_UNCOMPRESS (15002). A
  // decompressed result longer than maxOutBytes is refused as well, so a
  // caller that knows the largest sound size never gets more.
  void Compress(const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                std::vector<uint8_t>& outBuffer);
  void Decompress(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer,
                  int32_t maxOutBytes = std::numeric_limits<int32_t>::max());

  // Custom functions. LoadFunctionDefinitions fills the table through the
  // get-functions hook (the engine's Initialize); FreeFunctionDefinitions
  // empties it (Reset).
  void LoadFunctionDefinitions();
  void FreeFunctionDefinitions() noexcept;
  uint16_t FunctionCount() const noexcept {
    return static_cast<uint16_t>(FFunctionDefinitions.size());
  }
  // Positions 1 to FunctionCount; null otherwise.
  const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t functionIndex) const noexcept;
  // The first definition in position order whose name equals `name` without
  // regard to case (ASCII letters only, never a trail byte); null otherwise.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const noexcept;
  // Clears call.Result, then lets the function hook fill it. Without a hook
  // the result stays NULL.
  void CustomFunction(TCustomFunctionCall& call);

  // Events. With a hook installed the session is marked inside the engine
  // for the call and unmarked afterwards (also when the hook throws) unless
  // it was marked before. Without a hook nothing happens. Exceptions of the
  // hooks propagate to the operation that fired them. Trigger returns
  // whether its hook was called.
  bool Trigger(uint8_t triggerType, THookSession* dataSession, TDataDirectory* dataDirectory,
               TDataCursor* dataCursor, int32_t recordNumber, uint8_t* recordBuffer,
               uint8_t* oldRecordBuffer);
  void Error(uint8_t errorType, THookSession* dataSession, TDataDirectory* dataDirectory,
             TDataCursor* dataCursor, int32_t recordNumber, uint8_t* recordBuffer,
             const std::exception& e, uint8_t& response);
  void TransactionTrigger(uint8_t triggerType, THookSession* dataSession,
                          TDataDirectory* dataDirectory, const std::vector<AnsiString>* tables);
  void SQLTrigger(THookSession* dataSession, TDataDirectory* dataDirectory, uint8_t statementType,
                  const AnsiString& sql, double executionTime, int32_t rowsAffected);

  // Text indexing. Without hooks the text stays as it is and every word is
  // kept. Exceptions of the hooks propagate: the index and the search must
  // split a text alike, so a text whose filtering failed is never indexed
  // or compared unfiltered; the record write that asked is refused.
  AnsiString TextIndexFilter(const AnsiString& tableName, const AnsiString& fieldName,
                             std::string_view text) const;
  bool TextIndexTokenFilter(const AnsiString& tableName, const AnsiString& fieldName,
                            const AnsiString& textIndexToken) const;
  // Whether Trigger would call the program's code.
  bool HasTrigger() const noexcept {
    return FTrigger.Callback != nullptr &&
           (FTriggerPresent == nullptr || FTriggerPresent(FTrigger.ClientData));
  }
  // Whether Error would.
  bool HandlesErrors() const noexcept { return FError.Callback != nullptr; }
  // Whether the program's code runs as texts are split for an index.
  bool FiltersText() const noexcept {
    return FTextIndexFilter.Callback != nullptr || FTextIndexTokenFilter.Callback != nullptr;
  }

private:
  template <class TCallback>
  struct THook {
    void* ClientData = nullptr;
    TCallback Callback = nullptr;
    void Set(void* clientData, TCallback callback) noexcept {
      ClientData = callback != nullptr ? clientData : nullptr;
      Callback = callback;
    }
  };

  THook<pCryptoInitCallback> FCryptoInit;
  THook<pEncryptBlockCallback> FEncryptBlock;
  THook<pDecryptBlockCallback> FDecryptBlock;
  THook<pCryptoResetCallback> FCryptoReset;
  THook<pCompressCallback> FCompress;
  THook<pDecompressCallback> FDecompress;
  THook<pGetFunctionsCallback> FGetFunctions;
  THook<pFunctionCallback> FFunction;
  THook<pTriggerCallback> FTrigger;
  pTriggerPresentCallback FTriggerPresent = nullptr;
  THook<pErrorCallback> FError;
  THook<pTransactionTriggerCallback> FTransactionTrigger;
  THook<pSQLTriggerCallback> FSQLTrigger;
  THook<pTextIndexFilterCallback> FTextIndexFilter;
  THook<pTextIndexTokenFilterCallback> FTextIndexTokenFilter;

  TFunctionDefinitionList FFunctionDefinitions;
};

// The hooks that engine files copy through when they are given none: the
// installed engine context's, otherwise nullptr (the built-in zlib).
TEngineHooks* ActiveEngineHooks() noexcept;

}  // namespace korval
