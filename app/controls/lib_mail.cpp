/*
 * Passes each address to the desktop opener and keeps its answer for Result.
 */
#include "app/controls/lib_mail.h"

#include "platform/ui/ui_services.h"

namespace app {

void TLibMail::GoHomePage() { FResult = fw::Opener().Open(FHomePageAddress); }

void TLibMail::SendMail() { FResult = fw::Opener().Open("mailto:" + FMailAddress); }

}  // namespace app
