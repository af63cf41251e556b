#pragma once
// TStringList (UTF-8 lines) and TStream with its memory form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class TStringList {
public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int index) const;
  int Add(std::string text);
  void Insert(int index, std::string text);
  void Delete(int index);
  void Clear() noexcept { FItems.clear(); }
  // First line equal to `text` with ASCII letters folded, or -1.
  int IndexOf(std::string_view text) const;
  // The lines, each followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a last line without a break counts.
  void SetText(std::string_view text);

private:
  std::vector<std::string> FItems;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to buffer.size() bytes; returns how many were read.
  virtual int64_t Read(std::span<uint8_t> buffer) = 0;
  virtual int64_t Write(std::span<const uint8_t> buffer) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  // Reads exactly buffer.size() bytes or raises.
  void ReadBuffer(std::span<uint8_t> buffer);
  void WriteBuffer(std::span<const uint8_t> buffer);
  // The whole content from position 0.
  std::vector<uint8_t> ReadAll();
};

class TMemoryStream : public TStream {
public:
  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> buffer) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;
  const std::vector<uint8_t>& Data() const noexcept { return FData; }

private:
  std::vector<uint8_t> FData;
  size_t FPosition = 0;
};

}  // namespace fw
