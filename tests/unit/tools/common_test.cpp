// The tools' shared plumbing: the pending output replaces its target only when committed and
// leaves no file behind otherwise (destroyed, failed, or ended by a signal); the path names;
// the progress line's delay, rate and clearing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Paths.h"
#include "PendingOutput.h"
#include "ProgressLine.h"

namespace {

namespace fs = std::filesystem;
using Naming = PendingOutput::Naming;

class PendingOutputTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "flowmote-tools-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        target_ = folder_ + "/out.gslib";
        writeFile(target_, "old");
    }
    void TearDown() override { fs::remove_all(folder_); }

    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the folder, dot files too.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // The folder holds the old target and nothing else.
    void expectUntouched() const {
        EXPECT_EQ(listing(), std::set<std::string>{"out.gslib"});
        EXPECT_EQ(readFile(target_), "old");
    }

    std::string folder_;
    std::string target_;
};

TEST_F(PendingOutputTest, ReplacesTheTargetOnlyOnCommit) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const struct {
        Naming naming;
        bool throughStream;
        const char* prefix;  // of the temporary file's name
    } cases[] = {
        {Naming::Suffixed, false, "out.gslib.partial-"},
        {Naming::Hidden, true, ".out.gslib.partial-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        writeFile(target_, "old");
        PendingOutput pending;
        ASSERT_TRUE(pending.create(target_, c.naming)) << std::strerror(pending.error());
        if (c.throughStream) {
            std::FILE* stream = pending.stream();
            ASSERT_NE(stream, nullptr);
            std::fputs("new", stream);
        } else {
            ASSERT_TRUE(pending.write("new", 3));
        }
        const std::string temporary = fs::path(pending.path()).filename().string();
        EXPECT_EQ(temporary.rfind(c.prefix, 0), 0u) << temporary;
        EXPECT_EQ(listing(), (std::set<std::string>{"out.gslib", temporary}));
        EXPECT_EQ(readFile(target_), "old");

        ASSERT_TRUE(pending.commit()) << std::strerror(pending.error());
        EXPECT_EQ(listing(), std::set<std::string>{"out.gslib"});
        EXPECT_EQ(readFile(target_), "new");
        struct stat info {};
        ASSERT_EQ(::stat(target_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);  // as a new file, not mkstemp's 0600
    }
}

TEST_F(PendingOutputTest, DestroyedUncommittedLeavesTheOldTargetAndNoFile) {
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "written");
        {
            PendingOutput pending;
            ASSERT_TRUE(pending.create(target_, Naming::Hidden));
            ASSERT_TRUE(pending.write("new", 3));
            if (synced) {
                ASSERT_TRUE(pending.sync());
            }
        }
        expectUntouched();
    }
}

TEST_F(PendingOutputTest, AFailureKeepsTheOldTargetAndLeavesNoFile) {
    // Not writable: a folder that does not exist, a path beyond the system's longest.
    PendingOutput pending;
    EXPECT_FALSE(pending.create(folder_ + "/no-such-folder/out.gslib", Naming::Suffixed));
    EXPECT_EQ(pending.error(), ENOENT);
    const std::string tooLong = folder_ + "/" + std::string(PATH_MAX, 'a');
    EXPECT_FALSE(PendingOutput::fits(tooLong, Naming::Hidden));
    EXPECT_FALSE(pending.create(tooLong, Naming::Hidden));
    EXPECT_EQ(pending.error(), ENAMETOOLONG);

    // The rename fails: the target is a folder that holds a file.
    const std::string taken = folder_ + "/taken";
    fs::create_directory(taken);
    writeFile(taken + "/inside", "");
    ASSERT_TRUE(pending.create(taken, Naming::Suffixed));
    ASSERT_TRUE(pending.write("new", 3));
    EXPECT_FALSE(pending.commit());
    EXPECT_NE(pending.error(), 0);
    EXPECT_TRUE(pending.path().empty());
    fs::remove_all(taken);
    expectUntouched();

    // A write fails halfway (beyond the file size limit, in a child process of its own).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        std::signal(SIGXFSZ, SIG_IGN);
        PendingOutput failing;
        const std::string big(8192, 'x');
        const bool refused = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                             failing.create(target_, Naming::Suffixed) &&
                             !failing.write(big.data(), big.size()) && failing.error() == EFBIG &&
                             failing.path().empty();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expectUntouched();
}

TEST_F(PendingOutputTest, ASignalRemovesThePendingFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PendingOutput::removeOnSignals();
            PendingOutput pending;
            if (pending.create(target_, Naming::Suffixed) && pending.write("new", 3)) {
                std::raise(signal);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        expectUntouched();
    }
}

TEST(Paths, BaseNameAndParent) {
    const struct {
        const char* path;
        const char* base;
        const char* parent;
    } cases[] = {
        {"frame.png", "frame.png", "."},
        {"frames/frame-00001.png", "frame-00001.png", "frames"},
        {"/movie.mp4", "movie.mp4", "/"},
        {"/home/me/out/movie.mp4", "movie.mp4", "/home/me/out"},
        {"./a.b.c", "a.b.c", "."},
        {"frames/", "", "frames"},
        {"", "", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseNameOf(c.path), c.base) << c.path;
        EXPECT_EQ(parentOf(c.path), c.parent) << c.path;
    }
}

TEST(ProgressLine, DrawsAfterTheDelayAtMostTenTimesASecondAndClears) {
    using namespace std::chrono_literals;
    const ProgressLine::Clock::time_point start{};
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        ProgressLine hidden(stream, false, 0s, start);
        EXPECT_FALSE(hidden.due(start + 5s, true));
        hidden.show("hidden", start + 5s);
        hidden.clear();
    }
    {
        ProgressLine line(stream, true, 1s, start);
        EXPECT_FALSE(line.due(start + 999ms, true));  // not even the last step before the delay
        EXPECT_TRUE(line.due(start + 1s, false));
        line.show("reading  42%", start + 1s);
        EXPECT_FALSE(line.due(start + 1050ms, false));
        EXPECT_TRUE(line.due(start + 1050ms, true));
        EXPECT_TRUE(line.due(start + 1100ms, false));
        line.show("writing 100%", start + 1100ms);
        line.clear();
        line.clear();
        line.show("again", start + 2s);
    }  // cleared when it goes
    std::rewind(stream);
    char text[256] = {};
    const size_t size = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text, size),
              "\rreading  42%\x1b[K\rwriting 100%\x1b[K\r\x1b[K\ragain\x1b[K\r\x1b[K");
}

}  // namespace
