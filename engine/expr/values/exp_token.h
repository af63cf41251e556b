#pragma once
// TExpToken: one node of an expression tree and a typed value at once.
//
// The parser builds trees of tokens from filter and SQL text, the type checker
// fills in their types, the evaluator and optimiser compute and fold them, and
// a remote session sends them packed. A token owns its value buffer and its
// argument list, never the tokens it points to: whole trees are copied, freed
// and packed by the tree routines (exp_tree_pack.h).
//
// Besides the class, the jobs done on a token from outside: its packed form
// (PackToken, exp_token_pack.cpp), its value as a custom function's
// parameter (ExpParamView, exp_param_view.cpp), value copies and node
// comparison (CopyExpValue, SameExpNode). The optimiser's estimate, the
// text position, the comparison mode and the pack offsets are small records
// read and written in place.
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

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/support/kept_blocks.h"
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

// Where a node's operands and arguments lie in its packed tree: byte
// offsets from the tree's start, 0 for none. Set by the tree packer and read
// back by the unpacker; a node copy starts with none.
struct TExpPackOffsets {
  int32_t Left = 0;
  int32_t Right = 0;
  int32_t Extra = 0;
  int32_t Arguments = 0;
};

// The filter optimiser's estimate for a node: the records it leaves and the
// bytes reading them costs.
struct TOptimizeEstimate {
  int32_t Count = 0;
  int64_t Cost = 0;
};

// Where a node starts in the text it was parsed from (1-based; 0 for a node
// made by code), for error messages.
struct TExpTextPos {
  int32_t Line = 0;
  int32_t Column = 0;
};

// How a comparison on a column compares text, and the order of a sort
// column: set by the parser, the optimiser and the locate, carried in the
// packed form.
struct TExpCompareMode {
  int32_t PartialLength = 0;     // bytes of a text compared, 0 for all
  bool CaseInsensitive = false;  // text compared ignoring case
  bool Descending = false;       // a sort column ordered high to low
};

class TExpToken;

// Copies only the value: buffer, null and invalid flags, type, subtype,
// size and scale.
void CopyExpValue(TExpToken& dest, const TExpToken& source);

// True when the two nodes are alike (operands and arguments not compared):
// kind, operator, column names and aliases ignoring case, partial length,
// case and order flags, type, subtype, size, scale, and for constants the
// null flag and the value bytes.
bool SameExpNode(const TExpToken& a, const TExpToken& b);

// Packed form of one token (exp_token_pack.cpp). PackedTokenSize is what
// PackToken writes. PackToken writes at `destPos`, growing (never
// shrinking) `dest`, and returns the position after the last item.
// UnpackToken reads at `sourcePos`, checking every length against the buffer
// and the item it fills (an engine error otherwise), sets the argument list
// to the stored count of null slots, and returns the position after the
// last item.
int32_t PackedTokenSize(const TExpToken& token) noexcept;
int32_t PackToken(const TExpToken& token, std::vector<uint8_t>& dest, int32_t destPos);
int32_t UnpackToken(TExpToken& token, std::span<const uint8_t> source, int32_t sourcePos);

// The parameter view of a token's value (exp_param_view.cpp): a string
// longer than 513 bytes as a memo BLOB, a BLOB as itself, both by reference;
// every other value with its own type, subtype and size. The length of a
// memo or string excludes its terminating zero.
TExpParamView ExpParamView(const TExpToken& token) noexcept;
// Writes the slot of ExpParamView (DataSize bytes) at `dest`.
void WriteExpParamValue(const TExpParamView& view, uint8_t* dest) noexcept;

// Nodes come and go by the dozen with every statement and filter: each
// thread keeps a few freed node blocks for its next nodes rather than
// handing them back to the heap.
class TExpToken : public TKeptAllocation<TExpToken> {
public:
  // A token of kind etNULL, operator eoNOTDEFINED, data type 0, not null,
  // with a zeroed value buffer of the minimum size and no arguments.
  TExpToken();
  ~TExpToken() = default;
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Shallow copy of a node: everything but the text position, the parameter
  // link, the pack offsets and the function definition; operand and argument
  // links are the same token references. The value as CopyExpValue.
  void Copy(const TExpToken& other);

