#pragma once
// Running a tool of the system (unzip, pdffonts, pdftotext, pdftoppm) from
// a test and reading what it prints.

#include <string>

namespace fw::testing {

// The standard output of `command` run by the shell; empty when it could not
// be started.
std::string CommandOutput(const std::string& command);

// A file name in the temporary folder, unique to this process.
std::string TempFileName(const std::string& stem, const std::string& extension);

}  // namespace fw::testing
