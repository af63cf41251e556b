/*
 * Checks the code-to-name lookup from two sides: chosen codes against literal names, then the
 * whole list for duplicates and for the form of each name.
 */
#include "engine/storage/session/request_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korval {
namespace {

TEST(RequestNames, NamesOfTheCodes) {
  const struct {
    uint16_t Code;
    const char* Name;
  } cases[] = {
      {0, "REQUEST_CONNECTPARAMS"},      {1, "REQUEST_PING"},
      {41, "REQUEST_DELALLMEMTABLES"},   {133, "REQUEST_RESTORE"},
      {451, "REQUEST_TABLESIZE"},        {640, "REQUEST_OPENBLOB"},
      {780, "REQUEST_CALLBACKRESPONSE"}, {810, "REQUEST_EXECUTESTMT"},
      {901, "REQUEST_GETPROCNAMES"},     {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
      {1251, "REQUEST_PROCEDURE"},       {1360, "REQUEST_DELETERECORDBLOCK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(TranslateRequestConstant(c.Code), c.Name);
  }
  // The constants are the codes the names belong to.
  EXPECT_EQ(TranslateRequestConstant(REQUEST_SESSIONPARAMS), "REQUEST_SESSIONPARAMS");
  // Literal numbers pin the constants themselves, which a comparison by name alone would not do.
  EXPECT_EQ(REQUEST_SAVERESULT, 830);
  EXPECT_EQ(REQUEST_ADDEXPRFILTER, 720);
  // Codes between requests, and past the last, name nothing.
  for (uint16_t code : {2, 11, 460, 840, 1260, 1361, 65535}) {
    EXPECT_EQ(TranslateRequestConstant(code), "") << code;
  }
}

TEST(RequestNames, OneNamePerCodeAndOneCodePerName) {
  const auto codes = AllRequestCodes();
  // The loop sees only listed codes, so the count is what notices one dropped from the list.
  EXPECT_EQ(codes.size(), 153u);
  std::set<uint16_t> seenCodes;
  std::set<std::string_view> seenNames;
  for (uint16_t code : codes) {
    // The set stores views, so the texts must stay valid until the loop ends.
    const std::string_view name = TranslateRequestConstant(code);
    EXPECT_TRUE(seenCodes.insert(code).second) << code;
    EXPECT_TRUE(seenNames.insert(name).second) << name;
    EXPECT_EQ(name.substr(0, 8), "REQUEST_") << code;
    // The prefix is 8 characters long; a bare "REQUEST_" fails here.
    EXPECT_GT(name.size(), 8u) << code;
  }
}

}  // namespace
}  // namespace korval
