// The command lines' tables, their parser, usage and manual page; see CommandLine.h.
#include "common/CommandLine.h"

#include <algorithm>
#include <cstddef>
#include <sstream>

#include "common/PrintableText.h"

#ifndef FLOWMOTE_VERSION
#error "FLOWMOTE_VERSION names the project's version (the build defines it)"
#endif

namespace {

// Both usage widths count bytes, since they are compared with std::string sizes.
constexpr size_t usageWidth = 80;
// The --version and --help lines at the end of usageText are padded by hand to this column, so a
// change here has to be made there too.
constexpr size_t helpColumn = 24;

// parseCommandLine steps over these spellings and commandLineAsk maps the same ones to an answer.
// One added here alone would be accepted and then ignored.
bool isAsk(const std::string& argument) {
    return argument == "--help" || argument == "-h" || argument == "--version" ||
           argument == "--man";
}

const OptionEntry* findOption(const CommandLineTable& table, const std::string& name) {
    for (const OptionEntry& option : table.options) {
        if (!option.name.empty() && option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The words fit both "needs ..." and "takes ..., not one" in the parser's messages.
std::string valuesNeeded(int values) {
    return values == 1   ? "a value"
           : values == 3 ? "three values"
                         : std::to_string(values) + " values";
}

// The optimal string alignment distance: letters changed, added, dropped or two neighbours
// swapped, each counting one.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. The whole
    // table is kept because a swap looks two rows back.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours swapped count one instead of two changes: for "cuont" and "count" the
            // cell at i = 3, j = 3 takes d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// `text` broken into lines of at most `width` characters at blanks ("\n" breaks always).
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::istringstream words(paragraph);
        std::string line;
        for (std::string word; words >> word;) {
            // The 1 is the blank that would join the word to the line. A word longer than the
            // width is never split: it gets a line of its own, which then exceeds the width.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        // A paragraph without words still gives one empty line, which keeps the blank lines of a
        // description. An empty text gives no line at all, so callers must not assume a first one.
        lines.push_back(line);
    }
    return lines;
}

std::string upper(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change, whatever the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A line of text as roff shows it: backslashes and minus signs escaped, a leading control
// character disarmed.
std::string roff(const std::string& text) {
    std::string out;
    // At the start of a line roff reads a dot or an apostrophe as a request; the zero-width \& in
    // front makes it plain text.
    if (!text.empty() && (text[0] == '.' || text[0] == '\'')) {
        out = "\\&";
    }
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// The first ask in the line wins: "--version --help" asks for the version. The options' table is
// not consulted, so this works before any parse.
CommandLineAsk commandLineAsk(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") return CommandLineAsk::help;
        if (argument == "--version") return CommandLineAsk::version;
        if (argument == "--man") return CommandLineAsk::man;
    }
    return CommandLineAsk::run;
}

// One pass with `a` as the cursor: each branch moves it past the values it takes, and the loop's
// own increment moves past the argument itself. Setters called before a misuse have already taken
// effect when the problem is returned.
std::optional<Problem> parseCommandLine(const CommandLineTable& table,
                                        const std::vector<std::string>& arguments) {
    bool ended = false;
    for (size_t a = 0; a < arguments.size(); ++a) {
        const std::string& argument = arguments[a];
        // A lone "-" is shorter than two characters and so counts as an operand. Once `ended` is
        // set everything lands here, a second "--" included.
        if (ended || argument.size() < 2 || argument[0] != '-') {
            if (!table.operand) {
                return misuse("unexpected argument '" + printableText(argument) + "'");
            }
            if (std::optional<Problem> problem = table.operand(argument)) {
                return problem;
            }
            continue;
        }
        if (argument == "--") {
            ended = true;
            continue;
        }
        if (isAsk(argument)) {
            continue;
        }
        // The other party's options are asked for before the table's own, so a name known to both
        // goes to passOver. When its values are missing at the end of the line, `a` runs past the
        // end and the loop stops without a misuse.
        if (table.passOver) {
            const int values = table.passOver(argument);
            if (values >= 0) {
                a += static_cast<size_t>(values);
                continue;
            }
        }
        // Only arguments with two dashes are split, and at the first '=': "--title=a=b" gives the
        // name "--title" and the value "a=b". Without '=' the position is npos and substr keeps
        // the whole argument.
        const size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const OptionEntry* option = findOption(table, name);
        if (option == nullptr) {
            // The asks are no table entries, so they are added by hand as candidates for the hint;
            // --man is left out and is never suggested.
            std::vector<std::string> names{"--help", "--version"};
            for (const OptionEntry& known : table.options) {
                if (!known.name.empty()) names.push_back(known.name);
            }
            Problem problem = misuse("Unknown option " + printableText(name));
            const std::string meant = nearestName(name, names);
            if (!meant.empty()) {
                problem.details.push_back("did you mean " + meant + "?");
            }
            return problem;
        }
        std::vector<std::string> values;
        if (equals != std::string::npos) {
            // The '=' form carries exactly one value, so a flag or an option of several values
            // refuses it. "--name=" is accepted here and hands the setter an empty string.
            if (option->values != 1) {
                return misuse("option " + name + " takes " +
                              (option->values == 0 ? std::string("no value")
                                                   : valuesNeeded(option->values) + ", not one") +
                              " after '='");
            }
            values.push_back(argument.substr(equals + 1));
        } else {
            // `a` is below the size, so the subtraction cannot wrap. For "--grid 8 8" with three
            // values, 3 - 0 - 1 = 2 arguments remain and the option is refused.
            if (arguments.size() - a - 1 < static_cast<size_t>(option->values)) {
                return misuse("option " + name + " needs " + valuesNeeded(option->values));
            }
            // The values are taken unseen, so a negative number such as "-5", or even "--", can be
            // a value.
            values.assign(arguments.begin() + static_cast<std::ptrdiff_t>(a + 1),
                          arguments.begin() + static_cast<std::ptrdiff_t>(a + 1 + option->values));
            a += static_cast<size_t>(option->values);
        }
        // Setters rely on getting exactly `values` strings; valueOption reads values[0] without
        // looking at the size.
        if (std::optional<Problem> problem = option->set(values)) {
            return problem;
        }
    }
    return std::nullopt;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // argc can be 0, and then argv + 1 would lie beyond argv + argc.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// The text returned has no final end of line; whoever prints it adds one.
std::string usageText(const CommandLineTable& table) {
    std::string text = "usage: " + table.program + " " + table.synopsis + "\n";
    // The description's paragraphs are wrapped; a line that starts with a blank is kept.
    std::istringstream description(table.description);
    for (std::string line; std::getline(description, line);) {
        if (!line.empty() && line[0] == ' ') {
            text += line + "\n";
            continue;
        }
        for (const std::string& wrapped : wrap(line, usageWidth)) {
            text += wrapped + "\n";
        }
    }
    if (!table.description.empty()) {
        text += "\n";
    }
    for (const OptionEntry& option : table.options) {
        if (option.name.empty()) {
            for (const std::string& line : wrap(option.help, usageWidth)) {
                text += line + "\n";
            }
            continue;
        }
        std::string head = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
        const std::vector<std::string> help = wrap(option.help, usageWidth - helpColumn);
        size_t line = 0;
        // Strictly less leaves at least one blank before the help. "  --count N" has 11 characters
        // and gets 13 blanks; a head of 24 or more stands alone, with its help starting on the
        // next line.
        if (head.size() < helpColumn) {
            head.append(helpColumn - head.size(), ' ');
            head += help.empty() ? "" : help[line++];
        }
        text += head + "\n";
        // `line` is already 1 when the first help line went beside the name, so nothing is printed
        // twice.
        for (; line < help.size(); ++line) {
            text += std::string(helpColumn, ' ') + help[line] + "\n";
        }
    }
    text += "  --version             the version\n";
    text += "  --help                this text\n";
    const std::vector<std::string> status = wrap("exit status: " + table.exitStatus, usageWidth);
    for (size_t line = 0; line < status.size(); ++line) {
        // The break goes before each line but the first, so that the text does not end in one.
        text += (line > 0 ? "\n" : "") + status[line];
    }
    return text;
}

std::string shortUsage(const CommandLineTable& table) {
    return "usage: " + table.program + " " + table.synopsis + "\n" + table.program +
           " --help lists every option";
}

std::string versionText(const std::string& program) {
    return program + " " + projectVersion();
}

// Text from the table goes through roff() and the requests are written raw; a new field added
// unescaped could be read as a request or an escape.
std::string manualPage(const CommandLineTable& table) {
    std::string page = ".TH " + roff(upper(table.program)) + " 1 \"\" \"Flowmote " +
                       projectVersion() + "\" \"User Commands\"\n";
    page += ".SH NAME\n" + roff(table.program) + " \\- " + roff(table.summary) + "\n";
    page += ".SH SYNOPSIS\n.B " + roff(table.program) + "\n" + roff(table.synopsis) + "\n";
    page += ".SH DESCRIPTION\n";
    // Lines that start with a blank keep their layout; the others are filled.
    std::istringstream description(table.description);
    bool laidOut = false;
    for (std::string line; std::getline(description, line);) {
        const bool indented = !line.empty() && line[0] == ' ';
        // A request is written only where the layout changes. An empty line counts as not
        // indented, so it ends a laid-out block before its .PP.
        if (indented != laidOut) {
            page += indented ? ".nf\n" : ".fi\n";
            laidOut = indented;
        }
        page += line.empty() ? ".PP\n" : roff(line) + "\n";
    }
    // A description that ends in a laid-out block would otherwise leave the options unfilled.
    if (laidOut) {
        page += ".fi\n";
    }
    page += ".SH OPTIONS\n";
    for (const OptionEntry& option : table.options) {
        if (option.name.empty()) {
            page += ".SS \"" + roff(option.help) + "\"\n";
            continue;
        }
        // .TP takes the next line as the tag and what follows as its indented body, so name and
        // value must stay on one line.
        page += ".TP\n\\fB" + roff(option.name) + "\\fR";
        page += option.value.empty() ? "\n" : " \\fI" + roff(option.value) + "\\fR\n";
        std::istringstream help(option.help);
        for (std::string line; std::getline(help, line);) {
            page += roff(line) + "\n";
        }
    }
    page += ".TP\n\\fB\\-\\-version\\fR\nthe version\n";
    page += ".TP\n\\fB\\-\\-help\\fR\nthe usage\n";
    page += ".SH EXIT STATUS\n" + roff(table.exitStatus);
    return page;
}

std::string nearestName(const std::string& given, const std::vector<std::string>& names) {
    std::string best;
    // The bound is exclusive, so at most two edits pass; it shrinks with each better match, and on
    // a tie the earlier name stays.
    size_t bestDistance = 3;
    for (const std::string& name : names) {
        const size_t longer = std::max(given.size(), name.size());
        // The difference in length is a lower bound of the distance, which spares building the
        // table for hopeless pairs.
        if (longer - std::min(given.size(), name.size()) >= bestDistance) {
            continue;  // more letters apart than a near miss; long texts are not compared
        }
        const size_t distance = editDistance(given, name);
        // Leading dashes do not count as letters: "--fps" has 3, so one edit passes (2 <= 3) but
        // two do not (4 > 3). For a name of dashes alone, the inner min turns npos into the size
        // and gives 0.
        const size_t letters = name.size() - std::min(name.size(), name.find_first_not_of('-'));
        if (distance < bestDistance && distance * 2 <= letters) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

const char* projectVersion() {
    return FLOWMOTE_VERSION;
}

// With 0 values the parser refuses "--name=x" before the setter is reached, and the wrapper itself
// never refuses.
OptionEntry flagOption(std::string name, std::string help, std::function<void()> set) {
    return OptionEntry{std::move(name), "", 0, std::move(help),
                       [set](const std::vector<std::string>&) -> std::optional<Problem> {
                           set();
                           return std::nullopt;
                       }};
}
