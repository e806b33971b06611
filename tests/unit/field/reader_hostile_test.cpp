// Damaged field files of hundreds of megabytes, made at test time: sparse runs of NUL
// bytes, a row of millions of tokens, a token of hundreds of megabytes, carriage returns
// for line ends, no line feed at all, random bytes. Each is read by the program's reader and
// by flowmote-field check, once as it is and once in a child process limited to 512 MB of
// address space: the verdict (values, messages, check's report and exit status) must be
// the same, and must be what the reader's rules say. A reader that held whole lines or
// whole tokens would run out of memory in the child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FieldTool.h"
#include "field_test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLOWMOTE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FLOWMOTE_UNDER_ASAN 1
#endif

namespace {

const std::string countMessage =
    "Cannot read the component count. Second line of input file must begin with an integer "
    "of 0 or more.\n";

constexpr int64_t megabyte = int64_t{1} << 20;
constexpr rlim_t addressSpaceLimit = rlim_t{512} << 20;

// Writes a file piece by piece, with runs of a repeated text written a block at a time.
class FileWriter {
public:
    explicit FileWriter(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd, 0) << path;
    }
    ~FileWriter() { ::close(fd); }

    void put(const std::string& text) { putBytes(text.data(), text.size()); }

    // `unit` repeated until `bytes` bytes are written (the last copy may be cut).
    void repeat(const std::string& unit, int64_t bytes) {
        std::string block;
        while (static_cast<int64_t>(block.size()) < megabyte) {
            block += unit;
        }
        block.resize(static_cast<size_t>(megabyte - megabyte % static_cast<int64_t>(unit.size())));
        for (int64_t left = bytes; left > 0;) {
            const size_t now = static_cast<size_t>(std::min<int64_t>(left, block.size()));
            putBytes(block.data(), now);
            left -= static_cast<int64_t>(now);
        }
    }

    // Extends the file to `size` bytes without writing them: a sparse run of NUL bytes.
    void extendTo(int64_t size) { EXPECT_EQ(::ftruncate(fd, size), 0); }

    // Leaves `bytes` bytes unwritten before what comes next: a hole in the file.
    void skip(int64_t bytes) { EXPECT_GE(::lseek(fd, bytes, SEEK_CUR), 0); }

    // `bytes` bytes from a fixed-seed generator; with `noDigits` the digits become 'x'.
    void random(int64_t bytes, bool noDigits) {
        std::mt19937_64 generator(20261215);
        std::string block(static_cast<size_t>(megabyte), '\0');
        for (int64_t left = bytes; left > 0; left -= megabyte) {
            for (size_t n = 0; n < block.size(); n += 8) {
                const uint64_t word = generator();
                std::memcpy(&block[n], &word, sizeof word);
            }
            if (noDigits) {
                std::replace_if(
                    block.begin(), block.end(), [](char c) { return c >= '0' && c <= '9'; }, 'x');
            }
            putBytes(block.data(), static_cast<size_t>(std::min<int64_t>(left, megabyte)));
        }
    }

private:
    void putBytes(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            ASSERT_GT(written, 0);
            data += written;
            size -= static_cast<size_t>(written);
        }
    }

    int fd;
};

// What the program and the check tool make of a file, as one text: the read (values bit for
// bit, names, sizes, the message) and check's whole output and exit status.
struct Verdict {
    std::string read;
    std::string check;
    int checkStatus = -1;
};

// `read` is given the read's outcome when it is wanted after the verdict.
Verdict judge(const std::string& path, ReadOutcome* read = nullptr) {
    Verdict verdict;
    ReadOutcome own;
    ReadOutcome& outcome = read ? *read : own;
    outcome = readCapturing(path, 7);
    verdict.read = describe(outcome);
    StdoutCapture capture;
    verdict.checkStatus = runCheck({path});
    verdict.check = capture.text();
    return verdict;
}

std::string asText(const Verdict& verdict) {
    return verdict.read + "\n--- check (exit " + std::to_string(verdict.checkStatus) + ")\n" +
           verdict.check;
}

