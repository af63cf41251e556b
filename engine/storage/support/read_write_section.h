#pragma once
// A spinning reader/writer lock on one 32-bit word: any number of readers or
// one writer. Waiting threads poll the word and sleep between polls, so it
// suits short holds only.

#include <cstdint>

namespace korval {

class TReadWriteSection {
public:
  TReadWriteSection() = default;
  TReadWriteSection(const TReadWriteSection&) = delete;
  TReadWriteSection& operator=(const TReadWriteSection&) = delete;

  // Waits while a writer holds the section, sleeping waitTime milliseconds
  // between polls (0 only yields), then joins the readers. Never gives up.
  void BeginRead(uint32_t waitTime);
  // Leaves as a reader; false when no reader held the section.
  bool EndRead();
  // Waits until the section is free, sleeping waitTime milliseconds between
  // polls, then holds it alone. Never gives up.
  void BeginWrite(uint32_t waitTime);
  // Leaves as the writer; false when no writer held the section.
  bool EndWrite();

  // 0 free, n > 0 held by n readers, -1 held by a writer.
  int32_t Value() const;

private:
  int32_t FValue = 0;
};

}  // namespace korval
