#pragma once
// TExpToken: one node of an expression tree and a typed value at once.
//
// The parser builds trees of tokens from filter and SQL text, the type checker
// fills in their types, the evaluator and optimiser compute and fold them, and
// a remote session sends them packed. A token owns its value buffer and its
// argument list, never the tokens it points to: whole trees are copied, freed
// and packed by the tree routines (exp_tree_pack.h).
//
// Value buffer: a block of EXP_MIN_VALUE_BUFFER_SIZE bytes inside the token
// holds every fixed-width value and short texts, so most tokens allocate
// nothing for their value. Sizing: any request up to that size (0 included:
// a token always has a block) uses the inner block (a larger block's first
// bytes are kept in it, and the larger block is freed); a request above it
// grows the block on the heap to exactly the request and never shrinks it.
// Growth keeps the old bytes and zero-fills the new ones. Invariants: the
// block holds at least DataSize bytes, and at least the minimum size, so a
// value read by its type's width never leaves it.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

struct TFunctionDefinition;  // a custom function's declaration
class TExpDataSource;        // exp_links.h
class TExpObjectContext;     // exp_links.h

// Node kinds. The values travel in packed trees (one byte).
enum TExpTokenType : uint8_t {
  etNULL = 0,       // a fresh token
  etUNARY = 1,      // NOT, unary + and -; operand in LeftExpToken
  etBINARY = 2,     // arithmetic, AND, OR, comparisons; operands left and right
  etCOMPARE = 3,    // a comparison prepared by the optimiser for index use
  etEXTBINARY = 4,  // LIKE, BETWEEN, IN and their NOT forms; operands are arguments
  etFIELD = 5,      // column reference, "*", or the holder of a sub-select
  etCONST = 6,      // constant, NULL or statement parameter
  etTUPLE = 7,      // written only by the renumbering for old peers
  etFUNC = 8,       // function, aggregate, CASE part or custom function
};

// Operators and functions. The values travel in packed trees and every switch
// of the evaluator uses them: never renumber.
enum TExpOperator : uint8_t {
  eoNOTDEFINED = 0,
  eoISBLANK = 1,
  eoNOTBLANK = 2,
  eoEQ = 3,
  eoNE = 4,
  eoGT = 5,
  eoLT = 6,
  eoGE = 7,
  eoLE = 8,
  eoNOT = 9,
  eoAND = 10,
  eoOR = 11,
  eoTUPLE = 12,
  eoFIELD = 13,
  eoCONST = 14,
  eoMINUS = 15,
  eoPLUS = 16,
  eoADD = 17,
  eoSUB = 18,
  eoMUL = 19,
  eoDIV = 20,
  eoSUM = 21,
  eoRUNSUM = 22,
  eoCOUNT = 23,
  eoMIN = 24,
  eoMAX = 25,
  eoAVG = 26,
  eoSTDDEV = 27,
  eoLIKE = 28,
  eoIN = 29,
  eoSUBIN = 30,
  eoUPPER = 31,
  eoLOWER = 32,
  eoBETWEEN = 33,
  eoNOTBETWEEN = 34,
  eoNOTLIKE = 35,
  eoNOTIN = 36,
  eoNOTSUBIN = 37,
  eoSUBSTRING = 38,
  eoREPLACE = 39,
  eoPOS = 40,
  eoOCCURS = 41,
  eoTRIMLEADING = 42,
  eoTRIMTRAILING = 43,
  eoTRIMBOTH = 44,
  eoLENGTH = 45,
  eoLEFT = 46,
  eoRIGHT = 47,
  eoREPEAT = 48,
  eoCONCAT = 49,
  eoCAST = 50,
  eoEXTRACTYEAR = 51,
  eoEXTRACTMONTH = 52,
  eoEXTRACTWEEK = 53,
  eoEXTRACTDAY = 54,
  eoEXTRACTDAYOFWEEK = 55,
  eoEXTRACTDAYOFYEAR = 56,
  eoEXTRACTHOUR = 57,
  eoEXTRACTMINUTE = 58,
  eoEXTRACTSECOND = 59,
  eoEXTRACTMSECOND = 60,
  eoMSECSYEARS = 61,
  eoMSECSDAYS = 62,
  eoMSECSHOURS = 63,
  eoMSECSMINS = 64,
  eoMSECSSECS = 65,
  eoMSECSMSECS = 66,
  eoIF = 67,
  eoCOALESCE = 68,
  eoIFNULL = 69,
  eoABS = 70,
  eoROUND = 71,
  eoMOD = 72,
  eoACOS = 73,
  eoASIN = 74,
  eoATAN = 75,
  eoATAN2 = 76,
  eoCEILING = 77,
  eoCOS = 78,
  eoCOT = 79,
  eoDEGREES = 80,
  eoEXP = 81,
  eoFLOOR = 82,
  eoLOG = 83,
  eoLOG10 = 84,
  eoPI = 85,
  eoPOWER = 86,
  eoRADIANS = 87,
  eoRAND = 88,
  eoSIGN = 89,
  eoSIN = 90,
  eoSQRT = 91,
  eoTAN = 92,
  eoTRUNCATE = 93,
  eoTEXTSEARCH = 94,
  eoTEXTOCCURS = 95,
  eoLASTAUTOINC = 96,
  eoIDENTCURRENT = 97,
  eoCUSTOMFUNC = 98,
  eoCURDATE = 99,
  eoCURTIME = 100,
  eoCURTIMESTAMP = 101,
  eoCURGUID = 102,
  eoSUBEXISTS = 103,
  eoNOTSUBEXISTS = 104,
  eoNULLIF = 105,
  eoCASE = 106,
  eoCASEOPTION = 107,
  eoCASERESULT = 108,
  eoLIST = 109,
};
constexpr uint8_t EXP_OPERATOR_COUNT = 110;