// judge() in a child process whose address space is limited to `limit` bytes; the child's
// verdict as text, or a failure when it did not finish.
std::string judgeUnderLimit(const std::string& path, rlim_t limit) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) {
            ::_exit(3);
        }
        const std::string text = asText(judge(path));
        for (size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(pipeEnds[1], text.data() + done, text.size() - done);
            if (written <= 0) {
                ::_exit(4);
            }
            done += static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child under the limit did not finish (status " << status << ")";
    return text;
}

struct HostileCase {
    const char* name;
    std::function<void(FileWriter&)> write;
    std::string printed;  // the reader's message, "" when it loads
    int checkStatus;
    // The samples the rules give, node by node in memory order; nodes beyond the list are 0.
    std::vector<float> samples;
    std::vector<std::string> checkLines;  // lines check's report must hold
};

// `text` written `times` times.
std::string repeatedEscape(const std::string& text, int times) {
    std::string result;
    for (int n = 0; n < times; ++n) {
        result += text;
    }
    return result;
}

// The demo fields' header: 64^3 nodes of three components.
const std::string header64 = "64 64 64\n3\nvx\nvy\nvz\n";

std::vector<HostileCase> hostileCases() {
    const int64_t run = 256 * megabyte;
    return {
        {"sparse: a 64^3 header, then NUL bytes and no line feed",
         [](FileWriter& out) {
             out.put(header64);
             out.extendTo(512 * megabyte);
         },
         "",
         1,
         {},
         {"line 6: value 1 \"" + repeatedEscape("\\x00", 80) + "...(" +
              std::to_string(512 * megabyte - static_cast<int64_t>(header64.size())) +
              " bytes)\" supplies no value (read as 0)",
          "line 6: short row, 1 of 3 values (the rest read as 0)",
          "lines 7 to 262149: missing, the file ends at line 6 (262143 rows read as 0)",
          "verdict: loads with 786432 values missing, read as 0 (exit 1)"}},
        {"sparse: no line feed at all",
         [](FileWriter& out) {
             out.put("64 64 64");
             out.extendTo(400 * megabyte);
         },
         countMessage,
         2,
         {},
         {"verdict: rejected at line 2; the program loads no samples, so "
          "particles stand still (exit 2)"}},
        {"sparse: holes inside rows, data after them",
         [](FileWriter& out) {
             out.put("1 1 4\n1\nv\n1");
             out.skip(200 * megabyte);
             out.put(" 2\n3");
             out.skip(100 * megabyte + 12345);
             out.put("\n4\n");
         },
         "",
         1,
         {1, 3, 4, 0},
         {"line 4: only a prefix read: value 1 \"1" + repeatedEscape("\\x00", 79) + "...(" +
              std::to_string(200 * megabyte + 1) + " bytes)\" read as \"1\"",
          "line 4: extra tokens ignored from \"2\" on",
          "lines 7 to 7: missing, the file ends at line 6 (1 rows read as 0)"}},
        {"one row of millions of tokens",
         [run](FileWriter& out) {
             out.put("1 1 3\n3\nvx\nvy\nvz\n1 2 3 ");
             out.repeat("4.5 ", run);
             out.put("\n-1 -2 -3\n7 8 9\n");
         },
         "",
         0,
         {1, 2, 3, -1, -2, -3, 7, 8, 9},
         {"line 6: extra tokens ignored from \"4.5\" on", "verdict: every value loads (exit 0)"}},
        {"one token of hundreds of megabytes: leading zeros",
         [run](FileWriter& out) {
             out.put("1 1 2\n1\nv\n");
             out.repeat("0", run);
             out.put("7.5\n-5\n");
         },
         "",
         0,
         {7.5f, -5},
         {"verdict: every value loads (exit 0)"}},
        {"one token of hundreds of megabytes: digits beyond the double range",
         [run](FileWriter& out) {
             out.put("1 1 2\n1\nv\n");
             out.repeat("1", run);
             out.put("\n5\n");
         },
         "",
         1,
         {0, 5},
         {"line 4: value 1 \"" + std::string(80, '1') + "...(" + std::to_string(run) +
          " bytes)\" supplies no value (read as 0)"}},
        {"runs of NUL bytes inside rows",
         [run](FileWriter& out) {
             out.put("1 1 3\n2\na\nb\n1 ");
             out.repeat(std::string(1, '\0'), run / 2);
             out.put(" 9\n");
             out.put(std::string("\0\0 3\n4 5", 8));
             out.repeat(std::string(1, '\0'), run / 2);
             out.put("\n");
         },
         "",
         1,
         {1, 0, 0, 3, 4, 5},
         {"line 5: value 2 \"" + repeatedEscape("\\x00", 80) + "...(" + std::to_string(run / 2) +
              " bytes)\" supplies no value (read as 0)",
          "line 6: value 1 \"\\x00\\x00\" supplies no value (read as 0)",
          "line 7: only a prefix read: value 2 \"5" + repeatedEscape("\\x00", 79) + "...(" +
              std::to_string(run / 2 + 1) + " bytes)\" read as \"5\""}},
        {"carriage returns for line ends",
         [run](FileWriter& out) {
             out.put("2 2 2\r3\rvx\rvy\rvz\r");
             out.repeat("1 2 3\r", run);
         },
         countMessage,
         2,
         {},
         {}},
        {"blanks and no line feed after the header",
         [run](FileWriter& out) {
             out.put("2 2 2\n1\nv\n");
             out.repeat(" \t\r", run);
         },
         "",
         1,
         {},
         {"line 4: short row, 0 of 1 values (the rest read as 0)"}},
        {"random bytes without digits: no token is a number",
         [](FileWriter& out) {
             out.put("16 16 16\n3\nvx\nvy\nvz\n");
             out.random(128 * megabyte, true);
         },
         "",
         1,
         {},
         {}},
    };
}

