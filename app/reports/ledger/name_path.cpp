/*
 * Composes the path from one in-memory copy of the chart in code order, so the search for the
 * account, the walk back to its naming row and the walk on to the level totals are index steps
 * over the same vector. Names are cleaned only at the end, when the parts are joined. The
 * statement flag comes from the row where the first walk stops, not from the account asked for.
 */
#include "app/reports/ledger/name_path.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"

namespace app::reports {

namespace {

struct TChartRow {
  std::string Code, Name;
  std::optional<int32_t> FlgA, FlgB, FlgE;
};

// Null stays apart from 0: a row with no "FlgA" does not stop the backward walk, though the second
// walk counts it as level 0.
std::optional<int32_t> IntOf(const fw::TField* field) {
  if (field->IsNull()) return std::nullopt;
  return field->AsInteger();
}

std::vector<TChartRow> ReadChart(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Data(), "kamoku");
  kamoku->SetIndexName("");  // code
  kamoku->Open();
  std::vector<TChartRow> rows;
  const fw::TField* code = kamoku->FieldByName("code");
  const fw::TField* name = kamoku->FieldByName("科目名");
  const fw::TField* flgA = kamoku->FieldByName("FlgA");
  const fw::TField* flgB = kamoku->FieldByName("FlgB");
  const fw::TField* flgE = kamoku->FieldByName("FlgE");
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next())
    rows.push_back({code->AsString(), name->IsNull() ? "" : name->AsString(), IntOf(flgA),
                    IntOf(flgB), IntOf(flgE)});
  kamoku->Close();
  return rows;
}

// Blanks of both widths deleted, then everything up to the first "／".
std::string Cleaned(const std::string& name) {
  std::string text;
  static const std::string wide = "　";
  for (size_t i = 0; i < name.size();) {
    if (name[i] == ' ') {
      ++i;
    } else if (name.compare(i, wide.size(), wide) == 0) {
      i += wide.size();
    } else {
      text += name[i++];
    }
  }
  const size_t slash = text.find("／");
  if (slash != std::string::npos) text.erase(0, slash + std::string("／").size());
  return text;
}

}  // namespace

std::string kamokumeiB(TDM& dm, const std::string& code) {
  const std::vector<TChartRow> chart = ReadChart(dm);
  size_t at = 0;
  while (at < chart.size() && chart[at].Code != code) ++at;
  if (at == chart.size()) return "";

  std::string n0, n1, n2, n3;
  bool haveN0 = false;
  std::optional<size_t> stop;
  // Counts from the account itself down to row 0 without the unsigned index wrapping. For "1120"
  // the account gives n0, "1110" is passed over as another small one, and "1100" stops the walk.
  for (size_t i = at + 1; i-- > 0;) {
    const TChartRow& row = chart[i];
    if (!haveN0 && row.FlgE == 1) {
      n0 = row.Name;
      haveN0 = true;
    }
    if (row.FlgA == 1 || (row.FlgA == 0 && row.FlgE != 1)) {
      stop = i;
      break;
    }
  }
  if (!stop) return "";
  n1 = chart[*stop].Name;
  const std::optional<int32_t> flgB = chart[*stop].FlgB;

  const bool forward = dm.State().KamokuOrderFwd;
  bool haveN2 = false;
  // From "4100" forward, "4190" is level 1 and passed over, "4290" gives n2, and "4390" gives n3
  // and ends the walk.
  for (size_t i = *stop;;) {
    if (forward) {
      if (++i >= chart.size()) break;
    } else {
      if (i == 0) break;
      --i;
    }
    const int32_t level = chart[i].FlgA.value_or(0);
    if (level == 2 && !haveN2) {
      n2 = chart[i].Name;
      haveN2 = true;
    } else if (level == 3) {
      n3 = chart[i].Name;
      break;
    } else if (level > 3) {
      break;
    }
  }

  const auto part = [](const std::string& name) {
    const std::string text = Cleaned(name);
    return text.empty() ? text : text + "/";
  };
  // A level-3 name found on the way is dropped for this statement.
  if (flgB == 1) return part(n2) + part(n1) + part(n0);
  if (flgB.has_value() && *flgB >= 2) return part(n3) + part(n2) + part(n1) + part(n0);
  return "";
}

}  // namespace app::reports