// How far an index can serve a node (set by the filter optimiser).
enum TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

// What an expression may contain in a given place; one bit each.
enum TParseModifiers : uint8_t {
  pmAllowAggregates = 0,      // SUM, COUNT, ...
  pmAllowAllFields = 1,       // a lone "*"
  pmAllowExtPredicates = 2,   // LIKE, BETWEEN, IN, IS NULL
  pmAllowParameters = 3,      // "?"
  pmAllowSubSelects = 4,      // IN (SELECT ...)
  pmAllowTableQualifier = 5,  // alias "." column
};

// A set of TParseModifiers.
class TParseOptions {
public:
  constexpr TParseOptions() noexcept = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> modifiers) noexcept {
    for (TParseModifiers m : modifiers) FBits |= Bit(m);
  }
  constexpr bool Contains(TParseModifiers m) const noexcept { return (FBits & Bit(m)) != 0; }
  constexpr TParseOptions With(TParseModifiers m) const noexcept {
    TParseOptions r = *this;
    r.FBits |= Bit(m);
    return r;
  }
  constexpr TParseOptions Without(TParseModifiers m) const noexcept {
    TParseOptions r = *this;
    r.FBits &= static_cast<uint8_t>(~Bit(m));
    return r;
  }
  constexpr uint8_t Bits() const noexcept { return FBits; }
  constexpr bool operator==(const TParseOptions&) const noexcept = default;

private:
  static constexpr uint8_t Bit(TParseModifiers m) noexcept {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(m));
  }
  uint8_t FBits = 0;
};

// The value block inside every token: the widest fixed-width value (a
// 34-byte BCD), a GUID text (39 bytes with its zero) and other short texts.
constexpr int32_t EXP_MIN_VALUE_BUFFER_SIZE = 40;

// The engine error raised for a packed token or tree that does not hold
// together (a length that does not fit, an unknown kind, a count too large
// for the bytes that follow). Packed trees arrive only through the remote
// channel, so a bad one is an invalid request.
constexpr uint16_t EXP_PACK_ERROR_CODE = 11308;  // KORVAL_REMOTEINVREQUEST

// Packed form of one token: 19 items, each a 32-bit little-endian length and
// that many bytes. Fixed part: 19 length words, 9 one-byte items, one 2-byte
// item and 6 four-byte items; the literal, the column name and the value
// bytes come on top.
constexpr int32_t EXP_PACK_ITEM_COUNT = 19;
constexpr int32_t EXP_PACK_FIXED_SIZE = EXP_PACK_ITEM_COUNT * 4 + 9 * 1 + 2 + 6 * 4;

// A value as a custom function receives it (one slot of the parameter
// record). Long strings and BLOBs are handed over by reference: a 32-bit
// little-endian length followed by a pointer to the value buffer, in a slot
// as wide as a pointer needs (EXP_BLOB_PARAM_SIZE bytes).
constexpr int32_t EXP_BLOB_PARAM_SIZE = 4 + static_cast<int32_t>(sizeof(void*));
// Strings longer than this (terminator included) travel as memos.
constexpr int32_t EXP_MAX_STRING_PARAM_SIZE = 513;

struct TExpParamView {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t DataSize = 0;           // bytes the slot takes
  bool ByReference = false;       // length and pointer instead of the bytes
  uint32_t Length = 0;            // by reference: bytes of the value behind the pointer
  const uint8_t* Data = nullptr;  // the value bytes
};

class TExpToken {
public:
  // A token of kind etNULL, operator eoNOTDEFINED, data type 0, not null,
  // with a zeroed value buffer of the minimum size and no arguments.
  TExpToken();
  ~TExpToken() = default;
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Shallow copy of a node: everything but line and column, the parameter
  // link, the pack offsets and the function definition; operand and argument
  // links are the same token references.
  void Copy(const TExpToken& other);
  // Copies only the value: buffer, null and invalid flags, type, subtype,
  // size and scale.
  void CopyValue(const TExpToken& other);

