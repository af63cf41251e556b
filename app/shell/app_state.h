#pragma once
// The program's shared state: the folders, the current department, the
// calendar and tax settings and the statement titles that every screen
// reads. One object, owned by the data module and handed to the screens,
// instead of process-wide variables.

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace app {

struct TAppState {
  // Folders: native paths ending in "/".
  std::string ProgPathName;  // the program folder
  std::string DataPathName;  // the current data folder
  std::string WorkPathName;  // ProgPathName + "WKData/"

  std::string Houjinmei;  // corporation name ("headM"."法人名")
  int32_t KamokuCodeLen = 5;
  bool KamokuOrderFwd = false;
  bool FlgH999Out = true;
  int32_t ShinnendoMode = 0;  // 1 while the new fiscal year is computed

  // The current department; BumonNo -1 while none is chosen.
  std::string BumonCode;
  std::string BumonName;
  int32_t BumonNo = -1;
  int32_t SelBumonNo = -1;
  int32_t BumonKind = 0;  // 1 input, 0 totalling, 999 the apportionment pseudo-department
  int32_t BumonLevel = 0;
  int32_t BumonCount = 0;
  std::array<int32_t, 101> BumonF1{};
  int32_t BumonMode = 0;   // "Head"."PM1"
  int32_t SeirekiFlg = 0;  // "Head"."PM2": 0 era dates, 1 Western dates
  int32_t SyohizeiMode = 0;
  int32_t NaitoriMode = 0;
  int32_t DenpyoMaxLines = 20;
  rtl::TDateTime KisyuDate = 0;
  int32_t SeiriMode = 0;
  int32_t MikessaiMode = 0;
  int32_t ViewOnlyLogin = 0;
  int32_t LastBumonCode = 0;

  // Consumption tax: class names and the constants of one slip date.
  std::array<std::string, 51> SyohizeiKubun{};
  rtl::TDateTime ZeiKaiseiDate = 0;
  double ZeiKomiRitu = 0, ZeiRitu = 0, KokuZeiRitu = 0, ChihouZeiWari = 0;
  std::array<double, 6> ZeiRituTbl{};

  std::string TitleBS, TitlePL, TitleCF, TitleBSUtiwake, TitlePLUtiwake, TitleYosanUtiwake,
      TitleYosanUtiwake2, TitleYosan, TitleYosan2, TitleCFYosan;
};

}  // namespace app
