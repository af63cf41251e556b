// A slip written while another process reads the journal: the reader sees
// all of the slip's lines or none of them. The reader is this test program
// started again with JOURNAL_READER_FOLDER set.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/journal/journal_query.h"
#include "app/journal/slip_writer.h"
#include "app/journal/testing/journal_fixture.h"

extern char** environ;

namespace app::journal {
namespace {

constexpr const char* READER_ENV = "JOURNAL_READER_FOLDER";
constexpr int32_t LINES = 6;

// The reader: counts the lines of slip 1 until it has seen all of them
// (or ten seconds pass) and exits with 0 when every count was 0 or all.
TEST(JournalReaderChild, CountsTheSlipsLines) {
  const char* folder = std::getenv(READER_ENV);
  if (folder == nullptr) GTEST_SKIP() << "started by SlipProcessTest only";
  const std::string root = folder;
  app::testing::TRecordingSink sink;
  std::set<int32_t> seen;
  int errors = 0;
  {
    TDM dm(root + "prog/", root + "tmp-reader/", sink);
    dm.State().DataPathName = root + "data/";
    dm.State().WorkPathName = root + "prog/WKData/";
    dm.DataPath();
    std::ofstream(root + "reader-ready").put('1');
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && seen.count(LINES) == 0) {
      try {
        auto query = NewQuery(dm, dm.Data(), "Select Count(*) From denpyou1 Where SNo = 1");
        query->Open();
        seen.insert(query->Fields(0)->AsInteger());
        query->Close();
      } catch (const std::exception&) {
        ++errors;  // the writer holds the table: read again
      }
    }
  }
  std::ofstream out(root + "reader-seen");
  for (int32_t count : seen) out << count << " ";
  out << "errors " << errors;
  EXPECT_TRUE(seen.count(LINES) == 1);
  for (int32_t count : seen) EXPECT_TRUE(count == 0 || count == LINES) << count;
}

class SlipProcessTest : public testing::TJournalFixture {};

TEST_F(SlipProcessTest, AnotherProcessSeesAllLinesOrNone) {
  FBuffer->Open();
  FBuffer->DataGet();
  std::vector<testing::TTyped> typed;
  for (int line = 1; line <= LINES; ++line) {
    typed.push_back({.Line = line, .L = "52100", .Lk = "100", .R = "11100", .Rk = "100"});
  }
  Type(typed);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string env = std::string(READER_ENV) + "=" + FRoot;
  std::vector<std::string> args = {self, "--gtest_filter=JournalReaderChild.*"};
  std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
  std::vector<char*> envp = {const_cast<char*>(env.c_str())};
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  for (int i = 0; i < 1000 && !std::filesystem::exists(FRoot + "reader-ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TSlipWriter writer(*FBuffer);
  // Slow inserts give the reader time to look inside the transaction.
  writer.OnBeforeInsert = [](int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  };
  EXPECT_TRUE(writer.DataPut()) << (FSink.Shown.empty() ? "" : FSink.Shown.back());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::ifstream seen(FRoot + "reader-seen");
  const std::string counts{std::istreambuf_iterator<char>(seen), {}};
  RecordProperty("reader", counts);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader saw: " << counts;
  EXPECT_EQ(Journal().size(), size_t(LINES));
}

}  // namespace
}  // namespace app::journal
