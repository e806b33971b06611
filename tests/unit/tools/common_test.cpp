// The tools' shared plumbing: the pending output replaces its target only when committed and
// leaves no file behind otherwise (destroyed, failed, or ended by a signal); the path names;
// the progress line's delay, rate and clearing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
#include <vector>

#include "Paths.h"
#include "PendingOutput.h"
#include "ProgressLine.h"

namespace {

namespace fs = std::filesystem;
using Naming = PendingOutput::Naming;

// Runs the tools' output replacement, path splitting and progress line against a real file system,
// with real processes and signals. Each fixture test starts in a fresh temporary folder whose one
// file reads "old", takes a pending output through create, write and commit or breaks that
// sequence off, then compares the folder's names and contents with what should be left. Parts that
// need a process-wide limit or a deadly signal run in a forked child, and the parent reads the
// verdict from its wait status. The path and progress tests use no fixture; the progress test
// passes in its own clock times, so nothing waits.
class PendingOutputTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string,
        // which afterwards holds the folder's real name.
        std::string pattern = testing::TempDir() + "flowmote-tools-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        target_ = folder_ + "/out.gslib";
        writeFile(target_, "old");
    }
    void TearDown() override { fs::remove_all(folder_); }

    static void writeFile(const std::string& path, const std::string& text) {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the folder, dot files too.
    std::set<std::string> listing() const {
        // A set puts the names in order, since directory iteration promises none.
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
    // The mask can only be read by setting it, so it is changed and put straight back. A mask of
    // 022 makes the mode expected after the commit 0666 & ~022 = 0644.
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
        // The stream is not flushed here, so finding "new" after the commit also covers text that
        // stdio may still hold in its buffer.
        if (c.throughStream) {
            std::FILE* stream = pending.stream();
            ASSERT_NE(stream, nullptr);
            std::fputs("new", stream);
        } else {
            ASSERT_TRUE(pending.write("new", 3));
        }
        const std::string temporary = fs::path(pending.path()).filename().string();
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with";
        // the rest of the name is left open.
        EXPECT_EQ(temporary.rfind(c.prefix, 0), 0u) << temporary;
        // The pending file must sit beside its target: a rename within one folder stays on one
        // file system.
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
    // The second round syncs before the object goes, to show that data forced to disk still does
    // not count as committed. The inner block ends the object's life before the folder is checked.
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
    // The last name alone is PATH_MAX characters long, so the whole path is over the limit
    // whatever the folder's length.
    const std::string tooLong = folder_ + "/" + std::string(PATH_MAX, 'a');
    EXPECT_FALSE(PendingOutput::fits(tooLong, Naming::Hidden));
    EXPECT_FALSE(pending.create(tooLong, Naming::Hidden));
    EXPECT_EQ(pending.error(), ENAMETOOLONG);

    // The rename fails: the target became a folder that holds a file after the pending file
    // was made.
    const std::string taken = folder_ + "/taken";
    // The same object is used again after two failed creates, so a failure has to leave it ready
    // for another one.
    ASSERT_TRUE(pending.create(taken, Naming::Suffixed));
    ASSERT_TRUE(pending.write("new", 3));
    // The folder is made only now because create refuses a target that is already a folder. A file
    // cannot be renamed over a directory, so the commit has to fail.
    fs::create_directory(taken);
    writeFile(taken + "/inside", "");
    EXPECT_FALSE(pending.commit());
    EXPECT_NE(pending.error(), 0);
    // An empty path shows that the failed commit has already given up its pending file, before the
    // destructor runs.
    EXPECT_TRUE(pending.path().empty());
    fs::remove_all(taken);
    expectUntouched();

    // A write fails halfway (beyond the file size limit, in a child process of its own).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Of the 8192 bytes only the first 4096 fit under the limit, so the failure comes after
        // part of the data is written. SIGXFSZ is ignored because its default action would end the
        // child before write could report EFBIG.
        const rlimit limit{4096, 4096};
        std::signal(SIGXFSZ, SIG_IGN);
        PendingOutput failing;
        const std::string big(8192, 'x');
        // An assertion that fails in the child would not reach the parent's results, so the
        // conditions are joined into one value and returned as the exit status. The chain stops at
        // the first condition that does not hold.
        const bool refused = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                             failing.create(target_, Naming::Suffixed) &&
                             !failing.write(big.data(), big.size()) && failing.error() == EFBIG &&
                             failing.path().empty();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so WIFEXITED is tested first; a
    // child ended by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expectUntouched();
}

TEST_F(PendingOutputTest, ASignalRemovesThePendingFile) {
    for (const int signal : PendingOutput::endingSignals()) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};  // SIGQUIT, SIGABRT and the like would dump one
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Called in the child, so that the test process keeps its own signal handling.
            PendingOutput::removeOnSignals();
            PendingOutput pending;
            if (pending.create(target_, Naming::Suffixed) && pending.write("new", 3)) {
                // If the signal does not end the process, raise returns and the child leaves with
                // status 1, which the WIFSIGNALED check rejects.
                std::raise(signal);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die of the very signal it raised, not exit with a code, so the parent
        // still sees the true cause after the clean-up.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        expectUntouched();
    }
}

