/*
 * Cuts printed journal lines into blocks of rows, gives the rows a kind of slip, and carries them
 * into the work table "WTBL8" and back. BuildSlipBlocks makes the rows in memory; MarkKinds must
 * run before MergeKinds, since the second pass only compares kinds the first one has set.
 * RecreateSlipTable supplies the table that WriteSlipTable appends to, and ReadSlipTable turns its
 * records into rows again. Writing and reading share the column lists TEXTS and SMALLS, so a
 * column handled in one direction is handled in the other too.
 */
#include "app/journal/print/slip_blocks.h"

#include <iterator>
#include <memory>
#include <utility>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::journal::print {

namespace {

constexpr int16_t PAYMENT = 0;
constexpr int16_t RECEIPT = 1;
constexpr int16_t TRANSFER = 2;
// The most lines of one block when the layout fixes no number.
constexpr int32_t FREE_BLOCK_ROWS = 20;

// The key is block and position, so a pair may occur once in the table; BuildSlipBlocks numbers
// its rows that way. Column names here have to match the ones looked up in WriteSlipTable and
// ReadSlipTable.
constexpr const char* CREATE_SLIP_TABLE =
    "CREATE TABLE \"WTBL8\" (\"SNo1\" INTEGER, \"SNo2\" INTEGER, \"SNo\" INTEGER, "
    "\"Sub_No\" INTEGER, \"hizuke\" DATE, \"Lcode\" VARCHAR(5), \"Rcode\" VARCHAR(5), "
    "\"LHcode\" VARCHAR(3), \"RHcode\" VARCHAR(3), \"Lkamoku\" VARCHAR(40), "
    "\"Rkamoku\" VARCHAR(40), \"LHkamoku\" VARCHAR(20), \"RHkamoku\" VARCHAR(20), "
    "\"Lkingaku\" MONEY, \"Rkingaku\" MONEY, \"tekiyou1\" VARCHAR(40), \"tekiyou2\" VARCHAR(40), "
    "\"Bumonmei\" VARCHAR(80), \"LflgS\" SMALLINT, \"RflgS\" SMALLINT, \"FlgT\" SMALLINT, "
    "\"FlgU\" SMALLINT, \"FlgV\" SMALLINT, \"FlgW\" SMALLINT, \"FlgC\" SMALLINT, "
    "PRIMARY KEY (\"SNo1\", \"SNo2\") COMPRESS NONE INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 "
    "LOCALE CODE 0 USER MAJOR VERSION 1)";

// An empty value is stored as NULL and not as 0, because 0 has a meaning of its own: in "FlgC" it
// is a payment.
void SetSmall(fw::TField& field, const TSmall& value) {
  if (value) {
    field.SetAsInteger(*value);
  } else {
    field.Clear();
  }
}

TSmall Small(const fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return static_cast<int16_t>(field.AsInteger());
}

// The text and small-integer columns copied from a printed line.
constexpr std::pair<const char*, std::string TPrintLine::*> TEXTS[] = {
    {"Lcode", &TPrintLine::Lcode},       {"Rcode", &TPrintLine::Rcode},
    {"LHcode", &TPrintLine::LHcode},     {"RHcode", &TPrintLine::RHcode},
    {"Lkamoku", &TPrintLine::Lkamoku},   {"Rkamoku", &TPrintLine::Rkamoku},
    {"LHkamoku", &TPrintLine::LHkamoku}, {"RHkamoku", &TPrintLine::RHkamoku},
    {"tekiyou1", &TPrintLine::Tekiyou1}, {"tekiyou2", &TPrintLine::Tekiyou2},
    {"Bumonmei", &TPrintLine::Bumonmei}};
// A new entry here or in TEXTS is written and read without more code, but needs its column in
// CREATE_SLIP_TABLE. "FlgC" is not listed because it belongs to the row, not to the line.
constexpr std::pair<const char*, TSmall TPrintLine::*> SMALLS[] = {
    {"LflgS", &TPrintLine::LflgS}, {"RflgS", &TPrintLine::RflgS}, {"FlgT", &TPrintLine::FlgT},
    {"FlgU", &TPrintLine::FlgU},   {"FlgV", &TPrintLine::FlgV},   {"FlgW", &TPrintLine::FlgW}};

}  // namespace

