/*
 * Creates folder levels, copies files and trees, and downloads a URL through Qt. Both copy
 * functions close the destination with "/" before calling ForceDirs, which creates only levels
 * that a "/" ends. File system failures land in an error_code and become a return value or are
 * dropped. The download blocks its caller until the transfer ends.
 */
#include "app/controls/lib_file_utils.h"

#include <filesystem>
#include <system_error>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace app {

namespace fs = std::filesystem;

namespace {

void EnsureTrailingSlash(std::string& folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
}

// Transfers that stall longer than this are given up (milliseconds).
constexpr int TRANSFER_TIMEOUT = 60000;

}  // namespace

bool ForceDirs(const std::string& path) {
  bool created = false;
  for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    std::error_code error;
    // A folder that exists gives false without an error, and a level that fails does not stop the
    // loop, so a false result covers both cases.
    if (fs::create_directory(fs::path(path.substr(0, at + 1)), error)) created = true;
  }
  return created;
}

void CopyFileBetweenFolders(std::string srcFolder, std::string dstFolder,
                            const std::string& fileName) {
  EnsureTrailingSlash(srcFolder);
  EnsureTrailingSlash(dstFolder);
  ForceDirs(dstFolder);
  std::error_code error;
  fs::copy_file(fs::path(srcFolder + fileName), fs::path(dstFolder + fileName),
                fs::copy_options::overwrite_existing, error);
}

bool CopyFolderTree(const std::string& source, std::string dest) {
  EnsureTrailingSlash(dest);
  ForceDirs(dest);
  fs::path from(source);
  if (!from.has_filename()) from = from.parent_path();  // "/a/data/" names data too
  std::error_code error;
  // A source of "/" has no last name to create under dest, so it is refused like a missing one.
  if (!fs::exists(from, error) || from.filename().empty()) return false;
  const fs::path to = fs::path(dest) / from.filename();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  return !error;
}

bool DownloadUrlToFile(const std::string& url, const std::string& fileName) {
  try {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty()) return false;
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setTransferTimeout(TRANSFER_TIMEOUT);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished does not signal again, so entering the loop then would
    // never return.
    if (!reply->isFinished()) loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!ok) return false;
    // QSaveFile writes to a temporary file that commit renames, so a failed write leaves an
    // existing file as it was.
    QSaveFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(body) != body.size()) {
      file.cancelWriting();
      return false;
    }
    return file.commit();
  } catch (...) {
    return false;
  }
}

}  // namespace app
