#include <gtest/gtest.h>

#include <string>

#include "features/installer/presentation/unattended/unattended_usage.h"

namespace {

using kavro::UnattendedRun;

// The two usage texts share their pieces (the removal's command line, the
// help row, the table's layout); each keeps its own first line, its own
// column for the options and its own hint.
TEST(UnattendedUsage, EachRunKeepsItsOwnCommandLineColumnsAndHint) {
    struct Case {
        UnattendedRun run;
        const char* firstLine;
        const char* helpRow;
        const char* hint;
    } cases[] = {
        {UnattendedRun::installation,
         "Usage: kavro_tunnel.exe /quiet --pbx-domain <domain> --auth-key-file <path|-> [--log <path>]\r\n",
         "\r\n  /?, --help              show this text\r\n", "Run kavro_tunnel.exe /? for the usage."},
        {UnattendedRun::removal, "Usage: kavro_tunnel.exe /uninstall /quiet [--remove-logs] [--log <path>]\r\n",
         "\r\n  /?, --help             show this text\r\n", "Run kavro_tunnel.exe /uninstall /? for the usage."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const std::string usage = kavro::unattendedUsage(c.run);
        EXPECT_TRUE(usage.starts_with(c.firstLine)) << usage;
        EXPECT_NE(usage.find(c.helpRow), std::string::npos) << usage;
        // Every line, the last one too, ends with CR LF; the printer takes
        // the last one off, since the report adds its own.
        EXPECT_TRUE(usage.ends_with("\r\n")) << usage;
        for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1))
            EXPECT_EQ(usage[at - 1], '\r') << "a line ends without CR LF at " << at;
        EXPECT_EQ(kavro::usageHint(c.run), c.hint);
    }
    // The installation's usage names the removal's command line as well.
    EXPECT_NE(kavro::unattendedUsage(UnattendedRun::installation)
                  .find("\r\n       kavro_tunnel.exe /uninstall /quiet [--remove-logs] [--log <path>]\r\n"),
              std::string::npos);
}

}  // namespace
