#pragma once
// Every text the dataset framework raises, in one table. The Japanese texts
// are the ones the program's users have always seen from the framework; the
// English ones are kept as the framework spelled them. Texts with "%s" are
// used through DatabaseErrorFmt / rtl::Format with their arguments in order.

namespace fw::msg {

// Definitions and fields.
inline constexpr const char* SFieldNotFound = "項目 '%s' が見つかりません";
inline constexpr const char* SDuplicateName = "重複名 '%s' (%s)";  // name, class name
inline constexpr const char* SDuplicateIndexName = "インデックス名 '%s' が重複しています";
inline constexpr const char* SIndexNotFound = "インデックス '%s' が見つかりません";
inline constexpr const char* SNoIndexForFields = "項目 '%s' のインデックスを持っていません";
inline constexpr const char* SInvalidFieldSize = "項目の大きさが不正です";
inline constexpr const char* SFieldNameMissing = "項目名がありません";
inline constexpr const char* SUnknownFieldType = "項目 '%s' の型がわかりません";
inline constexpr const char* SUnsupportedFieldType = "項目 '%s' はサポートされていない種類です。";
inline constexpr const char* SParameterNotFound = "パラメータ '%s' が見つかりません";
inline constexpr const char* SDuplicateFieldName = "項目名 '%s' が重複しています";

// Refusals of the dataset framework (texts of this program).
inline constexpr const char* SDataSetClosed = "データセットが開いていないため操作できません";
inline constexpr const char* SDataSetOpen = "データセットが開いているため操作できません";
inline constexpr const char* SDataSetReadOnly = "読み取り専用のデータセットは変更できません";
inline constexpr const char* SDataSetEmpty = "データセットが空のため操作できません";
inline constexpr const char* SNotEditing = "データセットが編集モードではありません";
inline constexpr const char* SFieldRequired = "項目 '%s' には値が必要です";
inline constexpr const char* SRecordNotFound = "レコードが見つかりません";
inline constexpr const char* SBookmarkNotFound = "ブックマークのレコードが見つかりません";
inline constexpr const char* SFieldTypeMismatch = "項目 '%s' の型が違います";
inline constexpr const char* SCircularDataLink = "データリンクが循環しています";
inline constexpr const char* SFieldIndexError = "項目の番号が範囲外です";
inline constexpr const char* SLookupInfoError = "参照項目 '%s' の参照情報が不完全です";
inline constexpr const char* SInvalidIntegerValue =
    "'%s' は項目 '%s' の整数値として正しくありません";
inline constexpr const char* SInvalidFloatValue = "'%s' は項目 '%s' の数値として正しくありません";
inline constexpr const char* SInvalidDateValue = "'%s' は項目 '%s' の日付として正しくありません";
inline constexpr const char* SInvalidBoolValue = "'%s' は項目 '%s' の論理値として正しくありません";
inline constexpr const char* SFieldValueError = "項目 '%s' の値が範囲外です";
inline constexpr const char* SFieldAccessError = "項目 '%s' は %s として読み書きできません";
inline constexpr const char* SNoBlobSupport = "このデータセットは BLOB 項目 '%s' を扱えません";
inline constexpr const char* SListIndexError = "リストの番号が範囲外です (%d)";
inline constexpr const char* SStreamReadError = "ストリームの読み込みに失敗しました";
inline constexpr const char* SVariantConvert = "バリアント型 (%s) を (%s) に変換できません";

// Texts the framework raises in English.
inline constexpr const char* SNoParameterType = "No parameter type for parameter '%s'";
inline constexpr const char* SNotEditModes = "Dataset is not in edit or insert mode";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SNotIndexField = "Field '%s' is not in the current index";
inline constexpr const char* SNoFieldsForLocate = "No fields specified for locate";
inline constexpr const char* STooManyLocateFields = "Too many fields for locate";
inline constexpr const char* SBlobFieldLocate = "Blob field '%s' not allowed in locate or lookup";

}  // namespace fw::msg
