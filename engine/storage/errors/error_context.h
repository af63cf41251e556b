#pragma once
// The last-error context: what the engine knows about the failure it raises
// last, and the section that keeps it consistent while an exception copies it.
//
// The engine object owns one TEngineErrors, which the engine instance
// installs with the engine context (support/engine_context.h). Code below the
// engine object raises through RaiseError, which always reaches the active
// context; before any engine object exists (tests of the lower layers) a
// process-wide context serves.

#include <cstdint>
#include <mutex>

#include "engine/storage/errors/error_record.h"

namespace korval {

// Engine code of an operating-system error number (errno). The table in the
// definition lists which errno stands for which failure of the file layer.
int32_t OSErrorToEngineCode(int osErrno) noexcept;
// The same for the calling thread's last operating-system error.
int32_t OSErrorToEngineCode() noexcept;

class TEngineErrors {
public:
  TEngineErrors() = default;
  TEngineErrors(const TEngineErrors&) = delete;
  TEngineErrors& operator=(const TEngineErrors&) = delete;

  // Records `names` as the last error, moves the pending operating-system
  // and socket numbers into it, clears them and raises EKORVALEngineError.
  // The exception copies the context while the section is held, so two
  // threads raising at once each get a consistent exception.
  [[noreturn]] void RaiseError(uint16_t errorCode, const TErrorNames& names = {});

  // Maps an operating-system error (errno) to its engine code, keeps both as
  // pending for the calling thread's next RaiseError on this context and
  // returns the engine code. The file layer returns the negated result as its
  // failure code. Pending errors belong to the thread that failed: another
  // thread's raise neither takes nor clears them.
  int32_t OSError(int osErrno);
  // The same for the calling thread's last operating-system error, as the
  // operating-system layer left it.
  int32_t OSError();

  // Keeps a socket error (errno) as pending for the calling thread's next
  // RaiseError on this context, like OSError; set by the remote side.
  void SetPendingSocketError(int32_t socketError);

  // The message text of `errorCode` filled from the last error's context, at
  // most 254 bytes and never ending inside a double-byte character.
  AnsiString GetErrorString(uint16_t errorCode) const;

  // A copy of the last error's context.
  TErrorContext LastError() const;

  // The error section, for callers that must read several values at once.
  void LockErrorSection() const { FErrorSection.lock(); }
  void UnlockErrorSection() const { FErrorSection.unlock(); }

private:
  void ClearErrorContext();
  void StoreErrorContext(uint16_t errorCode, const TErrorNames& names);

  mutable std::recursive_mutex FErrorSection;
  TErrorContext FLast;
};

// The context engine code raises through: the installed engine context's, or
// the process-wide one.
TEngineErrors& ActiveEngineErrors() noexcept;

TEngineErrors* SetActiveEngineErrors(TEngineErrors* errors) noexcept;

// RaiseError and OSError on the active context.
[[noreturn]] void RaiseError(uint16_t errorCode, const TErrorNames& names = {});
int32_t OSError(int osErrno);
int32_t OSError();

// The corruption handler of TByteReader (support/coding.h): raises `code` on
// the active context with the names `context` points to (a TErrorNames, or
// nullptr for none).
[[noreturn]] void RaiseCorruptionError(uint16_t code, const void* context);

}  // namespace korval
