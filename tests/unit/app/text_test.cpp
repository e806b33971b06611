// Text the program prints or draws: the help summary, the status line and the glyphs
// the overlay draws for a text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/Help.h"
#include "app/StartOptions.h"
#include "app/StatusText.h"
#include "common/CommandLine.h"
#include "common/PrintableText.h"
#include "common/Problem.h"

namespace {

// Splits a text at its newlines, which std::getline drops. Blank lines inside come back as empty
// strings, and a newline at the very end adds no further entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The cause of a refusal, empty when the value is taken.
std::string causeOf(const std::optional<Problem>& problem) {
    // The cause comes back by value, so a caller may pass the temporary result of a parser
    // directly. A problem with an empty cause would look the same as no problem, which is why
    // tests of refused values also assert that the problem is there.
    return problem ? problem->cause : "";
}

}  // namespace

// Compares the whole summary byte for byte, including the space that ends most entries. An editor
// that strips trailing spaces from the literal would break this test.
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
    // The prefix is two terminal control sequences: the first moves the cursor to the top left,
    // the second erases the screen. The summary after them must be the same bytes as in the piped
    // case.
    EXPECT_EQ(helpOutput(true), "\033[H\033[2J" + expected);
}

// Checks the layout by position, so that a failure names the line that is out of its column, which
// the byte comparison above does not do.
TEST(Help, RulesAndColumns) {
    // A rule is two spaces and 45 dashes, 47 characters in all.
    const std::string rule = "  " + std::string(45, '-');
    int rules = 0;
    int entries = 0;
    for (const std::string& line : lines(helpText())) {
        // A run of dashes marks a rule, and a single dash between spaces marks an entry. The title
        // and the blank lines hold neither and pass through uncounted.
        if (line.find("--") != std::string::npos) {
            EXPECT_EQ(line, rule);
            ++rules;
        } else if (line.find(" - ") != std::string::npos) {
            ++entries;
            // This has to be an ASSERT: the lines below read the characters at 16, 17 and 18, and
            // a shorter line would be read past its end.
            ASSERT_GE(line.size(), 19u) << line;
            EXPECT_EQ(line[16], '-') << line;  // the 17th character
            EXPECT_EQ(line[17], ' ') << line;
            EXPECT_NE(line[18], ' ') << line;  // the description starts at the 19th
            // The quit entry ends right after its text while the other entries end with a space.
            // Comparing the two conditions checks both directions at once.
            const bool quitLine = line.find("Quit") != std::string::npos;
            EXPECT_EQ(line.back() == ' ', !quitLine) << line;
        }
    }
    // The counts keep the loop from passing on nothing: if the text lost its dashes, no line would
    // be checked above. The 17 entries are 11 keys, 3 mouse buttons and 3 axes.
    EXPECT_EQ(rules, 5);
    EXPECT_EQ(entries, 17);
}

// Each row is a count, a field name and a rate with the line they compose. The rate is shown with
// two decimals, so 9.5 becomes 9.50 and 1234.567 becomes 1234.57.
TEST(StatusText, ComposesCountFieldAndRate) {
    struct Case {
        int32_t count;
        const char* field;
        float fps;
        const char* expected;
    };
    const Case cases[] = {
        {100000, "vortex_spiral", 9.5f,
         "CPU mode - 100000 particles - vortex_spiral.gslib (9.50 fps)"},
        {500, "u_speed", 0.0f, "CPU mode - 500 particles - u_speed.gslib (0.00 fps)"},
        {1000000, "producer", 7.5f, "CPU mode - 1000000 particles - producer.gslib (7.50 fps)"},
        // The float's own value is rounded: 0.075f is a little above 0.075, 0.055f below 0.055.
        {5000, "channel", 0.075f, "CPU mode - 5000 particles - channel.gslib (0.08 fps)"},
        {5000, "channel", 0.055f, "CPU mode - 5000 particles - channel.gslib (0.05 fps)"},
        {50000, "", 1234.567f, "CPU mode - 50000 particles - .gslib (1234.57 fps)"},
    };
    for (const Case& c : cases) {
        // Called with three arguments, statusText adds .gslib to the field name. The calls below
        // pass a fourth argument, which takes the place of that ending, so "ocean.gslib" does not
        // get it twice.
        EXPECT_EQ(statusText(c.count, c.field, c.fps), c.expected);
    }
    // A field file given to the program is shown by its own name, whatever it ends with.
    EXPECT_EQ(statusText(100000, "ocean.gslib", 9.5f, ""),
              "CPU mode - 100000 particles - ocean.gslib (9.50 fps)");
    EXPECT_EQ(statusText(500, "run 7.txt", 0.0f, ""),
              "CPU mode - 500 particles - run 7.txt (0.00 fps)");
}

// A field played in time shows which of the file's times is on, counted from 1.
TEST(StatusText, PlayedFieldNameCarriesItsTime) {
    // The index counts from 0 and the text from 1, so index 16 of 132 times reads 17/132.
    EXPECT_EQ(timedFieldName("winds.cdf", 16, 132), "winds.cdf t 17/132");
    EXPECT_EQ(timedFieldName("a b.nc", 0, 1), "a b.nc t 1/1");
    // The last index, 131, reads 132/132. The name already carries its time here, so the fourth
    // argument is needed again to keep .gslib from following it.
    EXPECT_EQ(statusText(5000, timedFieldName("winds.cdf", 131, 132), 30.0f, ""),
              "CPU mode - 5000 particles - winds.cdf t 132/132 (30.00 fps)");
}

TEST(StatusText, SteppedFieldNameCarriesTheTimeAndTheStep) {
    // The step is given in seconds and shown in a unit that divides it evenly: 21600 / 3600 is 6
    // h.
    EXPECT_EQ(steppedFieldName("winds.cdf", "1982-06-01", 21600.0),
              "winds.cdf 1982-06-01, 1 step = 6 h");
    // With no date the comma follows the file name directly. 900 seconds are a quarter of an hour,
    // so they are shown as 15 min.
    EXPECT_EQ(steppedFieldName("box.nc", "", 900.0), "box.nc, 1 step = 15 min");
    // 21600 * 1.25 is 27000 seconds, or 7.5 hours. That is no whole number of hours, so it is
    // written as 27000 / 60 = 450 min.
    EXPECT_EQ(steppedFieldName("winds.cdf", "1982-06-01", 21600.0 * 1.25),
              "winds.cdf 1982-06-01, 1 step = 450 min");
}