std::vector<TSlipRow> BuildSlipBlocks(const std::vector<TPrintLine>& lines, int32_t rowsPerBlock) {
  const bool pad = rowsPerBlock > 0;
  const int32_t rows = pad ? rowsPerBlock : FREE_BLOCK_ROWS;
  std::vector<TSlipRow> out;
  // Half as many again is a guess at the blank rows; the vector grows if padding needs more.
  out.reserve(lines.size() + lines.size() / 2);
  size_t at = 0;
  int32_t block = 0;
  while (at < lines.size()) {
    ++block;
    // Taken before the inner loop moves `at`. The first position always uses up this line, so each
    // pass of the outer loop makes progress.
    const int32_t slip = lines[at].SNo;
    for (int32_t p = 1; p <= rows; ++p) {
      // Only the next line is compared, so a slip whose lines are not neighbours gets a new block
      // each time it comes up again.
      if (at < lines.size() && lines[at].SNo == slip) {
        TSlipRow& row = out.emplace_back();
        row.SNo1 = block;
        row.SNo2 = p;
        row.SNo = slip;
        row.Line = lines[at++];
      } else if (pad) {
        TSlipRow& row = out.emplace_back();
        row.SNo1 = block;
        row.SNo2 = p;
        row.SNo = slip;
      } else {
        break;
      }
    }
  }
  return out;
}

// A code missing from the map gives false, the same answer as a cash account.
bool TAccountKinds::IsOther(const std::string& code) const {
  const auto it = FFlgG.find(code);
  return it != FFlgG.end() && it->second != 1;
}

void MarkKinds(std::vector<TSlipRow>& rows, bool byKind, const TAccountKinds& accounts) {
  for (TSlipRow& row : rows) {
    if (!row.Line) continue;
    if (!byKind) {
      row.FlgC = TRANSFER;
      continue;
    }
    TSmall kind;
    if (accounts.IsOther(row.Line->Lcode)) kind = PAYMENT;
    // This tests whether `kind` holds a value, not whether it is nonzero: PAYMENT is 0 but still
    // counts as set. With 51100 ("FlgG" 0) on both sides, the debit sets 0 and the credit turns it
    // into 2; with 11100 ("FlgG" 1) as credit, the 0 stays.
    if (accounts.IsOther(row.Line->Rcode)) kind = kind ? TRANSFER : RECEIPT;
    row.FlgC = kind;
  }
}

void MergeKinds(std::vector<TSlipRow>& rows) {
  size_t end = rows.size();
  while (end > 0) {
    // The rows of one slip: back to where the slip number changes.
    size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1].SNo == rows[end - 1].SNo) --begin;
    TSmall remembered = rows[end - 1].FlgC;
    // The index is tested before it is lowered, so the loop runs from the row before the last down
    // to `begin`, and not at all for a slip of one row.
    for (size_t i = end - 1; i-- > begin;) {
      // Kinds 1, 0, 1 become 1, 2, 1: the last 1 is remembered, the 0 differs, and the first 1
      // matches again. Changing a row leaves `remembered` alone. While it is still empty, as on
      // trailing blank rows, the row's own kind is taken over instead.
      if (remembered && rows[i].FlgC != remembered) {
        rows[i].FlgC = TRANSFER;
      } else {
        remembered = rows[i].FlgC;
      }
    }
    end = begin;
  }
}

TAccountKinds ReadAccountKinds(const TDM& dm, const korval::TKORVALDatabase& folder) {
  std::map<std::string, int32_t> flgG;
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(folder, "kamoku");
  kamoku->Open();
  const fw::TField* code = kamoku->FieldByName("code");
  const fw::TField* g = kamoku->FieldByName("FlgG");
  // The field objects are fetched once and follow the cursor. If a code comes twice, the later
  // record's "FlgG" wins.
  for (; !kamoku->Eof(); kamoku->Next()) flgG[code->AsString()] = g->AsInteger();
  return TAccountKinds(std::move(flgG));
}

