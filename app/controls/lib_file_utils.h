#pragma once
// Folder creation, file and folder copies, and downloads. Paths are native
// ("/" separated) UTF-8.

#include <string>

namespace app {

// Creates, for every "/" of `path` from the left, the folder named by the
// path up to that "/". The last component is created only when the path
// ends with "/". True when at least one folder was created.
bool ForceDirs(const std::string& path);

// Copies srcFolder/fileName to dstFolder/fileName, creating the missing
// levels of dstFolder and replacing an existing file. Failures are ignored.
void CopyFileBetweenFolders(std::string srcFolder, std::string dstFolder,
                            const std::string& fileName);

// Copies `source` (a folder with everything in it, or a file) into the folder
// `dest`, creating `dest`'s missing levels: /a/data copied to /b/ gives
// /b/data/... Existing files are replaced. True when everything was copied.
bool CopyFolderTree(const std::string& source, std::string dest);

// Downloads `url` (http or https) to `fileName`; the file is written only
// when the server answered with success. Never throws. Needs a running
// QCoreApplication (the transfer runs a local event loop).
bool DownloadUrlToFile(const std::string& url, const std::string& fileName);

}  // namespace app