  // Arguments: slots may be null. Get past the end yields null; Set grows the
  // list with null slots first.
  TExpToken* GetArgumentExpToken(int32_t index) const noexcept;
  void SetArgumentExpToken(int32_t index, TExpToken* token);
  int32_t ArgumentCount() const noexcept { return static_cast<int32_t>(FArgumentExpTokens.size()); }
  std::vector<TExpToken*>& ArgumentExpTokens() noexcept { return FArgumentExpTokens; }
  const std::vector<TExpToken*>& ArgumentExpTokens() const noexcept { return FArgumentExpTokens; }

  // --- properties -------------------------------------------------------
  const AnsiString& TokenLiteral() const noexcept { return FTokenLiteral; }
  void SetTokenLiteral(AnsiString v) { FTokenLiteral = std::move(v); }
  TExpTokenType TokenType() const noexcept { return FTokenType; }
  void SetTokenType(TExpTokenType v) noexcept { FTokenType = v; }
  TExpOperator TokenOperator() const noexcept { return FTokenOperator; }
  void SetTokenOperator(TExpOperator v) noexcept { FTokenOperator = v; }
  TOptimizeLevel OptimizeLevel() const noexcept { return FOptimizeLevel; }
  void SetOptimizeLevel(TOptimizeLevel v) noexcept { FOptimizeLevel = v; }
  TOptimizeEstimate& OptimizeEstimate() noexcept { return FOptimizeEstimate; }
  const TOptimizeEstimate& OptimizeEstimate() const noexcept { return FOptimizeEstimate; }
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
  TExpCompareMode& CompareMode() noexcept { return FCompareMode; }
  const TExpCompareMode& CompareMode() const noexcept { return FCompareMode; }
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
  TExpTextPos& TextPos() noexcept { return FTextPos; }
  const TExpTextPos& TextPos() const noexcept { return FTextPos; }
  TExpToken* UpperExpToken() const noexcept { return FUpperExpToken; }
  void SetUpperExpToken(TExpToken* v) noexcept { FUpperExpToken = v; }
  TExpToken* LeftExpToken() const noexcept { return FLeftExpToken; }
  void SetLeftExpToken(TExpToken* v) noexcept { FLeftExpToken = v; }
  TExpToken* RightExpToken() const noexcept { return FRightExpToken; }
  void SetRightExpToken(TExpToken* v) noexcept { FRightExpToken = v; }
  TExpToken* ParamExpToken() const noexcept { return FParamExpToken; }
  void SetParamExpToken(TExpToken* v) noexcept { FParamExpToken = v; }
  TExpPackOffsets& PackOffsets() noexcept { return FPackOffsets; }
  const TExpPackOffsets& PackOffsets() const noexcept { return FPackOffsets; }
  const TFunctionDefinition* FunctionDefinition() const noexcept { return FFunctionDefinition; }
  void SetFunctionDefinition(const TFunctionDefinition* v) noexcept { FFunctionDefinition = v; }

private:
  // They size the value buffer as a whole, past SetDataSize's rule.
  friend void CopyExpValue(TExpToken& dest, const TExpToken& source);
  friend int32_t UnpackToken(TExpToken& token, std::span<const uint8_t> source, int32_t sourcePos);

  void ResizeValueBuffer(int32_t request);

  int32_t FValueBufferSize = EXP_MIN_VALUE_BUFFER_SIZE;
  AnsiString FTokenLiteral;
  TExpTokenType FTokenType = etNULL;
  TExpOperator FTokenOperator = eoNOTDEFINED;
  TOptimizeLevel FOptimizeLevel = olNone;
  TOptimizeEstimate FOptimizeEstimate;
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
  TExpCompareMode FCompareMode;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  TExpTextPos FTextPos;
  TExpToken* FUpperExpToken = nullptr;
  TExpToken* FLeftExpToken = nullptr;
  TExpToken* FRightExpToken = nullptr;
  TExpToken* FParamExpToken = nullptr;
  std::vector<TExpToken*> FArgumentExpTokens;
  TExpPackOffsets FPackOffsets;
  const TFunctionDefinition* FFunctionDefinition = nullptr;
};

}  // namespace korval