TEST_F(PendingOutputTest, AtTheFileSizeLimitAWriteFailsAndSaysSo) {
    // In a child of its own: the limit and the signals are the process's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The test sets no SIG_IGN of its own: without this call the write past the limit would
        // end the child by signal, and the check for a normal exit would fail.
        PendingOutput::removeOnSignals();  // which ignores SIGXFSZ
        const rlimit limit{4096, 4096};
        PendingOutput pending;
        const std::string big(8192, 'x');
        const bool refused = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                             pending.create(target_, Naming::Suffixed) &&
                             !pending.write(big.data(), big.size()) &&
                             PendingOutput::describe(pending.error()) == "file size limit reached";
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expectUntouched();
}

TEST_F(PendingOutputTest, ATargetOfAnotherKindIsRefusedWithoutAnOpen) {
    const std::string folder = folder_ + "/folder";
    const std::string pipe = folder_ + "/pipe";
    const std::string socket = folder_ + "/socket";
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);  // an open would wait for a reader
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size() + 1 bytes to include the terminating
    // zero.
    ASSERT_LT(socket.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    // Binding is what creates the socket's file in the folder; no listen or connection is needed
    // for its kind to show.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(pipe, folder_ + "/to-pipe");
    // Each of the two links leads to the other, so following either one ends in ELOOP, whose
    // message closes the expected refusal.
    fs::create_symlink("loop-b", folder_ + "/loop-a");
    fs::create_symlink("loop-a", folder_ + "/loop-b");
    fs::create_symlink("/dev/null", folder_ + "/to-null");
    const struct {
        std::string target;
        std::string refusal;
    } cases[] = {
        {folder, "is a folder, not a regular file"},
        {folder + "/", "is a folder, not a regular file"},
        {pipe, "is a named pipe, not a regular file"},
        {socket, "is a socket, not a regular file"},
        {folder_ + "/to-pipe", "leads to " + pipe + ", a named pipe, not a regular file"},
        {folder_ + "/to-null", "leads to /dev/null, a character device, not a regular file"},
        {folder_ + "/loop-a",
         "is a symbolic link that cannot be followed: Too many levels of symbolic links"},
        {"/dev/null", "is a character device, not a regular file"},
    };
    // Taken once all the special files and links exist, so a refused create that adds or removes a
    // name shows up as a difference.
    const std::set<std::string> before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(PendingOutput::refusalOf(c.target), c.refusal);
        if (c.target.rfind(folder_, 0) != 0) {
            continue;  // nothing is made outside the test's folder, even to be refused
        }
        PendingOutput pending;
        EXPECT_FALSE(pending.create(c.target, Naming::Suffixed));
        EXPECT_EQ(pending.refusal(), c.refusal);
        EXPECT_NE(pending.error(), 0);
        EXPECT_EQ(listing(), before);
    }
    ::close(listener);
    // The names alone would not reveal a pipe or socket replaced by a regular file, so the kinds
    // are checked as well.
    struct stat info {};
    EXPECT_TRUE(::stat(pipe.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode));
    EXPECT_TRUE(::stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode));
    // An empty refusal means the target is acceptable: an existing regular file, or a name not yet
    // taken.
    EXPECT_EQ(PendingOutput::refusalOf(target_), "");
    EXPECT_EQ(PendingOutput::refusalOf(folder_ + "/new.gslib"), "");
}