// Rows of random bytes, all 256 values, can be anything; the verdict must still be the same
// with and without the limit (compared below), with no NaN among the values.
HostileCase randomBytes() {
    return {"random bytes",
            [](FileWriter& out) {
                out.put("16 16 16\n3\nvx\nvy\nvz\n");
                out.random(128 * megabyte, false);
            },
            "",
            1,
            {},
            {}};
}

}  // namespace

TEST(FieldReaderHostile, SameVerdictUnderA512MegabyteAddressSpaceLimit) {
#if defined(FLOWMOTE_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow "
                    "memory, so no process of this build can run under a 512 MB limit";
#endif
    std::vector<HostileCase> cases = hostileCases();
    cases.push_back(randomBytes());
    // In memory when the system has a memory file system: the files are written for
    // nothing but this test, one at a time.
    std::error_code error;
    const bool memoryFolder = std::filesystem::is_directory("/dev/shm", error);
    ScratchFolder folder(memoryFolder ? std::filesystem::path("/dev/shm")
                                      : std::filesystem::path());
    const std::string path = (folder.path / "hostile.gslib").string();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FileWriter out(path);
            c.write(out);
        }
        ReadOutcome read;
        const Verdict verdict = judge(path, &read);
        EXPECT_EQ(judgeUnderLimit(path, addressSpaceLimit), asText(verdict));
        EXPECT_EQ(verdict.checkStatus, c.checkStatus);
        for (const std::string& line : c.checkLines) {
            EXPECT_NE(verdict.check.find(line + "\n"), std::string::npos) << line << "\nin\n"
                                                                          << verdict.check;
        }
        EXPECT_EQ(read.printed, c.printed);
        if (c.printed.empty()) {
            ASSERT_NE(read.samples, nullptr);
            const int64_t count =
                int64_t{read.field.U} * read.field.V * read.field.W * read.field.components;
            const bool anyValue = std::string(c.name) == "random bytes";
            for (int64_t n = 0; n < count; ++n) {
                ASSERT_FALSE(std::isnan(read.samples[n])) << n;
                if (!anyValue) {
                    const float expected =
                        n < static_cast<int64_t>(c.samples.size()) ? c.samples[n] : 0.0f;
                    ASSERT_EQ(read.samples[n], expected) << "value " << n;
                }
            }
        } else {
            EXPECT_EQ(read.samples, nullptr);
        }
    }
}
