/*
 * Fake services that append each text or path they get to public lists, which a test reads after
 * the call; nothing is shown or opened.
 */
#pragma once
// Test support: services that record what the controls asked of the desktop.

#include <string>
#include <vector>

#include "platform/ui/ui_services.h"

namespace app::testing {

class TFakeSink : public fw::TMessageSink {
public:
  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    Shown.push_back(text);
    // Ok is not Yes, so a yes-or-no question asked through this sink counts as declined.
    return fw::TMsgButton::Ok;
  }
  void Beep() override { ++Beeps; }
  std::vector<std::string> Shown;
  int Beeps = 0;
};

class TFakeOpener : public fw::TOpener {
public:
  bool Open(const std::string& pathOrUrl) override {
    Opened.push_back(pathOrUrl);
    return Succeeds;
  }
  std::vector<std::string> Opened;
  bool Succeeds = true;
};

}  // namespace app::testing
