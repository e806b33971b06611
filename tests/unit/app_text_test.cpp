// Text the program prints or draws: the help summary, the status line and the glyphs
// the overlay draws for a text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/Help.h"
#include "app/StatusText.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

}  // namespace

TEST(Help, ExactBytes) {
    const std::string expected =
        "\n Flowmote commands\n\n"
        "  ---------------------------------------------\n"
        "     q/[ESC]    - Quit the application\n"
        "  ---------------------------------------------\n"
        "        p       - Play/pause \n"
        "       R/r      - Increase/decrease particle radius \n"
        "       V/v      - Increase/decrease particle velocity \n"
        "       O/o      - Increase/decrease particle opacity \n"
        "        n       - Change particle count \n"
        "        b       - Enable/disable the Z-buffer \n"
        "        f       - Change vector field (.gslib file) \n"
        "        s       - Sort particles \n"
        "        t       - Toggle colored particles highlighting \n"
        "        i       - Reset colored trackers \n"
        "  ---------------------------------------------\n"
        " [MOUSE LEFT]   - Rotate the view point \n"
        " [MOUSE RIGHT]  - Zoom \n"
        " [MOUSE MIDDLE] - Move the view point \n"
        "  ---------------------------------------------\n"
        "        X axis  - Red axis \n"
        "        Y axis  - Green axis \n"
        "        Z axis  - Blue axis \n"
        "  ---------------------------------------------\n\n";
    EXPECT_EQ(helpText(), expected);
    // Piped output is the summary itself; a terminal is cleared first.
    EXPECT_EQ(helpOutput(false), expected);
    EXPECT_EQ(helpOutput(true), "\033[H\033[2J" + expected);
}

TEST(Help, RulesAndColumns) {
    const std::string rule = "  " + std::string(45, '-');
    int rules = 0;
    int entries = 0;
    for (const std::string& line : lines(helpText())) {
        if (line.find("--") != std::string::npos) {
            EXPECT_EQ(line, rule);
            ++rules;
        } else if (line.find(" - ") != std::string::npos) {
            ++entries;
            ASSERT_GE(line.size(), 19u) << line;
            EXPECT_EQ(line[16], '-') << line;       // the 17th character
            EXPECT_EQ(line[17], ' ') << line;
            EXPECT_NE(line[18], ' ') << line;       // the description starts at the 19th
            const bool quitLine = line.find("Quit") != std::string::npos;
            EXPECT_EQ(line.back() == ' ', !quitLine) << line;
        }
    }
    EXPECT_EQ(rules, 5);
    EXPECT_EQ(entries, 17);
}

TEST(StatusText, ComposesCountFieldAndRate) {
    struct Case {
        int32_t count;
        const char* field;
        float fps;
        const char* expected;
    };
    const Case cases[] = {
        {100000, "vortex_spiral", 9.5f, "CPU mode - 100000 particles - vortex_spiral.gslib (9.50 fps)"},
        {500, "u_speed", 0.0f, "CPU mode - 500 particles - u_speed.gslib (0.00 fps)"},
        {1000000, "producer", 7.5f, "CPU mode - 1000000 particles - producer.gslib (7.50 fps)"},
        // The float's own value is rounded: 0.075f is a little above 0.075, 0.055f below 0.055.
        {5000, "channel", 0.075f, "CPU mode - 5000 particles - channel.gslib (0.08 fps)"},
        {5000, "channel", 0.055f, "CPU mode - 5000 particles - channel.gslib (0.05 fps)"},
        {50000, "", 1234.567f, "CPU mode - 50000 particles - .gslib (1234.57 fps)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(c.count, c.field, c.fps), c.expected);
    }
    // A field file given to the program is shown by its own name, whatever it ends with.
    EXPECT_EQ(statusText(100000, "ocean.gslib", 9.5f, ""),
              "CPU mode - 100000 particles - ocean.gslib (9.50 fps)");
    EXPECT_EQ(statusText(500, "run 7.txt", 0.0f, ""),
              "CPU mode - 500 particles - run 7.txt (0.00 fps)");
}

TEST(OverlayGlyphs, CutsLongTextAndSkipsCodesWithoutGlyphs) {
    EXPECT_EQ(overlayGlyphs("CPU mode - 500"), "CPU mode - 500");
    EXPECT_EQ(overlayGlyphs(""), "");
    EXPECT_EQ(overlayGlyphs("caf\xc3\xa9 \x7f!"), "caf \x7f!");
    const std::string exact(259, 'x');
    EXPECT_EQ(overlayGlyphs(exact), exact);
    EXPECT_EQ(overlayGlyphs(exact + "yz"), exact);
    // The cut is made on the text as given, before codes without glyphs are left out.
    EXPECT_EQ(overlayGlyphs("\xff" + exact), std::string(258, 'x'));
}

// What the toolkit leaves of the command line: field files, or the first stray option.
TEST(CommandLine, FieldFilesUsageAndStrayOptions) {
    struct Case {
        std::vector<const char*> arguments;  // after the program's name
        bool usage;
        bool files;
        std::vector<std::string> expected;  // the files, or the stray option alone
    } cases[] = {
        {{}, false, true, {}},
        {{"ocean.gslib", "../wind.gslib"}, false, true, {"ocean.gslib", "../wind.gslib"}},
        {{"--help"}, true, false, {"--help"}},
        {{"a.gslib", "-h"}, true, false, {"-h"}},
        {{"--frames", "3"}, false, false, {"--frames"}},
        {{"-"}, false, true, {"-"}},  // a lone dash is a name like any other
        {{"--", "-h", "--odd.gslib"}, false, true, {"-h", "--odd.gslib"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("flowmote")};
        for (const char* argument : c.arguments) {
            argv.push_back(const_cast<char*>(argument));
        }
        const int argc = static_cast<int>(argv.size());
        SCOPED_TRACE(argc > 1 ? argv[1] : "no arguments");
        EXPECT_EQ(asksForUsage(argc, argv.data()), c.usage);
        std::vector<std::string> files;
        std::string unknown;
        EXPECT_EQ(fieldArguments(argc, argv.data(), files, unknown), c.files);
        if (c.files) {
            EXPECT_EQ(files, c.expected);
        } else {
            EXPECT_EQ(std::vector<std::string>{unknown}, c.expected);
        }
    }
    EXPECT_EQ(usageText().rfind("usage: flowmote [FIELD ...]\n", 0), 0u);
}
