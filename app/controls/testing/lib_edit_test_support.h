#pragma once
// Test support: a message sink that counts beeps and records the messages
// shown, installed for the lifetime of the object.

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui_services.h"

namespace app::testing {

class TRecordingSink final : public fw::TMessageSink {
public:
  TRecordingSink() : FPrevious(fw::InstallMessageSink(this)) {}
  ~TRecordingSink() override { fw::InstallMessageSink(FPrevious); }
  TRecordingSink(const TRecordingSink&) = delete;
  TRecordingSink& operator=(const TRecordingSink&) = delete;

  fw::TMsgButton Show(const std::string& text, const std::string&, fw::TMsgKind,
                      const std::vector<fw::TMsgButton>&) override {
    Messages.push_back(text);
    return fw::TMsgButton::Ok;
  }
  void Beep() override { ++Beeps; }
  // Beeps since the last call.
  int TakeBeeps() { return std::exchange(Beeps, 0); }

  int Beeps = 0;
  std::vector<std::string> Messages;

private:
  fw::TMessageSink* FPrevious;
};

}  // namespace app::testing