void RecreateSlipTable(const TDM& dm) {
  dm.Work().Execute("DROP TABLE IF EXISTS \"WTBL8\"");
  dm.Work().Execute(CREATE_SLIP_TABLE);
  dm.Work().Execute("CREATE INDEX \"hizuke\" ON \"WTBL8\" (\"hizuke\")");
}

void WriteSlipTable(const TDM& dm, const std::vector<TSlipRow>& rows) {
  korval::TKORVALDatabase& work = dm.Work();
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(work, "WTBL8");
  work.Open();
  work.StartTransaction({"WTBL8"});
  // Opening the table and finding the fields happen inside the try as well, so a failure there
  // also ends the transaction.
  try {
    table->Open();
    fw::TField* sno1 = table->FieldByName("SNo1");
    fw::TField* sno2 = table->FieldByName("SNo2");
    fw::TField* sno = table->FieldByName("SNo");
    fw::TField* sub = table->FieldByName("Sub_No");
    fw::TField* hizuke = table->FieldByName("hizuke");
    fw::TField* lkingaku = table->FieldByName("Lkingaku");
    fw::TField* rkingaku = table->FieldByName("Rkingaku");
    fw::TField* flgC = table->FieldByName("FlgC");
    fw::TField* texts[std::size(TEXTS)];
    for (size_t i = 0; i < std::size(TEXTS); ++i) texts[i] = table->FieldByName(TEXTS[i].first);
    fw::TField* smalls[std::size(SMALLS)];
    for (size_t i = 0; i < std::size(SMALLS); ++i) smalls[i] = table->FieldByName(SMALLS[i].first);
    for (const TSlipRow& row : rows) {
      table->Append();
      sno1->SetAsInteger(row.SNo1);
      sno2->SetAsInteger(row.SNo2);
      sno->SetAsInteger(row.SNo);
      // On a blank row "Sub_No" stays unset, and that is how ReadSlipTable recognises it.
      if (const std::optional<TPrintLine>& l = row.Line) {
        sub->SetAsInteger(l->SubNo);
        hizuke->SetAsDateTime(l->Hizuke);
        for (size_t i = 0; i < std::size(TEXTS); ++i) {
          const std::string& text = *l.*TEXTS[i].second;
          if (!text.empty()) texts[i]->SetAsString(text);
        }
        lkingaku->SetAsCurrency(l->Lkingaku);
        rkingaku->SetAsCurrency(l->Rkingaku);
        for (size_t i = 0; i < std::size(SMALLS); ++i) SetSmall(*smalls[i], *l.*SMALLS[i].second);
      }
      SetSmall(*flgC, row.FlgC);
      table->Post();
    }
    table->Close();
    work.Commit();
  } catch (...) {
    // The table is closed before the transaction ends on both paths; here the caller still gets
    // the first exception after the rollback.
    table->Close();
    work.Rollback();
    throw;
  }
}

std::vector<TSlipRow> ReadSlipTable(const TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(dm.Work(), "WTBL8");
  table->Open();
  const auto field = [&](const char* name) { return table->FieldByName(name); };
  const fw::TField *sno1 = field("SNo1"), *sno2 = field("SNo2"), *sno = field("SNo"),
                   *sub = field("Sub_No"), *flgC = field("FlgC");
  std::vector<TSlipRow> rows;
  for (; !table->Eof(); table->Next()) {
    TSlipRow& row = rows.emplace_back();
    row.SNo1 = sno1->AsInteger();
    row.SNo2 = sno2->AsInteger();
    row.SNo = sno->AsInteger();
    row.FlgC = Small(*flgC);
    // No line number means a blank row, so `Line` stays empty. The `continue` still moves the
    // cursor on, since Next() stands in the loop header.
    if (sub->IsNull()) continue;
    TPrintLine& l = row.Line.emplace();
    l.SNo = row.SNo;
    l.SubNo = sub->AsInteger();
    l.Hizuke = field("hizuke")->AsDateTime();
    for (const auto& [name, member] : TEXTS) l.*member = field(name)->AsString();
    l.Lkingaku = field("Lkingaku")->AsCurrency();
    l.Rkingaku = field("Rkingaku")->AsCurrency();
    for (const auto& [name, member] : SMALLS) l.*member = Small(*field(name));
  }
  return rows;
}

}  // namespace app::journal::print