TEST(StatusText, SpeedLegendSaysTheUnit) {
    // The legend names a unit when the first two entries agree after their spellings are brought
    // together: "m s-1" and "m/s" match, and a third entry such as "Pa/s" has no say. Units that
    // differ, or fewer than two of them, leave the plain word. A unit it has no spelling for, such
    // as degC, is shown as given, with control characters escaped.
    const struct {
        std::vector<std::string> units;
        const char* legend;
    } cases[] = {
        {{"M/S", "M/S"}, "speed, m/s"},
        {{"m s-1", "m/s", "Pa/s"}, "speed, m/s"},
        {{"cm s-1", "cm s-1"}, "speed, cm/s"},
        {{"km/h", "km/h"}, "speed, km/h"},
        {{"knots", "kt"}, "speed, kn"},
        {{"degC", "degC"}, "speed, degC"},
        {{"bad\x1b[2J", "bad\x1b[2J"}, "speed, bad\\x1b[2J"},
        {{"m/s", "cm/s"}, "speed"},
        {{"", ""}, "speed"},
        {{"m/s"}, "speed"},
        {{}, "speed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speedLegend(c.units), c.legend) << c.legend;
    }
    // At 1080 and 2160 the text is one fortieth of the argument: 1080 / 40 = 27 and 2160 / 40 =
    // 54. Smaller values do not follow that ratio, since 720 / 40 would be 18 and the answer is
    // 12, the same as for 512.
    EXPECT_EQ(overlayTextPixels(512), 12);
    EXPECT_EQ(overlayTextPixels(720), 12);
    EXPECT_EQ(overlayTextPixels(1080), 27);
    EXPECT_EQ(overlayTextPixels(2160), 54);
}

TEST(OverlayGlyphs, CutsLongTextAndSkipsCodesWithoutGlyphs) {
    EXPECT_EQ(overlayGlyphs("CPU mode - 500"), "CPU mode - 500");
    EXPECT_EQ(overlayGlyphs(""), "");
    // The two bytes of the accented letter are left out one by one and nothing is put in their
    // place, while 0x7f counts as a code with a glyph and stays.
    EXPECT_EQ(overlayGlyphs("caf\xc3\xa9 \x7f!"), "caf \x7f!");
    // 259 bytes is the longest text that is kept whole. With "yz" added it is 261 long and loses
    // both. With one 0xff in front it is 260 long: the cut drops the last x, then the 0xff is left
    // out, and 258 remain.
    const std::string exact(259, 'x');
    EXPECT_EQ(overlayGlyphs(exact), exact);
    EXPECT_EQ(overlayGlyphs(exact + "yz"), exact);
    // The cut is made on the text as given, before codes without glyphs are left out.
    EXPECT_EQ(overlayGlyphs("\xff" + exact), std::string(258, 'x'));
}

namespace {

// The complete refusal for a --view value. The same sentence answers a wrong number of parts, a
// part out of range and a part that is no number, so the cases differ in the quoted value alone.
std::string viewError(const std::string& text) {
    return "--view takes AZ,EL[,DIST]: degrees -360 to 360 about the vertical axis, -90 to 90 "
           "up or down, and a distance 0.5 to 50 (default 3), not '" +
           text + "'";
}

// Builds an argument vector like the one main receives, with the program's name first. It stores
// the pointers and copies no text, so the strings must outlive the result. No null pointer ends
// the list, so the count passed along with it must come from size().
std::vector<char*> commandLine(const std::vector<const char*>& arguments) {
    // The casts only fit the char* type of main's arguments. The characters belong to string
    // literals, and writing to them would be undefined behaviour.
    std::vector<char*> argv{const_cast<char*>("flowmote")};
    for (const char* argument : arguments) {
        argv.push_back(const_cast<char*>(argument));
    }
    return argv;
}

}  // namespace

// Outside text as every message shows it: each kind of control, bad UTF-8 and reordering
// mark escaped, backslashes too, long texts cut with their length; valid UTF-8 as it is.
// printableLine, for whole lines of ours, leaves a printable text as it is.
TEST(PrintableText, EveryKindOfOutsideText) {
    using namespace std::string_literals;
    // Ninety plain characters put the 200-character cut of a later case in the middle of its run
    // of escapes.
    const std::string ninety(90, 'a');
    const struct {
        // A std::string, so that the "v\0x"s case keeps its zero byte; a plain C string would end
        // after the v. Some literals are split in two because a hex escape takes in all hex digits
        // after it: "\x9b31m" in one piece would be read as a single, too large character code.
        std::string text;
        std::string shown;  // by printableText
        // The two functions differ in three ways: printableLine turns a newline or carriage return
        // into a space, leaves a backslash alone and does not cut a long text. An empty value here
        // means that the case is not checked with printableLine.
        std::string line;   // by printableLine
    } cases[] = {
        {"winds.nc", "winds.nc", "winds.nc"},
        {"caf\xc3\xa9 \xce\xbcs \xe6\xb0\xb4 \xf0\x9f\x8c\x80",
         "caf\xc3\xa9 \xce\xbcs \xe6\xb0\xb4 \xf0\x9f\x8c\x80",
         "caf\xc3\xa9 \xce\xbcs \xe6\xb0\xb4 \xf0\x9f\x8c\x80"},  // UTF-8 of 2, 3 and 4 bytes
        {"a\tb", "a\tb", "a\tb"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
        {"v\0x"s, "v\\x00x", "v\\x00x"},
        {"a\nb\rc", "a\\x0ab\\x0dc", "a b c"},  // a line stays one line
        {"\x7f", "\\x7f", "\\x7f"},
        {"\x9b"
         "31m",
         "\\x9b31m", "\\x9b31m"},  // raw C1
        {"\xc2\x9b"
         "31m",
         "\\u{009b}31m", "\\u{009b}31m"},  // C1 as UTF-8
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u{0080}\\u{009f}\xc2\xa0", "\\u{0080}\\u{009f}\xc2\xa0"},
        {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},  // bytes of no UTF-8
        {"\xc3", "\\xc3", "\\xc3"},                // a sequence cut short
        {"\xc3(", "\\xc3(", "\\xc3("},
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                              // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},                // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"abc\xe2\x80\xaetxt.exe", "abc\\u{202e}txt.exe", "abc\\u{202e}txt.exe"},
        {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c\xe2\x80\xa8",
         "\\u{200e}\\u{200f}\\u{202a}\\u{2066}\\u{2069}\\u{061c}\\u{2028}",
         "\\u{200e}\\u{200f}\\u{202a}\\u{2066}\\u{2069}\\u{061c}\\u{2028}"},
        {"a\\x00", "a\\x5cx00", "a\\x00"},  // a backslash of the text cannot pass for an escape
        {std::string(200, '9'), std::string(200, '9'), std::string(200, '9')},
        {std::string(10000, '9'), std::string(200, '9') + "...(10000 bytes)",
         std::string(10000, '9')},
        {ninety + std::string(150, '\x1b'),
         ninety +
             [] {
                 // The limit is 200 characters of the text as given: 90 letters leave room for 110
                 // of the 150 escape characters. Each of those is shown as four characters, so the
                 // result is longer than 200. The length named at the end is the 90 + 150 = 240
                 // bytes of the input.
                 std::string escapes;
                 for (int n = 0; n < 110; ++n) escapes += "\\x1b";
                 return escapes;
             }() +
             "...(240 bytes)",
         ""},  // characters are counted as given, not as shown
        {[] {
             // 201 letters of two bytes each, one character over the limit and 402 bytes long. A
             // limit counted in bytes would cut after 100 letters.
             std::string accents;
             for (int n = 0; n < 201; ++n) accents += "\xc3\xa9";
             return accents;
         }(),
         [] {
             std::string accents;
             // The 200 whole letters that fit are kept, while the length after them counts bytes
             // of the full text, 201 * 2 = 402.
             for (int n = 0; n < 200; ++n) accents += "\xc3\xa9";
             return accents + "...(402 bytes)";
         }(),
         ""},
    };
    for (const auto& c : cases) {
        // The case is named by its escaped form, so a failure message does not send the raw
        // control characters to the terminal.
        SCOPED_TRACE(printableText(c.text));
        EXPECT_EQ(printableText(c.text), c.shown);
        if (!c.line.empty()) {
            EXPECT_EQ(printableLine(c.text), c.line);
        }
        // What printableText returns can go into one of our own lines and through printableLine
        // without being escaped a second time. That holds because printableLine leaves backslashes
        // alone; printableText would turn each into \x5c.
        EXPECT_EQ(printableLine(c.shown), c.shown);
    }
    // The head of a longer text, cut inside its last character: the whole characters only.
    EXPECT_EQ(printableText("ab\xc3", 5000), "ab...(5000 bytes)");
    // The second argument is the length of the whole text. Here it equals the two bytes given, so
    // nothing is marked as cut; the 5000 above says that the bytes passed are just the head of
    // something longer.
    EXPECT_EQ(printableText("ab", 2), "ab");

    // A problem's lines: its subject, a name as given, through printableText; its cause and
    // details, ours with their outside parts already printable, kept as they are.
    Problem problem =
        fileProblem("a\\b\x1b[2J.nc", "no variable \"" + printableText("v\x07") + "\"");
    // Whoever adds a detail has to pass its outside parts through printableText first, since
    // lines() keeps details as they are.
    problem.details.push_back("u (x) " + printableText("m\xe2\x80\xaes"));
    // The subject and the cause share the first line, joined by a colon, and a detail follows on
    // its own line, indented by two spaces. The backslash in the subject becomes \x5c, while the
    // one in the cause's \x07 stays, because that part was already escaped.
    EXPECT_EQ(problem.lines(),
              (std::vector<std::string>{"a\\x5cb\\x1b[2J.nc: no variable \"v\\x07\"",
                                        "  u (x) m\\u{202e}s"}));
}

// The command line: field files, the toolkit's options passed over, the usage, and the
// first misused option with its reason.
TEST(CommandLine, FieldFilesUsageAndMisusedOptions) {
    // One row is one command line, put through both asksForUsage and parseStartOptions. An empty
    // error means that the line must be taken.
    struct Case {
        std::vector<const char*> arguments;  // after the program's name
        // Checked for refused lines too. After "--" a -h is a file name and does not ask for the
        // usage.
        bool usage;
        // The toolkit's -display and -geometry take their values along, so ":3" and "300x200" must
        // not turn up here as files, whereas -sync has no value and the name after it does.
        std::vector<std::string> files;  // when the line is taken
        std::string error;               // when it is not
    } cases[] = {
        {{}, false, {}, ""},
        {{"ocean.gslib", "../wind.gslib"}, false, {"ocean.gslib", "../wind.gslib"}, ""},
        {{"-display", ":3", "-geometry", "300x200", "-sync", "a.nc"}, false, {"a.nc"}, ""},
        {{"--help"}, true, {}, ""},  // answered before the parse, which passes it over
        {{"a.gslib", "-h"}, true, {"a.gslib"}, ""},
        {{"--frames", "3"}, false, {}, "Unknown option --frames"},
        {{"-"}, false, {"-"}, ""},  // a lone dash is a name like any other
        {{"--", "-h", "--odd.gslib"}, false, {"-h", "--odd.gslib"}, ""},
        {{"a.nc", "--divisor"}, false, {}, "option --divisor needs a value"},
        {{"--divisor", "0"}, false, {}, "--divisor takes 1 to 2147483647, not '0'"},
        {{"--count=-1"}, false, {}, "--count takes 0 to 10000000 particles, not '-1'"},
        {{"--threads", "0"}, false, {}, "--threads takes 1 to 256, not '0'"},
        {{"--threads", "257"}, false, {}, "--threads takes 1 to 256, not '257'"},
        {{"--radius", "nan"}, false, {}, "--radius takes a radius above 0 up to 1000, not 'nan'"},
        {{"--opacity", "1.5"}, false, {}, "--opacity takes an opacity above 0 up to 1, not '1.5'"},
        {{"--tracker-seed", "4294967296"},
         false,
         {},
         "--tracker-seed takes 0 to 4294967295, not '4294967296'"},
        {{"--vars", "u,,w"}, false, {}, "--vars takes one to three names separated by commas"},
        {{"--grid", "2", "3"}, false, {}, "option --grid needs three values"},
        {{"--view", "90"}, false, {}, viewError("90")},
        {{"--view", "90,0,3,1"}, false, {}, viewError("90,0,3,1")},
        {{"--view", "400,0"}, false, {}, viewError("400,0")},
        {{"--view", "0,91"}, false, {}, viewError("0,91")},
        {{"--view", "0,0,0.4"}, false, {}, viewError("0,0,0.4")},
        {{"--view", "0,x"}, false, {}, viewError("0,x")},
        {{"--aspect", "square"}, false, {}, "--aspect takes cube or grid, not 'square'"},
        {{"--view=10,20", "--top"},
         false,
         {},
         "--view and --top both place the start view: give one of them"},
        {{"--color"}, false, {}, "option --color needs a value"},
        {{"--background", "a.nc"},
         false,
         {},
         "--background takes white, black, grey, navy or #RRGGBB, not 'a.nc'"},
        {{"--sample", "cubic"}, false, {}, "--sample takes nearest or linear, not 'cubic'"},
        {{"--integrator=rk3"}, false, {}, "--integrator takes euler, rk2 or rk4, not 'rk3'"},
        {{"a.nc", "--integrator"}, false, {}, "option --integrator needs a value"},
        // A value that reaches the terminal is made printable: a title-setting escape, a
        // screen clear.
        {{"--sample", "\x1b]0;owned\x07"},
         false,
         {},
         "--sample takes nearest or linear, not '\\x1b]0;owned\\x07'"},
        {{"--integrator", "rk\x1b[2J4"},
         false,
         {},
         "--integrator takes euler, rk2 or rk4, not 'rk\\x1b[2J4'"},
    };
    for (const Case& c : cases) {
        // The vector has to stay alive through both calls below, because they receive a bare
        // pointer into it.
        std::vector<char*> argv = commandLine(c.arguments);
        const int argc = static_cast<int>(argv.size());
        // With no arguments the vector holds the program's name alone and no null after it, so
        // argv[1] would lie past its end.
        SCOPED_TRACE(argc > 1 ? argv[1] : "no arguments");
        EXPECT_EQ(asksForUsage(argc, argv.data()), c.usage);
        StartOptions options;
        const std::optional<Problem> problem = parseStartOptions(argc, argv.data(), options);
        // Files are compared only where the line should be taken. After a refusal, options may
        // hold what was read before the bad option, so an empty list stands in and matches the
        // row's empty one.
        EXPECT_EQ(c.error.empty() ? options.files : std::vector<std::string>{}, c.files);
        EXPECT_EQ(problem ? problem->cause : "", c.error);
        // A refusal must also carry the misuse status, whichever option caused it.
        EXPECT_TRUE(!problem || problem->status == ExitStatus::misuse);
    }
    // rfind with position 0 can match at the very start alone, so it asks whether the text begins
    // with this line. The same idiom is used further down.
    EXPECT_EQ(usageText().rfind("usage: flowmote [OPTIONS] [FIELD ...]\n", 0), 0u);
}

// The values the keys change, given at start in either spelling, and the field options.
TEST(CommandLine, StartValuesAndFieldOptions) {
    // Mixes the two spellings, "--name value" and "--name=value", and flags that stand alone. The
    // value after --view begins with a dash and must still be read as its value, not as another
    // option.
    std::vector<char*> argv = commandLine({"--divisor",
                                           "600",
                                           "--count=5000",
                                           "--radius",
                                           "3.5",
                                           "--opacity",
                                           "0.5",
                                           "--highlight",
                                           "--tracker-seed",
                                           "7",
                                           "--vars",
                                           "UWND,VWND",
                                           "--time",
                                           "4",
                                           "--grid",
                                           "2",
                                           "3",
                                           "4",
                                           "--layout",
                                           "zyxc",
                                           "--view",
                                           "-90,30.5,8",
                                           "--aspect=grid",
                                           "--plane",
                                           "--sample",
                                           "linear",
                                           "--integrator=rk4",
                                           "--threads",
                                           "3",
                                           "winds.cdf"});
    StartOptions options;
    ASSERT_EQ(parseStartOptions(static_cast<int>(argv.size()), argv.data(), options), std::nullopt);
    // Starts from the defaults and changes only what the options above set. Comparing the whole
    // scene then also catches an option that writes to a field it should not touch.
    StartScene expected;
    expected.settings.velocityDivisor = 600;
    expected.divisorGiven = true;
    expected.count = 5000;
    // In order: the radius, the opacity and the highlighting, from --radius 3.5, --opacity 0.5 and
    // --highlight.
    expected.look = {3.5f, 0.5f, true};
    expected.trackerSeed = 7u;
    // The three numbers of --view, then the map view, which was not asked for, then the grid
    // aspect that --aspect=grid sets. The aspect is kept in the view although it is an option of
    // its own.
    expected.view = {-90.0, 30.5, 8.0, false, true};
    expected.aspectGiven = true;
    expected.plane = true;
    expected.method = {Sampling::Linear, Integrator::Rk4};
    expected.samplingGiven = true;
    expected.threads = 3;
    EXPECT_TRUE(options.scene == expected);

    // The map view alone, and the view's distance left at its default.
    for (const auto& [arguments, view] :
         {std::pair<std::vector<const char*>, StartView>{{"--top"}, {0.0, 0.0, 3.0, true, false}},
          {{"--view", "45,-10"}, {45.0, -10.0, 3.0, false, false}}}) {
        std::vector<char*> line = commandLine(arguments);
        StartOptions given;
        ASSERT_EQ(parseStartOptions(static_cast<int>(line.size()), line.data(), given),
                  std::nullopt);
        // With --view 45,-10 the third number is missing and the distance must be 3, the default
        // that the refusal text names.
        EXPECT_TRUE(given.scene.view == view) << arguments[0];
        EXPECT_TRUE(given.scene.method.isPlain()) << arguments[0];  // without the options
    }
    EXPECT_EQ(options.field.vars, (std::vector<std::string>{"UWND", "VWND"}));
    // The flag records that the option was given, which the index alone cannot tell from a
    // default.
    EXPECT_TRUE(options.field.timeGiven);
    EXPECT_EQ(options.field.time, 4);
    EXPECT_TRUE(options.field.gridGiven);
    // The last of the three values after --grid. Had the option taken fewer, the 4 would have
    // ended up among the files.
    EXPECT_EQ(options.field.grid[2], 4);
    EXPECT_EQ(options.field.layout, "zyxc");
    // The file name is the one argument left over once the options have taken their values.
    EXPECT_EQ(options.files, std::vector<std::string>{"winds.cdf"});
}

// The count key goes on from a count given at start: the next press gives the first
// entry of the table above it.
TEST(CommandLine, CountKeyGoesOnFromTheStartCount) {
    // The loop below does the same step as the key: find the index before the count, add one and
    // wrap at 6. The entries must rise, since the search is for the first one above the count.
    const int32_t table[] = {500, 5000, 50000, 100000, 500000, 1000000};
    const struct {
        int32_t count;
        int32_t next;
    } cases[] = {{100000, 500000}, {100, 500},     {0, 500},      {500, 5000},
                 {70000, 100000},  {1000000, 500}, {3000000, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // For 70000 the next entry is 100000 at index 3, so the index before it is 2. At 1000000
        // and above no entry is larger, and the step must wrap round to 500 at index 0. A count
        // that is itself an entry moves on to the following one: 500 gives 5000.
        EXPECT_EQ(table[(countIndexBefore(table, 6, c.count) + 1) % 6], c.next);
    }
}

// The map view of the plane z = 0 needs a flat field; either option alone takes any field.
TEST(CommandLine, PlaneWithTopNeedsAFlatField) {
    StartScene scene;
    scene.plane = true;
    scene.view.top = true;
    // The last argument is the field's W, and 1 is what counts as flat.
    EXPECT_EQ(causeOf(flatPlaneProblem(scene, "winds.cdf", 1)), "");
    EXPECT_EQ(causeOf(flatPlaneProblem(scene, "ocean.nc", 12)),
              "--plane with --top shows only the plane z = 0 of a field, from above; ocean.nc is "
              "not flat (W = 12), so its particles would leave it");
    // The scene is shared by these checks and changed one option at a time: here --plane stands
    // alone, and after the next two assignments --top does.
    scene.view.top = false;
    EXPECT_EQ(causeOf(flatPlaneProblem(scene, "ocean.nc", 12)), "");
    scene.plane = false;
    scene.view.top = true;
    EXPECT_EQ(causeOf(flatPlaneProblem(scene, "ocean.nc", 12)), "");
}

// What the first field settles of the start: a flat field opens as a map, with the boxes
// and axes left out unless asked and sampled between its nodes unless --sample says
// otherwise; a geographic 3-D field turned east right, north up, sampled at its cells; the
// demo fields (W 64, no coordinates) as ever.
TEST(CommandLine, FirstFieldSettlesTheStart) {
    const struct {
        // What the user gives has priority over what the field would settle, and the rows try this
        // one option at a time. With --aspect cube a flat field still opens as a map but keeps the
        // cube; with --view 30,20 it keeps that view, the boxes and the axes, yet still gets the
        // plane and linear sampling.
        std::vector<const char*> arguments;
        // 1 is a flat field, 17 a field with depth and 64 the size of the demo fields.
        int32_t W;
        bool geographic;
        bool top, plane, gridAspect, boxes, axes;
        // A geographic field with depth is turned to 180, but --view 10,0 keeps its 10 and --top
        // keeps 0.
        double azimuth;
        Sampling sampling;
    } cases[] = {
        {{}, 64, false, false, false, false, true, true, 0.0, Sampling::Nearest},
        {{}, 1, true, true, true, true, false, false, 0.0, Sampling::Linear},
        {{}, 1, false, true, true, true, false, false, 0.0, Sampling::Linear},
        {{"--sample", "nearest"}, 1, true, true, true, true, false, false, 0.0, Sampling::Nearest},
        {{"--boxes", "--axes"}, 1, true, true, true, true, true, true, 0.0, Sampling::Linear},
        {{"--aspect", "cube"}, 1, true, true, true, false, false, false, 0.0, Sampling::Linear},
        {{"--view", "30,20"}, 1, true, false, true, false, true, true, 30.0, Sampling::Linear},
        {{"--no-boxes"}, 1, true, true, true, true, false, false, 0.0, Sampling::Linear},
        {{}, 17, true, false, false, false, true, true, 180.0, Sampling::Nearest},
        {{"--view", "10,0"}, 17, true, false, false, false, true, true, 10.0, Sampling::Nearest},
        {{"--top"}, 17, true, true, false, false, false, false, 0.0, Sampling::Nearest},
        {{"--top", "--axes"}, 64, false, true, false, false, false, true, 0.0, Sampling::Nearest},
        {{"--sample", "linear"}, 64, false, false, false, false, true, true, 0.0, Sampling::Linear},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = commandLine(c.arguments);
        SCOPED_TRACE((c.arguments.empty() ? "" : std::string(c.arguments[0])) + " W " +
                     std::to_string(c.W));
        StartOptions options;
        ASSERT_FALSE(parseStartOptions(static_cast<int>(argv.size()), argv.data(), options));
        // Has to run after the parse, because it changes the scene in place and must know which
        // values were given. The scene alone does not tell whether a view was asked for, so
        // viewGiven is passed beside it.
        settleSceneForField(options.scene, options.viewGiven, c.W, c.geographic);
        const StartScene& scene = options.scene;
        EXPECT_EQ(scene.view.top, c.top);
        EXPECT_EQ(scene.plane, c.plane);
        EXPECT_EQ(scene.view.gridAspect, c.gridAspect);
        EXPECT_EQ(scene.settings.showBoxes, c.boxes);
        EXPECT_EQ(scene.settings.showAxes, c.axes);
        EXPECT_EQ(scene.view.azimuth, c.azimuth);
        EXPECT_EQ(scene.method.sampling, c.sampling);
        // No row asks for an integrator, so the method must still be Euler, also where the
        // sampling was changed to linear.
        EXPECT_EQ(scene.method.integrator, Integrator::Euler);
    }
}

// --color and --background, the values each takes and the reasons for those it refuses;
// the program and the recorder share these parsers.
TEST(CommandLine, ColorAndBackgroundValues) {
    // The three beginnings that follow are completed with the refused text and a closing quote.
    // They tell apart a value of the wrong form, ends in the wrong order and ends too far apart.
    const std::string colorRule =
        "--color takes speed or speed:MIN:MAX (the speeds at the two ends of the colour map), "
        "not '";
    const std::string orderRule = "--color speed:MIN:MAX needs MIN below MAX, not '";
    // Both ends can be valid numbers while their difference is not: from -1e308 to 1e308 the width
    // is 2e308, above the largest double of about 1.8e308. From -1e308 to 1e300 it still fits.
    // 1e400 is already too large by itself and gets the general rule instead.
    const std::string widthRule =
        "--color speed:MIN:MAX needs a width MAX - MIN within the range of numbers, not '";
    const struct {
        const char* text;
        // Whether particles are coloured by speed, then the two ends. Plain "speed" leaves both
        // ends unset, which is not the same as setting them to 0.
        ParticleColoring coloring;  // when taken
        std::string error;          // when refused
    } colors[] = {
        {"speed", {true, std::nullopt, std::nullopt}, ""},
        {"speed:0.2:1", {true, 0.2, 1.0}, ""},
        {"speed:-1:1e3", {true, -1.0, 1000.0}, ""},
        {"Speed", {}, colorRule + "Speed'"},
        {"velocity", {}, colorRule + "velocity'"},
        {"speed:", {}, colorRule + "speed:'"},
        {"speed:1", {}, colorRule + "speed:1'"},
        {"speed:0:1:2", {}, colorRule + "speed:0:1:2'"},
        {"speed::1", {}, colorRule + "speed::1'"},
        {"speed:0:inf", {}, colorRule + "speed:0:inf'"},
        {"speedy:0:1", {}, colorRule + "speedy:0:1'"},
        {"speed:1:1", {}, orderRule + "speed:1:1'"},
        {"speed:2:1", {}, orderRule + "speed:2:1'"},
        {"speed:-1e308:1e308", {}, widthRule + "speed:-1e308:1e308'"},
        {"speed:-1.7e308:1e308", {}, widthRule + "speed:-1.7e308:1e308'"},
        {"speed:-1e308:1e300", {true, -1e308, 1e300}, ""},
        {"speed:1e400:1e401", {}, colorRule + "speed:1e400:1e401'"},
        {"speed:nan:1", {}, colorRule + "speed:nan:1'"},
        {"speed\x1b]0;x\x07", {}, colorRule + "speed\\x1b]0;x\\x07'"},
    };
    for (const auto& c : colors) {
        SCOPED_TRACE(c.text);
        ParticleColoring coloring;
        const std::optional<Problem> problem = parseColorOption(c.text, coloring);
        // Checked apart from the cause, because causeOf returns the same empty text for no problem
        // and for a problem that gives no reason.
        EXPECT_EQ(problem.has_value(), !c.error.empty());
        EXPECT_EQ(causeOf(problem), c.error);
        if (c.error.empty()) {
            EXPECT_TRUE(coloring == c.coloring);
        }
    }

    const std::string backgroundRule =
        "--background takes white, black, grey, navy or #RRGGBB, not '";
    // The middle level is the byte 128 out of 255, about 0.502 and not exactly 0.5. The
    // comparisons below are exact, so the expected value has to be computed by the same division.
    const float half = 128.0f / 255.0f;
    const struct {
        const char* text;
        SceneColor color;  // when taken
        bool light;        // dark decorations on it
    } backgrounds[] = {
        {"white", {1.0f, 1.0f, 1.0f}, true},
        {"black", {0.0f, 0.0f, 0.0f}, false},
        {"grey", {half, half, half}, true},
        {"gray", {half, half, half}, true},
        {"navy", {0.0f, 0.0f, half}, false},
        {"#FFFFFF", {1.0f, 1.0f, 1.0f}, true},
        {"#ffff00", {1.0f, 1.0f, 0.0f}, true},
        {"#0000fF", {0.0f, 0.0f, 1.0f}, false},
        {"#203040", {32.0f / 255.0f, 48.0f / 255.0f, 64.0f / 255.0f}, false},
    };
    for (const auto& c : backgrounds) {
        SCOPED_TRACE(c.text);
        // Starts from a colour that no row expects, so a parser that reports success without
        // writing the colour fails. Even grey differs from it, as 128 / 255 is not 0.5.
        SceneColor color{0.5f, 0.5f, 0.5f};
        ASSERT_EQ(causeOf(parseBackgroundOption(c.text, color)), "");
        EXPECT_TRUE(color == c.color);
        // Lines drawn on the background must stand out from it: a light one gets black, a dark one
        // the default SceneColor.
        const SceneColor lines = decorationColor(color);
        EXPECT_TRUE(lines == (c.light ? SceneColor{0.0f, 0.0f, 0.0f} : SceneColor{}));
    }
    // Names must match in case, and a # must be followed by exactly six hex digits. "#12345g" has
    // the right length but a wrong digit, and "# 12345" has a space in place of one.
    for (const char* text :
         {"", "White", "red", "#fff", "#12345", "#1234567", "#12345g", "123456", "# 12345"}) {
        SCOPED_TRACE(text);
        // Left at its default, so the last check of the loop can show that a refused value writes
        // nothing.
        SceneColor color;
        const std::optional<Problem> problem = parseBackgroundOption(text, color);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->cause, backgroundRule + text + "'");
        EXPECT_EQ(problem->status, ExitStatus::misuse);
        EXPECT_TRUE(color == SceneColor{});  // left as it was
    }

    // Both through the program's command line into its start scene; without them, white
    // and the colours as ever.
    std::vector<char*> argv =
        commandLine({"--color=speed:0:2.5", "--background", "#000080", "field.nc"});
    StartOptions options;
    ASSERT_EQ(parseStartOptions(static_cast<int>(argv.size()), argv.data(), options), std::nullopt);
    EXPECT_TRUE(options.scene.coloring == (ParticleColoring{true, 0.0, 2.5}));
    // #000080 has the blue byte 0x80 = 128 and so gives the same colour as the name navy.
    EXPECT_TRUE(options.scene.background == (SceneColor{0.0f, 0.0f, half}));
    EXPECT_EQ(options.files, std::vector<std::string>{"field.nc"});
    EXPECT_FALSE(StartScene().coloring.bySpeed);
    EXPECT_TRUE(StartScene().background == (SceneColor{1.0f, 1.0f, 1.0f}));
}

// --sample and --integrator, each name to its method and any other text refused with the
// rule, the method left as it was; the program and the recorder share these parsers.
TEST(CommandLine, SampleAndIntegratorValues) {
    const struct {
        const char* text;
        Sampling sampling;
    } samplings[] = {{"nearest", Sampling::Nearest}, {"linear", Sampling::Linear}};
    for (const auto& c : samplings) {
        SCOPED_TRACE(c.text);
        // Begins with the other method, so the check fails if the parser takes the name but leaves
        // the variable unset.
        Sampling sampling = c.sampling == Sampling::Linear ? Sampling::Nearest : Sampling::Linear;
        ASSERT_EQ(causeOf(parseSampleOption(c.text, sampling)), "");
        EXPECT_EQ(sampling, c.sampling);
    }
    const struct {
        const char* text;
        Integrator integrator;
    } integrators[] = {
        {"euler", Integrator::Euler}, {"rk2", Integrator::Rk2}, {"rk4", Integrator::Rk4}};
    for (const auto& c : integrators) {
        SCOPED_TRACE(c.text);
        // Begins with a method other than the expected one, for the same reason: Rk4 where Rk2 is
        // expected, and Rk2 otherwise.
        Integrator integrator = c.integrator == Integrator::Rk2 ? Integrator::Rk4 : Integrator::Rk2;
        ASSERT_EQ(causeOf(parseIntegratorOption(c.text, integrator)), "");
        EXPECT_EQ(integrator, c.integrator);
    }
    // The whole text has to match: a capital letter, a space at the end or a name that belongs to
    // --integrator is refused.
    for (const char* text : {"", "Linear", "trilinear", "nearest ", "euler", "1"}) {
        SCOPED_TRACE(text);
        Sampling sampling = Sampling::Linear;
        const std::optional<Problem> problem = parseSampleOption(text, sampling);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->cause,
                  std::string("--sample takes nearest or linear, not '") + text + "'");
        EXPECT_EQ(sampling, Sampling::Linear);
    }
    for (const char* text : {"", "RK4", "rk3", "rk", "runge-kutta", "linear"}) {
        SCOPED_TRACE(text);
        Integrator integrator = Integrator::Rk2;
        const std::optional<Problem> problem = parseIntegratorOption(text, integrator);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->cause,
                  std::string("--integrator takes euler, rk2 or rk4, not '") + text + "'");
        // Still the value it had before the call, so a caller can go on with its old method after
        // a refusal.
        EXPECT_EQ(integrator, Integrator::Rk2);
    }
}

