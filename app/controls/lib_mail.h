#pragma once
// TLibMail: opens a web address or a mail address with the desktop's
// default application (through the opener service). Result tells whether
// the last request was taken.

#include <string>

namespace app {

class TLibMail {
public:
  // The bare web-address prefix; the help labels set the document's
  // address before they call GoHomePage.
  static constexpr const char* HOME_PAGE_PREFIX = "https://";

  const std::string& MailAddress() const noexcept { return FMailAddress; }
  void SetMailAddress(std::string address) { FMailAddress = std::move(address); }
  const std::string& HomePageAddress() const noexcept { return FHomePageAddress; }
  void SetHomePageAddress(std::string address) { FHomePageAddress = std::move(address); }
  bool Result() const noexcept { return FResult; }

  // Opens HomePageAddress.
  void GoHomePage();
  // Opens "mailto:" + MailAddress.
  void SendMail();

private:
  bool FResult = false;
  std::string FMailAddress;
  std::string FHomePageAddress = HOME_PAGE_PREFIX;
};

}  // namespace app
