/*
 * Holds a list of text lines and a byte stream over a growing vector. The list checks each index
 * before it touches the vector. TStream builds its exact and whole-content reads on the virtual
 * Read, Seek and Size, so a derived stream supplies just those primitives. The memory stream's
 * position may lie past the end of its data, and Read and Write both allow for that.
 */
#include "platform/dataset/strings.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/names.h"
#include "platform/rtl/exceptions.h"

namespace fw {

const std::string& TStringList::operator[](int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return FItems[size_t(index)];
}

int TStringList::Add(std::string text) {
  FItems.push_back(std::move(text));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string text) {
  // Count() itself is allowed here, unlike in Delete, and appends.
  if (index < 0 || index > Count()) ListIndexError(index);
  FItems.insert(FItems.begin() + index, std::move(text));
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (SameName(FItems[i], text)) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Text() const {
  std::string result;
  for (const std::string& line : FItems) {
    result += line;
    result += "\r\n";
  }
  return result;
}

void TStringList::SetText(std::string_view text) {
  FItems.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    FItems.emplace_back(text.substr(start, i - start));
    // CR LF is one break: for "a\r\nb" the LF at 2 is skipped, start becomes 3, and no empty line
    // arises between "a" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) FItems.emplace_back(text.substr(start));
}

void TStream::ReadBuffer(std::span<uint8_t> buffer) {
  if (Read(buffer) != static_cast<int64_t>(buffer.size())) {
    throw rtl::Exception(msg::SStreamReadError);
  }
}

void TStream::WriteBuffer(std::span<const uint8_t> buffer) { Write(buffer); }

std::vector<uint8_t> TStream::ReadAll() {
  std::vector<uint8_t> result(static_cast<size_t>(Size()));
  // The size is taken first, then the position is moved; it stays at the end afterwards.
  SetPosition(0);
  ReadBuffer(result);
  return result;
}

int64_t TMemoryStream::Read(std::span<uint8_t> buffer) {
  // The inner min keeps the unsigned subtraction from wrapping: with 10 bytes and position 15 it
  // gives 10 - 10 = 0 bytes to read.
  const size_t count = std::min(buffer.size(), FData.size() - std::min(FPosition, FData.size()));
  if (count > 0) std::memcpy(buffer.data(), FData.data() + FPosition, count);
  FPosition += count;
  return static_cast<int64_t>(count);
}

int64_t TMemoryStream::Write(std::span<const uint8_t> buffer) {
  if (buffer.empty()) return 0;
  // A write past the end first grows the data, and resize fills the gap with zeros.
  if (FPosition + buffer.size() > FData.size()) FData.resize(FPosition + buffer.size());
  std::memcpy(FData.data() + FPosition, buffer.data(), buffer.size());
  FPosition += buffer.size();
  return static_cast<int64_t>(buffer.size());
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(FPosition);
  if (origin == TSeekOrigin::soEnd) base = Size();
  FPosition = static_cast<size_t>(std::max<int64_t>(0, base + offset));
  return static_cast<int64_t>(FPosition);
}

void TMemoryStream::SetSize(int64_t size) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  FPosition = std::min(FPosition, FData.size());
}

}  // namespace fw