// --dt takes a duration (seconds for a bare number), --lifetime steps in tens or standard; --dt
// refuses the divisor and steps-per-time beside it.
TEST(CommandLine, StepDurationAndLifetimeValues) {
    // The unit multiplies the number: 15min is 15 * 60 = 900 seconds, the same as the bare 900,
    // and 1.5h is 1.5 * 3600 = 5400.
    for (const auto& [text, seconds] : {std::pair<const char*, double>{"900", 900.0},
                                        {"15min", 900.0},
                                        {"1.5h", 5400.0},
                                        {"6h", 21600.0},
                                        {"1d", 86400.0}}) {
        SCOPED_TRACE(text);
        std::optional<double> parsed;
        ASSERT_EQ(causeOf(parseStepDurationOption(text, parsed)), "");
        // An optional without a value never equals a number, so this also proves that the parser
        // filled it in.
        EXPECT_EQ(parsed, seconds);
    }
    // Zero and negative durations are refused as well as malformed ones. The unit must be one of
    // the short forms, and 1e400 is beyond the range of a double.
    for (const char* text : {"", "0", "-6h", "6 hours", "h", "1e400", "nan"}) {
        SCOPED_TRACE(text);
        std::optional<double> parsed;
        const std::string cause = causeOf(parseStepDurationOption(text, parsed));
        // Only the beginning of the message is fixed here, so the rest can be reworded without
        // touching this test.
        EXPECT_EQ(cause.rfind("--dt takes a positive duration", 0), 0u) << cause;
        EXPECT_FALSE(parsed);
    }
    // The steps are stored in tens with 10 added: 100:300 becomes 100 / 10 + 10 = 20 and 300 / 10
    // + 10 = 40. In the same way 400:4900 becomes 50 and 500, which is what "standard" stands for,
    // and the lowest value, 10, becomes 11.
    for (const auto& [text, lifetimes] : {std::pair<const char*, Lifetimes>{"standard", {50, 500}},
                                          {"100:300", {20, 40}},
                                          {"400:4900", {50, 500}},
                                          {"10:10", {11, 11}}}) {
        SCOPED_TRACE(text);
        std::optional<Lifetimes> parsed;
        ASSERT_EQ(causeOf(parseLifetimeOption(text, parsed)), "");
        EXPECT_EQ(parsed, lifetimes);
    }
    // 300:100 has its ends the wrong way round, 105 is not a multiple of ten and 0 lies below the
    // lowest value of 10.
    for (const char* text : {"", "100", "300:100", "105:300", "0:100", "100:", "a:b", "Standard"}) {
        SCOPED_TRACE(text);
        std::optional<Lifetimes> parsed;
        EXPECT_EQ(causeOf(parseLifetimeOption(text, parsed)),
                  std::string("--lifetime takes A:B, steps from 10 to 100000000 in tens "
                              "with A at most B, or standard, not '") +
                      text + "'");
    }
    StartScene scene;
    ConvertOptions field;
    EXPECT_EQ(causeOf(stepDurationMisuse(scene, field)), "");
    // From here on a step duration is set. By itself it is accepted, and the two checks below add
    // one conflicting option each.
    scene.settings.stepSeconds = 3600.0;
    EXPECT_EQ(causeOf(stepDurationMisuse(scene, field)), "");
    scene.divisorGiven = true;
    EXPECT_EQ(causeOf(stepDurationMisuse(scene, field)),
              "--dt and --divisor both say how far a step moves: give one of them");
    // The divisor has to be cleared first, or the refusal below could still come from it and not
    // from the steps per time.
    scene.divisorGiven = false;
    field.stepsPerTimeGiven = true;
    EXPECT_EQ(causeOf(stepDurationMisuse(scene, field)),
              "--dt and --steps-per-time both say how much time a step is: give one of them");
}

