/*
 * Checks the folder, copy and download functions against real files and a local HTTP server. The
 * fixture gives each test its own folder under the system's temporary one and removes it
 * afterwards. The server lives in the test's own thread, so it answers only while an event loop
 * runs; the loop inside DownloadUrlToFile drives both ends of the transfer. A server must
 * therefore outlive the download that uses it.
 */
#include "app/controls/lib_file_utils.h"
#include "platform/ui/testing/qt_test_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTcpServer>
#include <QTcpSocket>

namespace app {
namespace {

namespace fs = std::filesystem;

class LibFileUtils : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("lib_file_utils_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that was cut short may have left a folder of the same name, and its files
    // could make a check pass or fail wrongly.
    fs::remove_all(root_);
    fs::create_directories(root_);
    base_ = root_.string() + "/";
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. The parent folder must exist already.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
  std::string base_;
};

TEST_F(LibFileUtils, ForceDirsCreatesTheLastComponentOnlyWithATrailingSlash) {
  EXPECT_TRUE(ForceDirs(base_ + "a/b"));
  EXPECT_TRUE(fs::is_directory(base_ + "a"));
  EXPECT_FALSE(fs::exists(base_ + "a/b"));
  // Level a exists by now, so b and c are the new ones; one created level is enough for true.
  EXPECT_TRUE(ForceDirs(base_ + "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(base_ + "a/b/c"));
  EXPECT_FALSE(ForceDirs(base_ + "a/b/c/"));  // all there: nothing created, no error
}

TEST_F(LibFileUtils, CopyFileBetweenFoldersCreatesLevelsAndOverwrites) {
  ForceDirs(base_ + "src/");
  Write(base_ + "src/会計.txt", "new");
  ForceDirs(base_ + "dst/");
  Write(base_ + "dst/会計.txt", "old");
  CopyFileBetweenFolders(base_ + "src", base_ + "dst", "会計.txt");
  EXPECT_EQ(Read(base_ + "dst/会計.txt"), "new");
  CopyFileBetweenFolders(base_ + "src/", base_ + "x/y", "会計.txt");
  EXPECT_EQ(Read(base_ + "x/y/会計.txt"), "new");
  // With no result to check, this passes as long as no exception gets out.
  CopyFileBetweenFolders(base_ + "src/", base_ + "x/y", "missing.txt");  // ignored
}

TEST_F(LibFileUtils, CopyFolderTreeMakesTheSourceASubfolderOfTheDestination) {
  ForceDirs(base_ + "data/sub/");
  Write(base_ + "data/a.dat", "A");
  Write(base_ + "data/sub/b.dat", "B");
  EXPECT_TRUE(CopyFolderTree(base_ + "data", base_ + "backup/2024"));
  EXPECT_EQ(Read(base_ + "backup/2024/data/a.dat"), "A");
  EXPECT_EQ(Read(base_ + "backup/2024/data/sub/b.dat"), "B");
  Write(base_ + "data/a.dat", "A2");
  // The trailing slashes must not change the target: the copy lands in backup/2024/data again, not
  // directly in backup/2024, and replaces a.dat there.
  EXPECT_TRUE(CopyFolderTree(base_ + "data/", base_ + "backup/2024/"));
  EXPECT_EQ(Read(base_ + "backup/2024/data/a.dat"), "A2");
  EXPECT_FALSE(CopyFolderTree(base_ + "nothing", base_ + "backup"));
}

// Answers every connection with one fixed HTTP response.
class TOneAnswerServer {
public:
  explicit TOneAnswerServer(QByteArray response) : response_(std::move(response)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in several pieces, so they are collected until the blank line
          // that ends the HTTP headers; answering earlier could close the connection on a
          // half-sent request.
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n")) return;
          socket->write(response_);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Without a port argument the system picks a free one, which Url reads back, so servers in
    // parallel runs do not collide.
    server_.listen(QHostAddress::LocalHost);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }

private:
  QTcpServer server_;
  QByteArray response_;
  QByteArray request_;
};

TEST_F(LibFileUtils, DownloadWritesTheBodyOnSuccessOnly) {
  const QByteArray body = "科目,コード\r\n";
  // Content-Length counts bytes, not characters: in UTF-8 the five Japanese characters take 15,
  // the comma 1 and the line end 2, giving 18.
  TOneAnswerServer ok("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_TRUE(DownloadUrlToFile(ok.Url("/kamoku.csv"), base_ + "kamoku.csv"));
  EXPECT_EQ(Read(base_ + "kamoku.csv"), body.toStdString());

  TOneAnswerServer missing(
      "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\nno!");
  EXPECT_FALSE(DownloadUrlToFile(missing.Url("/none.csv"), base_ + "none.csv"));
  EXPECT_FALSE(fs::exists(base_ + "none.csv"));
}

TEST_F(LibFileUtils, DownloadFromARefusingAddressOrABadUrlFails) {
  quint16 port = 0;
  {
    QTcpServer probe;  // a port that was free a moment ago and is closed now
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }
  EXPECT_FALSE(
      DownloadUrlToFile("http://127.0.0.1:" + std::to_string(port) + "/x", base_ + "x.csv"));
  EXPECT_FALSE(fs::exists(base_ + "x.csv"));
  // Neither text has a scheme, so both calls return before a request is made.
  EXPECT_FALSE(DownloadUrlToFile("not a url", base_ + "y.csv"));
  EXPECT_FALSE(DownloadUrlToFile("", base_ + "y.csv"));
}

}  // namespace
}  // namespace app