  // True when the two nodes are alike (operands and arguments not compared):
  // kind, operator, column names and aliases ignoring case, partial length,
  // case and order flags, type, subtype, size, scale, and for constants the
  // null flag and the value bytes.
  bool Compare(const TExpToken& other) const;

  // Arguments: slots may be null. Get past the end yields null; Set grows the
  // list with null slots first.
  TExpToken* GetArgumentExpToken(int32_t index) const noexcept;
  void SetArgumentExpToken(int32_t index, TExpToken* token);
  int32_t ArgumentCount() const noexcept { return static_cast<int32_t>(FArgumentExpTokens.size()); }
  std::vector<TExpToken*>& ArgumentExpTokens() noexcept { return FArgumentExpTokens; }
  const std::vector<TExpToken*>& ArgumentExpTokens() const noexcept { return FArgumentExpTokens; }

  // Packed form. GetTotalPackSize is what CopyToBuffer writes. CopyToBuffer
  // writes at `destPos`, growing (never shrinking) `dest`, and returns the
  // position after the last item. CopyFromBuffer reads at `sourcePos`,
  // checking every length against the buffer and the item it fills (an
  // engine error otherwise), sets the argument list to the stored count of
  // null slots, and returns the position after the last item.
  int32_t GetTotalPackSize() const noexcept;
  int32_t CopyToBuffer(std::vector<uint8_t>& dest, int32_t destPos) const;
  int32_t CopyFromBuffer(std::span<const uint8_t> source, int32_t sourcePos);

  // The parameter view of the value: a string longer than 513 bytes as a
  // memo BLOB, a BLOB as itself, both by reference; every other value with
  // its own type, subtype and size. The length of a memo or string excludes
  // its terminating zero.
  TExpParamView GetParamView() const noexcept;
  // Writes the slot of GetParamView (DataSize bytes) at `dest`.
  static void WriteParamValue(const TExpParamView& view, uint8_t* dest) noexcept;