// One table: of two options that set one value the last given wins; --size sets the start
// window; a flag takes no value after '='.
TEST(CommandLine, PairsSizeAndFlags) {
    const struct {
        // The row "--size=16X16384", "--size", "640x200" covers several rules: a capital X is
        // accepted, 16 and 16384 are both still in range, and the later size wins. 15 is the first
        // width too small.
        std::vector<const char*> arguments;
        bool boxes;
        bool axes;
        int width;
        int height;
        std::string error;
    } cases[] = {
        {{}, true, true, 512, 512, ""},
        {{"--no-boxes"}, false, true, 512, 512, ""},
        {{"--no-boxes", "--boxes", "--no-axes"}, true, false, 512, 512, ""},
        {{"--boxes", "--no-boxes", "--axes"}, false, true, 512, 512, ""},
        {{"--size", "320x240"}, true, true, 320, 240, ""},
        {{"--size=16X16384", "--size", "640x200"}, true, true, 640, 200, ""},
        {{"--size", "15x200"},
         true,
         true,
         512,
         512,
         "--size takes WxH, each 16 to 16384 pixels, not '15x200'"},
        {{"--size", "320"},
         true,
         true,
         512,
         512,
         "--size takes WxH, each 16 to 16384 pixels, not '320'"},
        {{"--plane=yes"}, true, true, 512, 512, "option --plane takes no value after '='"},
        {{"--grid=1"}, true, true, 512, 512, "option --grid takes three values, not one after '='"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = commandLine(c.arguments);
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "no arguments");
        StartOptions options;
        const std::optional<Problem> problem =
            parseStartOptions(static_cast<int>(argv.size()), argv.data(), options);
        EXPECT_EQ(problem ? problem->cause : "", c.error);
        // After a refusal the scene and the size are not looked at, so the flags and sizes in rows
        // with an error are mere fillers.
        if (!problem) {
            EXPECT_EQ(options.scene.settings.showBoxes, c.boxes);
            EXPECT_EQ(options.scene.settings.showAxes, c.axes);
            EXPECT_EQ(options.width, c.width);
            EXPECT_EQ(options.height, c.height);
        }
    }
}

