#include "engine/storage/errors/error_context.h"

#include <cerrno>
#include <utility>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_messages.h"
#include "engine/storage/os/os_last_error.h"
#include "engine/storage/support/engine_context.h"

namespace korval {

// The engine's failures were defined against the Windows error numbers of
// the file calls; the operating-system layer reports errno instead. Each
// errno goes to the code of the Windows failure it stands for:
//
//   errno                          Windows failure              engine code
//   ENOENT                         file not found (2)           11010 OSENOENT
//   ENOTDIR                        path not found (3)           11010 OSENOENT
//   EMFILE, ENFILE                 too many open files (4)      11012 OSEMFILE
//   EACCES, EPERM, EROFS, EISDIR   access denied (5)            11013 OSEACCES
//   EBUSY, ETXTBSY                 sharing violation (32)       11013 OSEACCES
//   EEXIST                         already exists (183)         11013 OSEACCES
//   EBADF                          invalid handle (6)           11014 OSEBADF
//   ENOMEM                         not enough memory (8, 14)    11016 OSENOMEM
//   ENODEV, ENXIO                  invalid drive (15)           11023 OSENODEV
//   EXDEV                          not the same device (17)     11025 OSENOTSAM
//   anything else (ENOSPC, EIO ...)                             11047 OSUNKNOWN
//
// EROFS and EISDIR are what Windows reports as access denied (a read-only
// medium opened for writing, a folder opened as a file). The file layer
// reports a share-mode conflict (an open, delete or rename refused while the
// file is open elsewhere) as EBUSY; ETXTBSY is the kernel's own "in use". A
// byte-range lock conflict (EAGAIN) is a lock violation on Windows (33) and an
// unlock of a range not held (ENOLCK) is "not locked" (158): neither is a
// listed failure, and callers report lock failures with the lock codes
// anyway. Network access denied (65) has no errno of its own: a remote file
// system answers EACCES.
int32_t OSErrorToEngineCode(int osErrno) noexcept {
  switch (osErrno) {
    case ENOENT:
    case ENOTDIR:
      return KORVAL_OSENOENT;
    case EMFILE:
    case ENFILE:
      return KORVAL_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
      return KORVAL_OSEACCES;
    case EBADF:
      return KORVAL_OSEBADF;
    case ENOMEM:
      return KORVAL_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return KORVAL_OSENODEV;
    case EXDEV:
      return KORVAL_OSENOTSAM;
    default:
      return KORVAL_OSUNKNOWN;
  }
}

int32_t OSErrorToEngineCode() noexcept { return OSErrorToEngineCode(GetLastOSError()); }

namespace {

// An error recorded for the next RaiseError of the same thread on the same
// context: per thread, so that one thread's failure never surfaces in, or is
// cleared by, another's raise; tagged with its context, so that a raise on
// another context does not take it.
template <class TValue>
struct TPending {
  const TEngineErrors* Owner = nullptr;
  TValue Value{};
};

// Takes the calling thread's pending error in `slot` when `owner` recorded
// it; the slot is cleared either way.
template <class TValue>
TValue TakePending(TPending<TValue>& slot, const TEngineErrors* owner) noexcept {
  const TPending<TValue> pending = std::exchange(slot, TPending<TValue>{});
  return pending.Owner == owner ? pending.Value : TValue{};
}

// The operating-system error that OSError recorded.
struct TOSErrorNumbers {
  int32_t Code = 0;   // engine code of the last OSError
  int32_t Errno = 0;  // the raw errno behind it
};
thread_local TPending<TOSErrorNumbers> pendingOSError;
// The socket error that the remote side recorded (its errno).
thread_local TPending<int32_t> pendingSocketError;

}  // namespace

void TEngineErrors::RaiseError(uint16_t errorCode, const TErrorNames& names) {
  // The section is held until the exception object holds its copy of the
  // context; it is released as the exception leaves this scope.
  std::lock_guard<std::recursive_mutex> lock(FErrorSection);
  ClearErrorContext();
  StoreErrorContext(errorCode, names);
  throw EKORVALEngineError(errorCode, FLast);
}

void TEngineErrors::ClearErrorContext() {
  // The session ID keeps its value until it is stored again.
  const int32_t sessionID = FLast.Names.SessionID;
  FLast = TErrorContext{};
  FLast.Names.SessionID = sessionID;
}

void TEngineErrors::StoreErrorContext(uint16_t errorCode, const TErrorNames& names) {
  const TOSErrorNumbers pending = TakePending(pendingOSError, this);
  FLast.ErrorNumber = errorCode;
  FLast.OSErrorNumber = pending.Code;
  FLast.OSErrno = pending.Errno;
  FLast.SocketErrorNumber = TakePending(pendingSocketError, this);
  FLast.Names = names;
}

int32_t TEngineErrors::OSError(int osErrno) {
  const int32_t code = OSErrorToEngineCode(osErrno);
  pendingOSError = {this, {code, osErrno}};
  return code;
}

int32_t TEngineErrors::OSError() { return OSError(GetLastOSError()); }

void TEngineErrors::SetPendingSocketError(int32_t socketError) {
  pendingSocketError = {this, socketError};
}

AnsiString TEngineErrors::GetErrorString(uint16_t errorCode) const {
  std::lock_guard<std::recursive_mutex> lock(FErrorSection);
  return FormatErrorString(errorCode, FLast);
}

TErrorContext TEngineErrors::LastError() const {
  std::lock_guard<std::recursive_mutex> lock(FErrorSection);
  return FLast;
}

namespace {

TEngineErrors& ProcessEngineErrors() noexcept {
  static TEngineErrors errors;
  return errors;
}

}  // namespace

TEngineErrors& ActiveEngineErrors() noexcept {
  TEngineErrors* active = ActiveEngineContext().Errors;
  return active != nullptr ? *active : ProcessEngineErrors();
}

void RaiseError(uint16_t errorCode, const TErrorNames& names) {
  ActiveEngineErrors().RaiseError(errorCode, names);
}

void RaiseCorruptionError(uint16_t code, const void* context) {
  const auto* names = static_cast<const TErrorNames*>(context);
  ActiveEngineErrors().RaiseError(code, names != nullptr ? *names : TErrorNames{});
}

int32_t OSError(int osErrno) { return ActiveEngineErrors().OSError(osErrno); }

int32_t OSError() { return ActiveEngineErrors().OSError(); }

}  // namespace korval
