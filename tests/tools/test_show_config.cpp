// show_config's command line: --help on standard output, wrong usage and a working directory
// without the configuration file refused on the error stream.
#include "ToolRun.h"

namespace {

using ShowConfig = ToolTest;

TEST_F(ShowConfig, HelpGoesToStandardOutputAndWrongUsageToTheErrorStream)
{
    struct Case {
        std::string args;
        int status;
        bool onOutput;
        std::string shown;
    };
    const Case cases[] = {
        {"--help", 0, true, "usage: show_config\n"},
        {"--verbose", 2, false, "usage: show_config\n"},
        {"tovan_mwrt.conf", 2, false, "usage: show_config\n"},
        {"", 2, false, "cannot open input file 'tovan_mwrt.conf'\n"},
    };
    for (const Case& c : cases) {
        // The scratch folder holds no configuration file.
        ToolRun r = run("cd '" + dir + "' && " + SHOW_CONFIG + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_EQ((c.onOutput ? r.out : r.err).rfind(c.shown, 0), 0u) << c.args << ": " << r.out << r.err;
        EXPECT_EQ(c.onOutput ? r.err : r.out, "") << c.args;
    }
}

}  // namespace