// Field options before the first file are every file's; after a file, that file's alone,
// over what every file has.
TEST(CommandLine, FieldOptionsAfterAFileAreThatFilesAlone) {
    // The common options are U,V and time 2. a.nc adds nothing, b.nc has its own variables, and
    // c.nc has its own time and variables.
    std::vector<char*> argv = commandLine({"--vars", "U,V", "--time", "2", "a.nc", "b.nc", "--vars",
                                           "UWND,VWND", "c.nc", "--time=1", "--vars", "X,Y"});
    StartOptions options;
    ASSERT_EQ(parseStartOptions(static_cast<int>(argv.size()), argv.data(), options), std::nullopt);
    ASSERT_EQ(options.files, (std::vector<std::string>{"a.nc", "b.nc", "c.nc"}));
    // fileOptions holds what applies to a file, common options included; ownOptions holds just
    // what was given after it. Both have one entry per file, in the order of the files.
    ASSERT_EQ(options.fileOptions.size(), 3u);
    ASSERT_EQ(options.ownOptions.size(), 3u);
    EXPECT_EQ(options.field.vars, (std::vector<std::string>{"U", "V"}));
    EXPECT_TRUE(options.fileOptions[0] == options.field);
    // a.nc has no option of its own, so its entry equals a default one although common options
    // were given.
    EXPECT_TRUE(options.ownOptions[0] == ConvertOptions{});
    EXPECT_EQ(options.fileOptions[1].vars, (std::vector<std::string>{"UWND", "VWND"}));
    // The time 2 comes from the common options, since b.nc replaced the variables alone. The next
    // line confirms that it does not count as b.nc's own.
    EXPECT_EQ(options.fileOptions[1].time, 2);
    EXPECT_FALSE(options.ownOptions[1].timeGiven);
    EXPECT_EQ(options.fileOptions[2].vars, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(options.fileOptions[2].time, 1);
    EXPECT_TRUE(options.ownOptions[2].timeGiven);
    const std::optional<Problem> none = unusedFieldOptions(options);
    EXPECT_EQ(none ? none->cause : "", "");

    // An option after a file must apply to that file; before the first, to one of them.
    const struct {
        // A reason begins with the file's name when the line has several files and the option
        // belongs to one of them; with a single file the name is left out. Playing over time
        // belongs to the first file, so "--time all" is refused after b.nc, while a single index
        // such as "--time 3" is accepted there.
        std::vector<const char*> arguments;
        std::string error;
    } unused[] = {
        {{"a.nc", "--layout", "xyzc"},
         "--layout applies to NumPy array and NumPy archive files only"},
        {{"a.nc", "--layout", "xyzc", "b.npy"},
         "a.nc: --layout applies to NumPy array and NumPy archive files only"},
        {{"--layout", "xyzc", "a.nc", "b.npy"}, ""},
        {{"a.npy", "b.nc", "--time", "1"}, ""},
        {{"--time", "all", "a.nc", "--steps-per-time", "3"}, ""},
        {{"a.nc", "--steps-per-time", "3"}, "--steps-per-time goes with --time all or --time A:B"},
        {{"--grid", "2", "2", "2", "a.txt", "--vars", "p,q"}, ""},
        {{"a.nc", "b.nc", "--time", "all"},
         "b.nc: --time all, A:B, --steps-per-time and --time-blend play the first file's times "
         "only"},
        {{"a.nc", "b.nc", "--time-blend", "none"},
         "b.nc: --time all, A:B, --steps-per-time and --time-blend play the first file's times "
         "only"},
        {{"--time", "all", "a.nc", "--time-blend", "none"}, ""},
        {{"a.nc", "--time", "all", "b.nc", "--time", "3"}, ""},
    };
    for (const auto& c : unused) {
        std::vector<char*> line = commandLine(c.arguments);
        SCOPED_TRACE(line[1]);
        StartOptions given;
        // The parse itself accepts these lines. An option that applies to no file is found by the
        // second call, so a caller needs both.
        ASSERT_EQ(parseStartOptions(static_cast<int>(line.size()), line.data(), given),
                  std::nullopt);
        const std::optional<Problem> problem = unusedFieldOptions(given);
        EXPECT_EQ(problem ? problem->cause : "", c.error);
    }
}

// A near miss names what was meant, on a line of its own after the reason.
TEST(CommandLine, NearMissesNameWhatWasMeant) {
    // The candidates are passed in, so the same search serves option names and, further down,
    // values such as "all".
    const std::vector<std::string> names = {"--color", "--count", "--plane",
                                            "--top",   "--vars",  "--tracker-seed"};
    // An empty meant says that nothing is near enough to suggest. --plain still finds --plane with
    // two letters changed, and --tpo finds --top with two swapped, but --cloud is too far from
    // both --color and --count.
    const struct {
        const char* given;
        const char* meant;
    } cases[] = {
        {"--colour", "--color"}, {"--colr", "--color"}, {"--plain", "--plane"},
        {"--tpo", "--top"},      {"--var", "--vars"},   {"--tracker_seed", "--tracker-seed"},
        {"--frames", ""},        {"--x", ""},           {"--", ""},
        {"--countt", "--count"}, {"--cloud", ""},       {"-count", "--count"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestName(c.given, names), c.meant) << c.given;
    }
    // A very long text must also be answered with no suggestion.
    EXPECT_EQ(nearestName(std::string(100000, 'x'), names), "");
    EXPECT_EQ(nearestName("al", {"all"}), "all");

    std::vector<char*> argv = commandLine({"--colour", "red"});
    StartOptions options;
    const std::optional<Problem> problem =
        parseStartOptions(static_cast<int>(argv.size()), argv.data(), options);
    ASSERT_TRUE(problem);
    // The suggestion is a detail of the problem, so lines() puts it on a second line, indented by
    // two spaces, and the cause stays the plain reason.
    EXPECT_EQ(problem->lines(),
              (std::vector<std::string>{"Unknown option --colour", "  did you mean --color?"}));
    std::vector<char*> time = commandLine({"--time", "al"});
    const std::optional<Problem> all =
        parseStartOptions(static_cast<int>(time.size()), time.data(), options);
    ASSERT_TRUE(all);
    // The near miss here is in the value, and the suggestion repeats the option with it so that it
    // can be typed as shown.
    EXPECT_EQ(all->lines(), (std::vector<std::string>{"--time takes an index from 0",
                                                      "  did you mean --time all?"}));
}

// The usage and the manual page list every option of the table once, in its order.
TEST(CommandLine, UsageAndManualPageFromTheTable) {
    StartOptions options;
    // The usage and the page are both made from this one table, so an option added to it has to
    // appear in both for the loop below to pass.
    const CommandLineTable table = startCommandLine(options);
    const std::string usage = usageText(table);
    const std::string page = manualPage(table);
    EXPECT_EQ(usage.rfind("usage: flowmote [OPTIONS] [FIELD ...]\n", 0), 0u);
    EXPECT_EQ(page.rfind(".TH FLOWMOTE 1 ", 0), 0u);
    // Where the previous option was found in each text. Every new position must be greater, which
    // proves that the order is the table's.
    size_t inUsage = 0;
    size_t inPage = 0;
    for (const OptionEntry& option : table.options) {
        // An entry without a name gives nothing to search for, so it is passed over.
        if (option.name.empty()) {
            continue;
        }
        // The line start and the space after the name make the match exact: a search for --time
        // must not stop at --time-blend.
        const size_t at = usage.find("\n  " + option.name + " ");
        ASSERT_NE(at, std::string::npos) << option.name;
        EXPECT_GT(at, inUsage) << option.name;
        inUsage = at;
        std::string escaped;
        for (char c : option.name) {
            // The manual page writes a hyphen as \- so that it is set as a plain minus sign: --top
            // is looked for as \-\-top.
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        // \fB switches to bold and \fR back to roman, so this finds the entry's heading and not a
        // mention of the option inside a description.
        const size_t entry = page.find("\n\\fB" + escaped + "\\fR");
        ASSERT_NE(entry, std::string::npos) << option.name;
        EXPECT_GT(entry, inPage) << option.name;
        inPage = entry;
    }
    for (const std::string& line : lines(usage)) {
        // The usage has to fit a terminal 80 columns wide; a long description in the table must be
        // broken before that.
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(shortUsage(table),
              "usage: flowmote [OPTIONS] [FIELD ...]\nflowmote --help lists every option");
    // The version line is the given program name, a space and the project's version, so nothing
    // here needs changing when that version does.
    EXPECT_EQ(versionText("flowmote"), std::string("flowmote ") + projectVersion());
}
