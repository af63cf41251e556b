#pragma once
// The remembered settings of one form or dialog: the row of "Regist" (in
// the program folder) with the form's fixed ID. Integer options go to
// "P1"-"P20", texts to "S1"-"S10", numbers to "F1"-"F10", dates to
// "D1"-"D10". Read when the form is shown (an empty value gives the form's
// own default); written when it closes, to the row found or a new one.

#include <cstdint>
#include <map>
#include <string>

#include "platform/dataset/variant.h"
#include "platform/rtl/date_time.h"

namespace korval {
class TKORVALDatabase;
}

namespace app {

class TFormSettings {
public:
  // Reads the row `id` of "Regist" in `program` when it exists.
  TFormSettings(korval::TKORVALDatabase& program, int32_t id);

  bool Found() const noexcept { return FFound; }
  int32_t P(int n, int32_t defaultValue) const;
  std::string S(int n, const std::string& defaultValue) const;
  double F(int n, double defaultValue) const;
  rtl::TDateTime D(int n, rtl::TDateTime defaultValue) const;

  void SetP(int n, int32_t value) { Set('P', n, fw::Variant(value)); }
  void SetS(int n, const std::string& value) { Set('S', n, fw::Variant(value)); }
  void SetF(int n, double value) { Set('F', n, fw::Variant(value)); }
  void SetD(int n, rtl::TDateTime value) { Set('D', n, fw::Variant::FromDate(value)); }

  // Edits the row of the ID, or appends it, with every value set.
  void Save();

private:
  static std::string Column(char kind, int n);
  void Set(char kind, int n, fw::Variant value);
  const fw::Variant* Stored(char kind, int n) const;

  korval::TKORVALDatabase& FProgram;
  int32_t FID;
  bool FFound = false;
  std::map<std::string, fw::Variant> FStored;   // non-empty values read
  std::map<std::string, fw::Variant> FChanged;  // values to write
};

}  // namespace app
