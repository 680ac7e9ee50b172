#pragma once

#include <string>

#include "ui/io/checked_file.h"

namespace kavro {

// What a run without a window reports: one line at a time on standard
// output or standard error and, when there is one, in its log file. A
// console gets the text as UTF-16, so that characters outside its code page
// ("…", "—") show; a file or a pipe gets the UTF-8 bytes as they are, each
// line ended by exactly one CR LF.
class UnattendedReport {
public:
    // `log`, when given, is appended to through that handle and must
    // outlive the report.
    explicit UnattendedReport(ui::CheckedHandle* log) : _log(log) {}
    UnattendedReport(const UnattendedReport&) = delete;
    UnattendedReport& operator=(const UnattendedReport&) = delete;

    // The log from the next line on (null: none).
    void setLog(ui::CheckedHandle* log) { _log = log; }

    void out(const std::string& line);
    void error(const std::string& line);

private:
    void _write(bool toError, const std::string& line);

    ui::CheckedHandle* _log;
};

}  // namespace kavro
