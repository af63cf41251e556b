/*
 * Loads and saves a department's footnote, kept on disk as CP932 with CR LF and handled in memory
 * as UTF-8 with LF. Reading falls back from the department's own file to a shared template, except
 * for printing, which takes the own file alone. Saving converts the text first, writes it to a
 * neighbouring new file and then renames that over the old one, so a failed step leaves the
 * earlier footnote in place.
 */
#include "app/reports/statements/footnote.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rtl/cp932.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

// An existing but empty file gives an empty string, not nullopt, so an emptied footnote still
// counts as the department's own.
std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// UTF-8 with any line ends to CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Takes CR LF as one line end, so text that already has it is not doubled: "a\r\nb\nc"
      // becomes "a\r\nb\r\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// All of `bytes` into a new file at `path`, flushed to the disk; the
// system's reason on failure.
std::optional<std::string> WriteNewFile(const std::string& path, const std::string& bytes) {
  // O_TRUNC discards whatever an interrupted save left under this name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // offset 4096.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before close and unlink, which may change errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return reason;
    }
    done += size_t(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const std::string reason = std::strerror(errno);
  // close comes first in the condition so that the descriptor is released even when fsync failed.
  if (::close(fd) != 0 || !synced) {
    ::unlink(path.c_str());
    return synced ? std::string(std::strerror(errno)) : reason;
  }
  return std::nullopt;
}

}  // namespace

std::string FootnoteText(const std::string& bytes) {
  std::string text = rtl::Cp932ToUtf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The folders are joined as they are, so they must end in a separator; code "1" gives
// "cyuki1.txt".
TFootnote::TFootnote(std::string dataFolder, std::string programFolder,
                     const std::string& bumonCode)
    : FPath(std::move(dataFolder) + "cyuki" + bumonCode + ".txt"),
      FTemplate(std::move(programFolder) + TemplateName) {}

std::string TFootnote::Load() const {
  if (std::optional<std::string> own = ReadBytes(FPath)) return FootnoteText(*own);
  if (std::optional<std::string> shared = ReadBytes(FTemplate)) return FootnoteText(*shared);
  return {};
}

// No template here: nullopt tells the caller that the department has no footnote file of its own.
std::optional<std::string> TFootnote::Printed() const {
  std::optional<std::string> bytes = ReadBytes(FPath);
  if (!bytes) return std::nullopt;
  return FootnoteText(*bytes);
}

bool TFootnote::Save(const std::string& text, fw::TMessageSink& sink) const {
  rtl::AnsiString bytes;
  // Conversion comes before any file is touched, so unsupported characters cost nothing already
  // saved.
  if (!rtl::TryUtf8ToCp932(WithCrLf(text), bytes)) {
    sink.Show("脚注に保存できない文字が含まれています。文字を直してから閉じてください。", "",
              fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  // Same folder, hence normally the same file system, which rename needs to replace the old file
  // in one step.
  const std::string fresh = FPath + ".new";
  std::optional<std::string> failure = WriteNewFile(fresh, bytes);
  if (!failure && std::rename(fresh.c_str(), FPath.c_str()) != 0) {
    failure = std::strerror(errno);
    ::unlink(fresh.c_str());
  }
  if (!failure) return true;
  sink.Show("脚注を保存できませんでした。\n" + FPath + "\n" + *failure, "", fw::TMsgKind::Error,
            {fw::TMsgButton::Ok});
  return false;
}

}  // namespace app::reports
