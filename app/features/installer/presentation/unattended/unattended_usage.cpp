/*
 * Builds the help texts for the two runs without a window and answers command lines that ask for
 * help or are refused. Fixed paragraphs are joined with an option table laid out at run time, so
 * the columns line up whatever the option names are. Printing goes through a temporary report
 * without a log, so this output reaches only the standard streams. The two answering functions
 * also return the exit code, which leaves the caller nothing to do but end with it.
 */
#include "features/installer/presentation/unattended/unattended_usage.h"

#include <initializer_list>
#include <string_view>

#include "features/installer/domain/install_outcome.h"
#include "features/installer/presentation/unattended/unattended_report.h"

namespace kavro {

namespace {

// The unattended removal's command line, which both usage texts show.
constexpr std::string_view quietRemoval = "kavro_tunnel.exe /uninstall /quiet [--remove-logs] [--log <path>]";

// One row of a usage text's table of options.
struct Option {
    // Must be no longer than the `namesWidth` given to optionTable. The views own nothing; here
    // they point at string literals, which outlive every table.
    std::string_view names;
    // What the option does; a line break goes on under this column.
    std::string_view meaning;
};

constexpr Option helpOption{"/?, --help", "show this text"};

// The table: each row is two spaces, the names padded to `namesWidth`, the
// meaning.
std::string optionTable(std::initializer_list<Option> options, std::size_t namesWidth) {
    // Two for the row's indent plus the column width: with 24, a continued line starts with 26
    // spaces, right below the first letter of the meaning.
    const std::string continuation = "\r\n" + std::string(2 + namesWidth, ' ');
    std::string table;
    for (const Option& option : options) {
        table += "  ";
        table += option.names;
        // The subtraction is unsigned: a name longer than the column would wrap to a huge count
        // and make append throw. With width 24, "/quiet, --quiet" (15 characters) gets 9 spaces,
        // and the longest name, "--auth-key-file <path>" (22), still gets 2.
        table.append(namesWidth - option.names.size(), ' ');
        for (char c : option.meaning) {
            // Meanings use a bare LF as a break mark; it becomes CR LF here because the report
            // writes the text's bytes to a file or pipe unchanged.
            if (c == '\n') {
                table += continuation;
            } else {
                table += c;
            }
        }
        // The last row ends this way too, so text that follows the table and starts with CR LF
        // leaves one blank line.
        table += "\r\n";
    }
    return table;
}

std::string installationUsage() {
    std::string text =
        "Usage: kavro_tunnel.exe /quiet --pbx-domain <domain> --auth-key-file <path|-> [--log <path>]\r\n"
        "                        [--delete-key-file] [--allow-downgrade]\r\n"
        "       " +
        std::string(quietRemoval) +
        "\r\n"
        "       kavro_tunnel.exe [--allow-downgrade]          the installation wizard\r\n"
        "       kavro_tunnel.exe /uninstall [--remove-logs]   the removal, in the wizard's window\r\n"
        "\r\n"
        "With /quiet, installs (or with /uninstall removes) Kavro Proxy without a window.\r\n"
        "Needs administrator rights; never asks for anything.\r\n";
    text += optionTable(
        {
            {"/quiet, --quiet", "run without a window"},
            {"--pbx-domain <domain>", "the PBX domain, for example acme.pbx.kavro.example"},
            {"--auth-key-file <path>", "the file whose first line is the auth key; - reads it from standard input"},
            {"--delete-key-file", "delete the auth key file once it has been read"},
            {"--allow-downgrade", "install even over a newer version"},
            {"--remove-logs", "with /uninstall: remove the logs as well"},
            {"--log <path>",
             "append the output to this file (UTF-8) instead of a new file in\n%ProgramData%\\Kavro\\Setup\\logs"},
            helpOption,
        },
        24);
    // These codes are typed by hand, not taken from fleet_exit, so a change there has to be
    // repeated here and in removalUsage. The percent signs are plain text, since the report never
    // treats a line as a format string.
    text += "\r\n"
            "This is a Windows program without a console of its own: from cmd, run it with\r\n"
            "start \"\" /wait kavro_tunnel.exe /quiet ... and read %errorlevel% afterwards.\r\n"
            "\r\n"
            "Exit codes:\r\n"
            "  0     success\r\n"
            "  3010  success; restart the computer to finish\r\n"
            "  87    invalid command line or values\r\n"
            "  740   administrator rights are required\r\n"
            "  1602  cancelled: administrator approval was declined\r\n"
            "  1603  the installation or removal failed\r\n"
            "  1618  another installation or removal is running; try again later\r\n"
            "  1638  a newer version is installed; --allow-downgrade installs over it\r\n";
    return text;
}

std::string removalUsage() {
    std::string text = "Usage: " + std::string(quietRemoval) +
                       "\r\n"
                       "\r\n"
                       "Removes Kavro Proxy without a window: the KavroProxy service, C:\\KavroProxy and the "
                       "Apps & features entry. Needs administrator rights.\r\n";
    // A width of 23 must be raised if a longer option name is added; the longest now has 15
    // characters.
    text += optionTable(
        {
            {"/uninstall", "remove Kavro Proxy"},
            {"/quiet, --quiet", "without a window"},
            {"--remove-logs", "also remove C:\\KavroProxy\\logs, which is kept otherwise"},
            {"--log <path>", "also append every line of output to this file (UTF-8)"},
            helpOption,
        },
        23);
    text += "\r\n"
            "Exit codes: 0 removed, or nothing to remove; 3010 removed, restart Windows to finish; "
            "1603 the removal failed; 1618 another installation or removal is running; "
            "740 administrator rights required; 87 invalid command line.\r\n";
    return text;
}

}  // namespace

std::string unattendedUsage(UnattendedRun run) {
    return run == UnattendedRun::installation ? installationUsage() : removalUsage();
}

std::string usageHint(UnattendedRun run) {
    return run == UnattendedRun::installation ? "Run kavro_tunnel.exe /? for the usage."
                                              : "Run kavro_tunnel.exe /uninstall /? for the usage.";
}

int printUsage(UnattendedRun run) {
    // Both usage texts must go on ending in CR LF: exactly two characters are cut, whatever they
    // are.
    std::string usage = unattendedUsage(run);
    // The text ends with a line break, which the report adds again.
    usage.resize(usage.size() - 2);
    UnattendedReport(nullptr).out(usage);
    return fleet_exit::success;
}

int refuseCommandLine(UnattendedRun run, const std::string& reason) {
    UnattendedReport report(nullptr);
    // Two calls make two lines, so `reason` should come without a line break at its end.
    report.error(reason);
    report.error(usageHint(run));
    return fleet_exit::invalidArguments;
}

}  // namespace kavro
