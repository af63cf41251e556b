/*
 * Checks a storage engine object from the outside: its defaults, signature digest, lock layout,
 * activation and reset, in-memory files, compressed copies, sessions, locales and random numbers.
 * Each test builds its own engine, so sessions, the locale table and in-memory files do not carry
 * over from one test to the next. The usual order is SetSettings, Initialize, the work, then Reset
 * or the destructor, because limits, lock positions and the locale table are filled in by
 * Initialize. The exception to this isolation is the process-wide format settings, which the
 * locale switching test must put back itself.
 */
#include "engine/storage/session/data_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_session.h"
#include "platform/rtl/format_settings.h"

namespace korval {
namespace {

// Runs on an engine that was never initialized, so it pins what the constructor alone sets up.
// Besides the settings it shows the inactive state: no sessions, an empty locale table, and zero
// for the limits and the file lock position.
TEST(DataEngine, StartsWithTheDefaultSettings) {
  TDataEngine engine;
  // Both tables read the engine while they are being built and compare afterwards. The name column
  // serves only to label a failure.
  const struct {
    const char* name;
    std::string actual;
    std::string expected;
  } texts[] = {
      {"DataExtension", engine.Settings().DataExtension, ".dat"},
      {"IndexExtension", engine.Settings().IndexExtension, ".idx"},
      {"BlobExtension", engine.Settings().BlobExtension, ".blb"},
      {"DataBackupExtension", engine.Settings().DataBackupExtension, ".dbk"},
      {"IndexBackupExtension", engine.Settings().IndexBackupExtension, ".ibk"},
      {"BlobBackupExtension", engine.Settings().BlobBackupExtension, ".bbk"},
      {"DataUpgradeExtension", engine.Settings().DataUpgradeExtension, ".dup"},
      {"IndexUpgradeExtension", engine.Settings().IndexUpgradeExtension, ".iup"},
      {"BlobUpgradeExtension", engine.Settings().BlobUpgradeExtension, ".bup"},
      {"DataTempExtension", engine.Settings().DataTempExtension, ".dat"},
      {"IndexTempExtension", engine.Settings().IndexTempExtension, ".idx"},
      {"BlobTempExtension", engine.Settings().BlobTempExtension, ".blb"},
      {"LockFileName", engine.LockFileName(), "korval.lck"},
      {"Signature", engine.Signature(), "IKSNEV_MOE"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.actual, t.expected) << t.name;

  // The numeric values are widened to int64_t so that counts, sizes and flags fit one table; a
  // flag that is off therefore compares equal to 0.
  const struct {
    const char* name;
    int64_t actual;
    int64_t expected;
  } numbers[] = {
      {"MaxDataBufferSize", engine.Settings().MaxDataBufferSize, 32768},
      {"MaxDataBufferCount", engine.Settings().MaxDataBufferCount, 8192},
      {"MaxIndexBufferSize", engine.Settings().MaxIndexBufferSize, 65536},
      {"MaxIndexBufferCount", engine.Settings().MaxIndexBufferCount, 8192},
      {"MaxBlobBufferSize", engine.Settings().MaxBlobBufferSize, 32768},
      {"MaxBlobBufferCount", engine.Settings().MaxBlobBufferCount, 8192},
      {"FilterIndexThreshhold", engine.Settings().FilterIndexThreshhold, 1},
      {"ReadLockWaitTime", engine.Settings().ReadLockWaitTime, 3},
      {"ReadLockRetries", engine.Settings().ReadLockRetries, 32768},
      {"WriteLockWaitTime", engine.Settings().WriteLockWaitTime, 3},
      {"WriteLockRetries", engine.Settings().WriteLockRetries, 32768},
      {"TransLockWaitTime", engine.Settings().TransLockWaitTime, 3},
      {"TransLockRetries", engine.Settings().TransLockRetries, 32768},
      {"MaxReadLockCount", engine.Settings().MaxReadLockCount, 100},
      {"LargeFileSupport", engine.Settings().LargeFileSupport, 0},
      {"TempTablesInDataDirectory", engine.Settings().TempTablesInDataDirectory, 0},
      {"Initialized", engine.Initialized(), 0},
      {"IsServer", engine.IsServer(), 0},
      // The limits and the lock layout are fixed by Initialize only.
      {"MaximumFileSize", engine.MaximumFileSize(), 0},
      {"MaximumNumRecords", engine.MaximumNumRecords(), 0},
      {"FileLockByte", engine.LockLayout().FileLockByte, 0},
      {"Sessions", int64_t(engine.SessionCount()), 0},
      {"Locales", int64_t(engine.Locales().Count()), 0},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
  // default that differs.
  for (const auto& n : numbers) EXPECT_EQ(n.actual, n.expected) << n.name;
}

// The digest is stored apart from the signature text, so the two must change together. The test
// compares the digest after construction and again after each SetSignature.
TEST(DataEngine, SignatureDigestFollowsEverySignatureChange) {
  TDataEngine engine;
  EXPECT_EQ(engine.SignatureDigest(), MD5DigestString("IKSNEV_MOE"));
  // The digest of the bytes alone, without a terminator: the published MD5
  // of "abc".
  engine.SetSignature("abc");
  EXPECT_EQ(engine.Signature(), "abc");
  // MD5DigestToHex yields upper-case digits, so the expected text must be upper case too.
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "900150983CD24FB0D6963F7D28E17F72");
  engine.SetSignature("");
  EXPECT_EQ(engine.SignatureDigest(), MD5DigestBuffer(nullptr, 0));
}

// The lock positions in both large-file modes, as table files and lock files
// of the other platform place them.
TEST(DataEngine, LockLayoutGoldenValues) {
  struct Row {
    const char* name;
    // A pointer to member lets one row name a field of whichever layout is being checked; the loop
    // below reads it with layout.*row.field.
    int64_t TLockLayout::*field;
    int64_t normal;
    int64_t large;
  };
  // The positions step down from the file lock byte by the size of each range. In normal mode
  // 0xFFFFFFFF less the file range 65535 gives the transaction byte 0xFFFF0000, and that less its
  // range 4096 gives 0xFFFEF000 for the read and write bytes. The semaphore byte is the record
  // lock byte less the record range: 4294967295 - 200000000 = 4094967295. Changing one range
  // therefore moves other rows as well.
  const Row rows[] = {
      {"FileLockByte", &TLockLayout::FileLockByte, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {"RecordLockByte", &TLockLayout::RecordLockByte, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {"TransLockByte", &TLockLayout::TransLockByte, 0xFFFF0000, 0x7FFFFFFFFFFF0000},
      {"ReadLockByte", &TLockLayout::ReadLockByte, 0xFFFEF000, 0x7FFFFFFFFFFEF000},
      {"WriteLockByte", &TLockLayout::WriteLockByte, 0xFFFEF000, 0x7FFFFFFFFFFEF000},
      {"TransWriteLockByte", &TLockLayout::TransWriteLockByte, 0xFFFEF000, 0x7FFFFFFFFFFEF000},
      {"SemaphoreLockByte", &TLockLayout::SemaphoreLockByte, 0xF4143DFF, 0x7FFFFFFFC46535FF},
      {"RecordLockRange", &TLockLayout::RecordLockRange, 200000000, 1000000000},
      {"FileLockRange", &TLockLayout::FileLockRange, 65535, 65535},
      {"ReadLockRange", &TLockLayout::ReadLockRange, 65535, 65535},
      {"WriteLockRange", &TLockLayout::WriteLockRange, 65535, 65535},
      {"TransLockRange", &TLockLayout::TransLockRange, 4096, 4096},
      {"TransWriteLockRange", &TLockLayout::TransWriteLockRange, 0x0FFFF000, 0x0FFFF000},
      {"SemaphoreLockRange", &TLockLayout::SemaphoreLockRange, 1024, 1024},
  };
  // The decimal values as they are published, for the ones that are not
  // round in hexadecimal.
  EXPECT_EQ(0xF4143DFF, 4094967295);
  // The same subtraction in large mode: 9223372036854775807 less the record range 1000000000.
  EXPECT_EQ(0x7FFFFFFFC46535FF, 9223372035854775807);
  EXPECT_EQ(0x0FFFF000, 268431360);

  TDataEngine engine;
  for (const bool large : {false, true}) {
    // One engine serves both modes, so the second turn must first leave the active state of the
    // first. On the first turn this is a reset of an engine that was never initialized.
    engine.Reset();
    TEngineSettings settings;
    settings.LargeFileSupport = large;
    // Must come before Initialize, which is the step that turns LargeFileSupport into a lock
    // layout and limits.
    engine.SetSettings(settings);
    engine.Initialize("korval.lck");
    const TLockLayout& layout = engine.LockLayout();
    // Ties the engine to the free function: Initialize has to store the layout that
    // ComputeLockLayout gives for the same mode. The rows then check the numbers themselves, so an
    // error shared by both would still show.
    EXPECT_EQ(layout, ComputeLockLayout(large));
    for (const Row& row : rows) {
      EXPECT_EQ(layout.*row.field, large ? row.large : row.normal)
          << row.name << " large=" << large;
    }
    // The largest file ends below every lock position in the table. In normal mode the lowest one
    // is 4094967295, above the limit of 4000000000, so locked bytes do not overlap table data.
    EXPECT_EQ(engine.MaximumFileSize(), large ? 128000000000 : 4000000000);
    // The record limit equals RecordLockRange in both modes, which leaves one lockable position
    // for each possible record.
    EXPECT_EQ(engine.MaximumNumRecords(), large ? 1000000000 : 200000000);
  }
}

// Walks one engine through two activations to separate what Reset drops (sessions, locales, the
// active flag) from what it keeps (settings, signature, lock file name).
TEST(DataEngine, InitializeResetCyclesCloseEverythingAndKeepTheSettings) {
  TDataEngine engine;
  TEngineSettings settings;
  // Differs from the default of 32768, so a reset that fell back to the defaults would be noticed
  // below.
  settings.MaxDataBufferSize = 4096;
  settings.Signature = "other";
  engine.SetSettings(settings);
  // The signature arrives here through SetSettings instead of SetSignature, and the digest must
  // follow on this path too.
  EXPECT_EQ(engine.SignatureDigest(), MD5DigestString("other"));

  engine.Initialize("my.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName(), "my.lck");
  EXPECT_EQ(engine.Locales().Count(), 1u);
  TDataSession* first = nullptr;
  TDataSession* second = nullptr;
  engine.StartDataSession(first);
  engine.StartDataSession(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // A session keeps a pointer to the engine that started it, so the engine has to outlive its
  // sessions.
  EXPECT_EQ(first->DataEngine(), &engine);
  EXPECT_EQ(engine.SessionCount(), 2u);

  engine.Reset();
  EXPECT_FALSE(engine.Initialized());
  // The sessions were closed by the reset, so first and second now hold old addresses and must not
  // be used until they are assigned again.
  EXPECT_EQ(engine.SessionCount(), 0u);
  EXPECT_EQ(engine.Locales().Count(), 0u);
  // Settings outlive a reset; the lock file name is the last one given.
  EXPECT_EQ(engine.Settings().MaxDataBufferSize, 4096);
  EXPECT_EQ(engine.Signature(), "other");
  EXPECT_EQ(engine.LockFileName(), "my.lck");

  // A second activation, now with large files, and one more Initialize
  // without a reset in between: the locale table is not listed twice.
  settings.LargeFileSupport = true;
  engine.SetSettings(settings);
  engine.Initialize("korval.lck");
  engine.Initialize("korval.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.Locales().Count(), 1u);
  // With the large-file setting left out this would be 0xFFFFFFFF, so the check proves that a
  // second Initialize recomputes the layout.
  EXPECT_EQ(engine.LockLayout().FileLockByte, 0x7FFFFFFFFFFFFFFF);
  // Overwrites the old address in first; a session can be started again after a reset and a new
  // activation.
  engine.StartDataSession(first);
  EXPECT_EQ(engine.SessionCount(), 1u);
  // The destructor resets an engine that still holds a session.
}

// Reset closes the registry too: the in-memory database keeps its files
// across closes, but not across a reset.
TEST(DataEngine, ResetEmptiesTheInMemoryDatabase) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  TBaseFile* file = nullptr;
  const int32_t handle = engine.CreateFile("\\Memory\\t.dat", true, file, false, false);
  // A successful create returns a positive handle. ASSERT stops the test here, since the calls
  // below need both the handle and the file object.
  ASSERT_GT(handle, 0);
  const char text[] = "kamoku";
  // Six bytes are the letters alone; the array holds a seventh, the terminator, which stays out of
  // the file.
  EXPECT_EQ(file->Write(handle, text, 6), 6);
  EXPECT_EQ(engine.CloseFile(file, true, handle), 0);
  EXPECT_TRUE(engine.FileExists("\\Memory\\t.dat", true, false));
  std::vector<AnsiString> names;
  engine.GetFileNames(true, "\\Memory\\*.*", false, true, names);
  // Names come back without their folder, although the search pattern includes it.
  EXPECT_EQ(names, std::vector<AnsiString>{"t.dat"});

  engine.Reset();
  // The file outlived its close above, so its absence here is the work of Reset. The look-up
  // itself still answers on an engine that is no longer initialized.
  EXPECT_FALSE(engine.FileExists("\\Memory\\t.dat", true, false));
  EXPECT_EQ(engine.FileRegistry().FileCount(true), 0u);
}

// The copy routines compress through the engine's own hooks.
bool FailingCompress(void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>&) {
  // A plain standard exception, not the engine's own type, so that the test below can see it being
  // translated.
  throw std::runtime_error("no compression today");
}

// Sends data from s.dat through the compressed c.dat into r.dat and compares the bytes, then
// repeats the first copy with a compression hook that throws.
TEST(DataEngine, CopiesRoundTripAndUseTheEnginesCompressionHook) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  std::vector<uint8_t> data(70000);
  // A repeating pattern of the values 0 to 250 that starts over after 251 bytes, for example 0, 7,
  // 14 and, at index 36, 252 % 251 = 1. It compresses well, while a lost or shifted block would
  // still change the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 % 251);
  TBaseFile* source = nullptr;
  const int32_t sourceHandle = engine.CreateFile("\\Memory\\s.dat", true, source, false, false);
  ASSERT_GT(sourceHandle, 0);
  ASSERT_EQ(source->Write(sourceHandle, data.data(), int32_t(data.size())), int32_t(data.size()));

  ASSERT_EQ(
      engine.CopyToFile(source, sourceHandle, true, "\\Memory\\c.dat", 6, nullptr, nullptr, 5), 0);
  TBaseFile* target = nullptr;
  const int32_t targetHandle = engine.CreateFile("\\Memory\\r.dat", true, target, false, false);
  ASSERT_GT(targetHandle, 0);
  ASSERT_EQ(engine.CopyFromFile(target, targetHandle, true, "\\Memory\\c.dat", nullptr, nullptr, 5),
            0);
  // One byte more than was written: asking for 70001 and getting 70000 shows that the restored
  // file is not too long.
  std::vector<uint8_t> back(data.size() + 1);
  // Reading must start at the beginning, wherever the copy left the file position.
  target->Seek(targetHandle, 0, 0);
  EXPECT_EQ(target->Read(targetHandle, back.data(), int32_t(back.size())), int32_t(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);

  // Replaces the hook of this engine only. The earlier copy succeeded with the same source and
  // arguments, so the failure below can be put down to the hook.
  engine.Hooks().SetCompressCallback(nullptr, FailingCompress);
  try {
    engine.CopyToFile(source, sourceHandle, true, "\\Memory\\d.dat", 6, nullptr, nullptr, 5);
    // FAIL leaves the test function at once, so this line is reached only when the copy returned
    // without throwing.
    FAIL() << "the failing hook was not used";
  } catch (const EKORVALEngineError& e) {
    // The hook's std::runtime_error must reach the caller as an engine error carrying the
    // compression code.
    EXPECT_EQ(e.ErrorCode(), KORVAL_COMPRESS);
  }
  // The failed copy must leave the source open and its handle valid, otherwise this close would
  // not return 0.
  EXPECT_EQ(engine.CloseFile(source, true, sourceHandle), 0);
  EXPECT_EQ(engine.CloseFile(target, true, targetHandle), 0);
}

// Closing works by membership: a session is closed only by the engine that lists it, and other
// pointers are ignored without an error.
TEST(DataEngine, CloseDataSessionFreesListedSessionsOnly) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  TDataSession* a = nullptr;
  TDataSession* b = nullptr;
  engine.StartDataSession(a);
  engine.StartDataSession(b);

  TDataEngine other;
  TDataSession* foreign = nullptr;
  // This engine was never initialized, yet it can start and count a session.
  other.StartDataSession(foreign);
  engine.CloseDataSession(foreign);  // not listed here: ignored
  engine.CloseDataSession(nullptr);
  EXPECT_EQ(engine.SessionCount(), 2u);
  EXPECT_EQ(other.SessionCount(), 1u);

  engine.CloseDataSession(a);
  EXPECT_EQ(engine.SessionCount(), 1u);
  // The variable still holds the old address, so this is a repeated close. The count must stay at
  // 1, with the session in b unaffected.
  engine.CloseDataSession(a);  // already gone: ignored
  EXPECT_EQ(engine.SessionCount(), 1u);
  engine.CloseDataSession(b);
  EXPECT_EQ(engine.SessionCount(), 0u);
}

TEST(DataEngine, LocaleLookUpsOfTheBuiltInTable) {
  TDataEngine engine;
  // Before Initialize the table is empty, yet look-ups answer as for an
  // unlisted locale.
  EXPECT_EQ(engine.GetLocaleCharMap(0), IdentityCharMap());
  EXPECT_TRUE(engine.IsValidLocale(0));

  engine.Initialize("korval.lck");
  // The left-over entry shows that GetLocaleNames replaces the list instead of adding to it.
  std::vector<TLocaleName> names{{"stale", 9}};
  engine.GetLocaleNames(names);
  EXPECT_EQ(names, (std::vector<TLocaleName>{{"ANSI Standard", 0}}));
  EXPECT_EQ(engine.Locales().Item(0).ShortName(), "ANSI");

  const struct {
    const char* constant;
    bool valid;
    int32_t id;
  } constants[] = {
      {"ANSI Standard", true, 0}, {"ansi standard", true, 0},
      {"ANSI STANDARD", true, 0}, {"ANSI", false, 0},  // the short name is no constant
      {"Japanese", false, 0},     {"", false, 0},
  };
  for (const auto& c : constants) {
    // Constants match without regard to case but only as the full name. The validity check is
    // needed beside the conversion, because an unknown name also converts to 0, the ID of the
    // built-in locale: "Japanese" gives false and 0, "ANSI Standard" gives true and 0.
    EXPECT_EQ(engine.IsValidLocaleConstant(c.constant), c.valid) << c.constant;
    EXPECT_EQ(engine.ConvertLocaleConstantToID(c.constant), c.id) << c.constant;
  }

  const struct {
    int32_t id;
    bool valid;
    const char* constant;
  } ids[] = {
      {0, true, "ANSI Standard"},
      {0x0411, false, ""},   // Japanese: no collation of ours
      {0x10407, false, ""},  // German phone book
      {-1, false, ""},
  };
  for (const auto& i : ids) {
    EXPECT_EQ(engine.IsValidLocale(i.id), i.valid) << i.id;
    // In this direction the result does tell the cases apart: an unlisted ID gives an empty text.
    EXPECT_EQ(engine.ConvertIDToLocaleConstant(i.id), i.constant) << i.id;
    // Unlisted IDs get the built-in locale's map: the identity.
    EXPECT_EQ(engine.GetLocaleCharMap(i.id), IdentityCharMap()) << i.id;
  }
  // The listed locale 0 has no collation object either, so a null result does not mean that the
  // locale is unlisted.
  EXPECT_EQ(engine.Locales().FindCollation(0), nullptr);
  EXPECT_EQ(engine.Locales().FindCollation(0x0411), nullptr);
}

TEST(DataEngine, DefaultLocaleSettingsOfTheBuiltInLocale) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  TLocaleSettings s;
  // A value that must be overwritten, which proves that the call fills the field even when the new
  // text is empty.
  s.CurrencyString = "stale";
  engine.GetDefaultLocaleSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortMonthNames.front(), "Jan");
  EXPECT_EQ(s.ShortMonthNames.back(), "Dec");
  // Month names count from zero, so index 8 is the ninth month.
  EXPECT_EQ(s.LongMonthNames[8], "September");
  EXPECT_EQ(s.ShortDayNames.front(), "Sun");
  EXPECT_EQ(s.LongDayNames.back(), "Saturday");

  // A locale the table does not list is refused, the settings untouched.
  try {
    // The record still holds the built-in values from the call above, which is what the comparison
    // after the catch relies on.
    engine.GetDefaultLocaleSettings(0x0411, s);
    FAIL() << "no error for an unlisted locale";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KORVAL_CANNOTLOADLDDRV);
  }
  EXPECT_EQ(s, BuiltInLocaleSettings());
}

// Table upgrade switches the process's formats to a table's locale and back.
TEST(DataEngine, LocaleSettingsSwitchTheProcessFormatsAndBack) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  // A copy, not a reference: the settings are changed in place below, and a reference would
  // compare them with themselves.
  const rtl::TFormatSettings original = rtl::FormatSettings();
  // The formats belong to the whole process, so the lock is held from the saving to the restoring.
  // Only EXPECT is used in between, as a failed ASSERT would return with the formats switched and
  // the lock held.
  engine.LockLocaleSettings();
  TLocaleSettings saved;
  engine.GetLocaleSettings(saved);
  EXPECT_EQ(saved.ShortDateFormat, original.ShortDateFormat);
  EXPECT_EQ(saved.DateSeparator, original.DateSeparator);
  EXPECT_EQ(saved.LongMonthNames, original.LongMonthNames);

  TLocaleSettings builtIn;
  engine.GetDefaultLocaleSettings(0, builtIn);
  engine.SetLocaleSettings(builtIn);
  EXPECT_EQ(rtl::FormatSettings().DateSeparator, '-');
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(rtl::FormatSettings().CurrencyDecimals, 2);
  EXPECT_EQ(rtl::FormatSettings().ShortDayNames[1], "Mon");
  // Fields the record does not carry are untouched.
  EXPECT_EQ(rtl::FormatSettings().ListSeparator, original.ListSeparator);
  EXPECT_EQ(rtl::FormatSettings().TwoDigitYearCenturyWindow, original.TwoDigitYearCenturyWindow);
  TLocaleSettings now;
  engine.GetLocaleSettings(now);
  // What was set must read back as the same record, field for field, so that a saved record can be
  // used to restore the formats.
  EXPECT_EQ(now, builtIn);

  // Restoring comes before unlocking, so that the next holder of the lock does not find the
  // switched formats.
  engine.SetLocaleSettings(saved);
  engine.UnlockLocaleSettings();
  EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, original.ShortDateFormat);
  EXPECT_EQ(rtl::FormatSettings().CurrencyString, original.CurrencyString);
  EXPECT_EQ(rtl::FormatSettings().NegCurrFormat, original.NegCurrFormat);
}

TEST(DataEngine, RandomStaysInItsRange) {
  TDataEngine engine;
  engine.Initialize("korval.lck");
  // An empty, a negative and a one-value range all give 0, so callers need not test the bound
  // first.
  EXPECT_EQ(engine.Random(0), 0);
  EXPECT_EQ(engine.Random(-5), 0);
  EXPECT_EQ(engine.Random(1), 0);
  std::vector<int> hits(8, 0);
  for (int i = 0; i < 4000; ++i) {
    const int32_t r = engine.Random(8);
    // These checks must stop the test, because the value is used as an index into hits right
    // after.
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 8);
    ++hits[size_t(r)];
  }
  // With 4000 draws over 8 values each is expected about 500 times, so an empty slot means a value
  // that is not reachable rather than bad luck.
  for (int h : hits) EXPECT_GT(h, 0);
}

}  // namespace
}  // namespace korval
