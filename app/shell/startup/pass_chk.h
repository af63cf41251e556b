#pragma once
// TPassChk: the login at start. The program folder's "headM" holds the
// user password ("PM5", four digits) and the view-only password ("PM4",
// five digits) as plain numbers; the fixed code "5917" always opens with
// full rights. TPW, the dialog that asks, is behind TPasswordPrompt.

#include <functional>
#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}

namespace app {

class TDM;

// TPW: asks for the password, its field preset with `preset`. nullopt when
// the dialog was closed without "OK".
class TPasswordPrompt {
public:
  virtual ~TPasswordPrompt() = default;
  virtual std::optional<std::string> Ask(const std::string& preset) = 0;
};

class TPassChk {
public:
  static constexpr const char* Caption = "ユーザーパスワード入力";
  static constexpr const char* Prompt = "４桁のパスワード（数値）を入れてください。";
  static constexpr const char* DefaultPassword = "8065";
  static constexpr const char* FixedCode = "5917";
  static constexpr const char* WrongText = "ユーザーパスワードが違いますので、終了します。";

  TPassChk(TDM& dm, fw::TMessageSink& sink, TPasswordPrompt& prompt) noexcept
      : FDM(dm), FSink(sink), FPrompt(prompt) {}

  // The login: true lets the start go on, with ViewOnlyLogin 1 for the
  // view-only password. Closing the dialog without "OK" ends the start
  // without a message.
  bool StartInt();

  // Shown after a login when the corporation has no name yet (the
  // corporation-name dialog); none: the name stays empty.
  std::function<void()> AskCorporationName;

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
  TPasswordPrompt& FPrompt;
};

}  // namespace app