TEST_F(PendingOutputTest, ALinkIsWrittenThroughAndStaysALink) {
    // The files the links lead to are in a folder of their own.
    const std::string other = folder_ + "/other";
    fs::create_directory(other);
    const struct {
        const char* name;
        std::vector<std::string> chain;  // each link's text, the last the file's name
        bool exists;                     // whether the file is there before
    } cases[] = {
        {"absolute", {other + "/a.gslib"}, true},
        {"relative", {"other/b.gslib"}, true},
        {"chain", {"hop", "other/c.gslib"}, true},
        {"dangling", {other + "/d.gslib"}, false},
        {"dangling chain", {"hop2", "other/e.gslib"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = folder_ + "/link";
        fs::create_symlink(c.chain[0], link);
        // Each link is named by the entry before it and holds the entry at hop. For "chain", link
        // leads to "hop", and "hop" leads to "other/c.gslib".
        for (size_t hop = 1; hop < c.chain.size(); ++hop) {
            fs::create_symlink(c.chain[hop], folder_ + "/" + c.chain[hop - 1]);
        }
        const std::string file = folder_ + "/" + c.chain.back();
        // A relative link text is resolved from the folder that holds the link, so "other/b.gslib"
        // lies under folder_, while an absolute one is used as it stands.
        const std::string fileIn = c.chain.back()[0] == '/' ? c.chain.back() : file;
        if (c.exists) {
            writeFile(fileIn, "old");
        }
        PendingOutput pending;
        ASSERT_TRUE(pending.create(link, Naming::Suffixed)) << std::strerror(pending.error());
        // The pending file belongs beside the real file, not beside the link; the rename then
        // replaces the file and leaves the link alone.
        EXPECT_EQ(fs::path(pending.path()).parent_path(), fs::path(fileIn).parent_path());
        ASSERT_TRUE(pending.write("new", 3));
        ASSERT_TRUE(pending.commit()) << std::strerror(pending.error());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.chain[0]);
        EXPECT_EQ(readFile(link), "new");
        EXPECT_EQ(readFile(fileIn), "new");
        // Nothing else beside it: no pending file left.
        EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
        // Every case uses the name "link" and counts the files in "other", so both must be cleared
        // before the next round.
        fs::remove(link);
        for (size_t hop = 1; hop < c.chain.size(); ++hop) {
            fs::remove(folder_ + "/" + c.chain[hop - 1]);
        }
        fs::remove(fileIn);
    }
    // This removes only an empty directory, so a leftover file would make it throw.
    fs::remove(other);
    expectUntouched();
}

TEST_F(PendingOutputTest, AReplacedFileKeepsItsModeAndANewOneHasTheUsual) {
    const mode_t mask = ::umask(022);
    // None of these is the 0644 a new file would get under the mask. With 0444 the old file is
    // read-only, yet it can be replaced, since a rename needs write permission on the folder
    // rather than the file.
    for (const mode_t mode : {0600, 0640, 0755, 0444}) {
        SCOPED_TRACE(mode);
        ::chmod(target_.c_str(), mode);
        PendingOutput pending;
        ASSERT_TRUE(pending.create(target_, Naming::Suffixed));
        ASSERT_TRUE(pending.write("new", 3) && pending.commit());
        struct stat info {};
        ASSERT_EQ(::stat(target_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    const std::string fresh = folder_ + "/fresh.gslib";
    PendingOutput pending;
    ASSERT_TRUE(pending.create(fresh, Naming::Suffixed));
    ASSERT_TRUE(pending.write("new", 3) && pending.commit());
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ::umask(mask);
}

TEST(Paths, BaseNameAndParent) {
    // The path is split at its last slash: "frames/" gives an empty base and the parent "frames".
    // Without a slash the parent is ".", and a file directly under the root keeps "/" rather than
    // an empty parent.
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
        // A line switched off is never due and writes nothing, so the expected text begins with
        // the second line's output.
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
        // Only 50 ms have passed since the last draw, too soon for an ordinary step but not for
        // the last one; at 1100 ms the full tenth of a second is over.
        EXPECT_FALSE(line.due(start + 1050ms, false));
        EXPECT_TRUE(line.due(start + 1050ms, true));
        EXPECT_TRUE(line.due(start + 1100ms, false));
        line.show("writing 100%", start + 1100ms);
        line.clear();
        // The second clear finds nothing drawn and adds no bytes: the expected text has a single
        // erase between "writing 100%" and "again".
        line.clear();
        line.show("again", start + 2s);
    }  // cleared when it goes
    std::rewind(stream);
    char text[256] = {};
    const size_t size = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    // Each draw returns to the first column, writes its text and erases the rest of the row, so a
    // shorter text leaves no tail of a longer one. The last erase comes from the destructor.
    EXPECT_EQ(std::string(text, size),
              "\rreading  42%\x1b[K\rwriting 100%\x1b[K\r\x1b[K\ragain\x1b[K\r\x1b[K");
}

}  // namespace