  // --- properties -------------------------------------------------------
  const AnsiString& TokenLiteral() const noexcept { return FTokenLiteral; }
  void SetTokenLiteral(AnsiString v) { FTokenLiteral = std::move(v); }
  TExpTokenType TokenType() const noexcept { return FTokenType; }
  void SetTokenType(TExpTokenType v) noexcept { FTokenType = v; }
  TExpOperator TokenOperator() const noexcept { return FTokenOperator; }
  void SetTokenOperator(TExpOperator v) noexcept { FTokenOperator = v; }
  TOptimizeLevel OptimizeLevel() const noexcept { return FOptimizeLevel; }
  void SetOptimizeLevel(TOptimizeLevel v) noexcept { FOptimizeLevel = v; }
  int32_t OptimizeCount() const noexcept { return FOptimizeCount; }
  void SetOptimizeCount(int32_t v) noexcept { FOptimizeCount = v; }
  int64_t OptimizeCost() const noexcept { return FOptimizeCost; }
  void SetOptimizeCost(int64_t v) noexcept { FOptimizeCost = v; }
  int32_t Level() const noexcept { return FLevel; }
  void SetLevel(int32_t v) noexcept { FLevel = v; }
  const AnsiString& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(AnsiString v) { FFieldName = std::move(v); }
  uint16_t FieldNumber() const noexcept { return FFieldNumber; }
  void SetFieldNumber(uint16_t v) noexcept { FFieldNumber = v; }
  const AnsiString& SourceAlias() const noexcept { return FSourceAlias; }
  void SetSourceAlias(AnsiString v) { FSourceAlias = std::move(v); }
  // The table that supplies a column's value (a query source table, or the
  // filtering cursor); not owned.
  TExpDataSource* DataSource() const noexcept { return FDataSource; }
  void SetDataSource(TExpDataSource* v) noexcept { FDataSource = v; }
  // The parser's object context when the token was made; for a sub-select
  // holder, the sub-query. Not owned.
  TExpObjectContext* SourceObject() const noexcept { return FSourceObject; }
  void SetSourceObject(TExpObjectContext* v) noexcept { FSourceObject = v; }
  // The value buffer, never null.
  uint8_t* Value() noexcept { return FHeapValue ? FHeapValue.get() : FInlineValue; }
  const uint8_t* Value() const noexcept { return FHeapValue ? FHeapValue.get() : FInlineValue; }
  int32_t ValueBufferSize() const noexcept { return FValueBufferSize; }
  bool IsNull() const noexcept { return FIsNull; }
  void SetIsNull(bool v) noexcept { FIsNull = v; }
  bool InvalidValue() const noexcept { return FInvalidValue; }
  void SetInvalidValue(bool v) noexcept { FInvalidValue = v; }
  int32_t PartialLength() const noexcept { return FPartialLength; }
  void SetPartialLength(int32_t v) noexcept { FPartialLength = v; }
  bool CaseInsensitive() const noexcept { return FCaseInsensitive; }
  void SetCaseInsensitive(bool v) noexcept { FCaseInsensitive = v; }
  bool Descending() const noexcept { return FDescending; }
  void SetDescending(bool v) noexcept { FDescending = v; }
  uint8_t DataType() const noexcept { return FDataType; }
  void SetDataType(uint8_t v) noexcept { FDataType = v; }
  uint8_t SubType() const noexcept { return FSubType; }
  void SetSubType(uint8_t v) noexcept { FSubType = v; }
  // Bytes of the value; for strings the length plus the zero terminator.
  int32_t DataSize() const noexcept { return FDataSize; }
  // When the size changes, resizes the buffer by the sizing rule, then
  // records the size. A negative size counts as 0.
  void SetDataSize(int32_t value);
  uint8_t DataDecimals() const noexcept { return FDataDecimals; }
  void SetDataDecimals(uint8_t v) noexcept { FDataDecimals = v; }
  int32_t Line() const noexcept { return FLine; }
  void SetLine(int32_t v) noexcept { FLine = v; }
  int32_t Column() const noexcept { return FColumn; }
  void SetColumn(int32_t v) noexcept { FColumn = v; }
  TExpToken* UpperExpToken() const noexcept { return FUpperExpToken; }
  void SetUpperExpToken(TExpToken* v) noexcept { FUpperExpToken = v; }
  TExpToken* LeftExpToken() const noexcept { return FLeftExpToken; }
  void SetLeftExpToken(TExpToken* v) noexcept { FLeftExpToken = v; }
  TExpToken* RightExpToken() const noexcept { return FRightExpToken; }
  void SetRightExpToken(TExpToken* v) noexcept { FRightExpToken = v; }
  TExpToken* ParamExpToken() const noexcept { return FParamExpToken; }
  void SetParamExpToken(TExpToken* v) noexcept { FParamExpToken = v; }
  int32_t LeftPackOffset() const noexcept { return FLeftPackOffset; }
  void SetLeftPackOffset(int32_t v) noexcept { FLeftPackOffset = v; }
  int32_t RightPackOffset() const noexcept { return FRightPackOffset; }
  void SetRightPackOffset(int32_t v) noexcept { FRightPackOffset = v; }
  int32_t ExtraPackOffset() const noexcept { return FExtraPackOffset; }
  void SetExtraPackOffset(int32_t v) noexcept { FExtraPackOffset = v; }
  int32_t ArgumentsPackOffset() const noexcept { return FArgumentsPackOffset; }
  void SetArgumentsPackOffset(int32_t v) noexcept { FArgumentsPackOffset = v; }
  const TFunctionDefinition* FunctionDefinition() const noexcept { return FFunctionDefinition; }
  void SetFunctionDefinition(const TFunctionDefinition* v) noexcept { FFunctionDefinition = v; }

private:
  void ResizeValueBuffer(int32_t request);

  int32_t FValueBufferSize = EXP_MIN_VALUE_BUFFER_SIZE;
  AnsiString FTokenLiteral;
  TExpTokenType FTokenType = etNULL;
  TExpOperator FTokenOperator = eoNOTDEFINED;
  TOptimizeLevel FOptimizeLevel = olNone;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  int32_t FLevel = 0;
  AnsiString FFieldName;
  uint16_t FFieldNumber = 0;
  AnsiString FSourceAlias;
  TExpDataSource* FDataSource = nullptr;
  TExpObjectContext* FSourceObject = nullptr;
  // The value: FHeapValue when a request outgrew the inner block, else
  // FInlineValue; FValueBufferSize is the size of the one in use.
  std::unique_ptr<uint8_t[]> FHeapValue;
  uint8_t FInlineValue[EXP_MIN_VALUE_BUFFER_SIZE] = {};
  bool FIsNull = false;
  bool FInvalidValue = false;
  int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  TExpToken* FUpperExpToken = nullptr;
  TExpToken* FLeftExpToken = nullptr;
  TExpToken* FRightExpToken = nullptr;
  TExpToken* FParamExpToken = nullptr;
  std::vector<TExpToken*> FArgumentExpTokens;
  int32_t FLeftPackOffset = 0;
  int32_t FRightPackOffset = 0;
  int32_t FExtraPackOffset = 0;
  int32_t FArgumentsPackOffset = 0;
  const TFunctionDefinition* FFunctionDefinition = nullptr;
};

}  // namespace korval
