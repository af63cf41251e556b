#pragma once
// Local administration of the engine's own database server: the same users,
// databases, procedures, events, configuration, log, state and sessions as
// remote administration (remote_admin.h), named "Server" for "Remote", plus
// the listeners started and stopped one by one.
//
// The engine here never runs as a server, so an active engine answers every
// call as a server without configuration would: lists empty, numbers 0,
// nothing found, nothing changed. An inactive engine refuses every call with
// "Cannot perform this operation when the engine is not active".

#include <span>
#include <string_view>
#include <vector>

#include "engine/remote/remote_admin.h"

namespace korval {

class TKORVALEngineInstance;

std::vector<TAdminValue> CallServerAdmin(TKORVALEngineInstance& instance, std::string_view method,
                                         std::span<const TAdminValue> args);

// True for the methods CallServerAdmin knows.
bool IsServerAdminMethod(std::string_view method);

}  // namespace korval
