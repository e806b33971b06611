// PNG files through libpng, videos through ffmpeg; see Output.h.
#include "Output.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Paths.h"
#include "PendingOutput.h"
#include "Process.h"
#include "common/PrintableText.h"

namespace {

// Only ASCII letters change, whatever the locale; the bytes of a UTF-8 name pass through
// untouched.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The size test comes first because the subtraction is unsigned: a text shorter than the tail
// would wrap to a huge position and make compare throw.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The default argument is evaluated at each call, before the body runs, so errno is captured
// before the string building here can change it. Callers with a saved error pass it explicitly.
std::string cause(const std::string& what, const std::string& path, int error = errno) {
    return what + " " + printableText(path) + ": " + PendingOutput::describe(error);
}

// A new, empty file beside `path`, named with a dot first so that it stays out of a listing
// of the frames; made with O_EXCL, so that it proves the folder writable and clobbers
// nothing. The problem when it cannot be made, which names `path` when it is of a kind no
// output replaces (a named pipe, a device).
std::optional<Problem> makeTemporary(PendingOutput& pending, const std::string& path) {
    if (!pending.create(path, PendingOutput::Naming::Hidden)) {
        // A refusal concerns the path itself, so the message names it; any other failure is about
        // creating a file there, so it names the parent folder.
        return causeProblem(!pending.refusal().empty()
                                ? "cannot write " + printableText(path) + ": " + pending.refusal()
                                : cause("cannot write in", parentOf(path), pending.error()));
    }
    return std::nullopt;
}

// Whether a child that failed writing `path` stopped at the file size limit: ended by
// SIGXFSZ, or (ignoring it, its write failed with EFBIG) with the file as large as the
// limit lets one grow.
bool stoppedAtSizeLimit(int status, const std::string& path) {
    // waitChild returns -1 when it could not get a status, and the wait macros would misread that
    // as bits of a real one, hence the sign test.
    if (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        return true;
    }
    rlimit limit{};
    struct stat info {};
    // This looks at the file on disk, so it has to run before the caller discards the temporary
    // file.
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           ::stat(path.c_str(), &info) == 0 && static_cast<rlim_t>(info.st_size) >= limit.rlim_cur;
}

// Shared by the libpng callbacks and writePng. A writeErrno of 0 means that the failure, if there
// was one, did not come from fwrite.
struct PngWriteState {
    std::FILE* file;
    int writeErrno;
    std::string message;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        // Saved before png_error, which does not return: it goes through pngError and jumps back
        // to the setjmp in writePng.
        state->writeErrno = errno;
        png_error(png, "write failed");
    }
}

void pngFlush(png_structp png) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    std::fflush(state->file);
}

// libpng requires that an error handler does not return. The state comes from the error pointer,
// which is set when the png struct is created, so it is valid even before png_set_write_fn has set
// the I/O pointer.
void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    state->message = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings on standard error.
void pngWarning(png_structp, png_const_charp) {}

// Each frame goes into a temporary file and gets its number only by a successful commit. index_ is
// the next number and written_ lists what discard() must remove. Destroying the sink does not
// remove committed frames; that takes a call to discard().
class PngFolderSink : public FrameSink {
public:
    PngFolderSink(std::string folder, int width, int height)
        : folder_(std::move(folder)), width_(width), height_(height) {}
    ~PngFolderSink() override = default;

    std::optional<Problem> open() override {
        struct stat info {};
        if (stat(folder_.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                // stat succeeded, so errno says nothing useful; it is set here for cause() to pick
                // up through its default argument.
                errno = ENOTDIR;
                return causeProblem(cause("cannot write frames into", folder_));
            }
        } else if (mkdir(folder_.c_str(), 0777) == 0) {
            madeFolder_ = true;
        } else {
            return causeProblem(cause("cannot make the folder", folder_));
        }
        // Proves the folder writable before anything is drawn.
        PendingOutput probe;
        if (std::optional<Problem> problem = makeTemporary(probe, folder_ + "/frame")) {
            // Takes away the folder again if the lines above have just made it.
            discard();
            return problem;
        }
        return std::nullopt;
    }

    std::optional<Problem> write(const std::vector<uint8_t>& rgb) override {
        char name[32];
        // Five digits is a minimum, not a limit: index 7 gives frame-00007.png and index 100000
        // gives frame-100000.png. The longest int still fits the buffer.
        std::snprintf(name, sizeof name, "frame-%05d.png", index_);
        const std::string path = folder_ + "/" + name;
        // The temporary file is held in a member, not a local, so that discard() can also drop a
        // frame that is half written.
        if (std::optional<Problem> problem = makeTemporary(frame_, path)) {
            return problem;
        }
        const std::string temporary = frame_.path();
        std::FILE* file = frame_.stream();
        if (file == nullptr) {
            return causeProblem(cause("cannot write", temporary, frame_.error()));
        }
        if (std::optional<Problem> problem = writePng(file, rgb.data(), width_, height_)) {
            // writePng names no file, so the path is added here: the final one, which the user
            // knows, not the temporary one.
            problem->cause = "cannot write " + printableText(path) + ": " + problem->cause;
            frame_.discard();
            return problem;
        }
        if (!frame_.commit()) {
            return causeProblem(cause("cannot write", path, frame_.error()));
        }
        // Reached only after the commit, so a failed frame uses up no number and discard() never
        // unlinks a path this sink did not put in place.
        written_.push_back(path);
        ++index_;
        return std::nullopt;
    }

    std::optional<Problem> finish() override {
        // Frames of an earlier, longer recording are left alone (they are not ours to
        // remove), but a movie made from the folder would mix them in: say so.
        long stale = 0;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                unsigned number = 0;
                int length = 0;
                // sscanf returns 1 as soon as the number is read, even if ".png" does not follow;
                // %n is then never stored and length stays 0, which is why it is reset for each
                // entry. With index_ at 60, "frame-00075.png" gives 75 and length 15, the end of
                // the name, and counts. "frame-00075.jpg" leaves length 0 and
                // "frame-00075.png.bak" has a dot at 15, so neither does.
                if (std::sscanf(entry->d_name, "frame-%u.png%n", &number, &length) == 1 &&
                    entry->d_name[length] == '\0' && number >= static_cast<unsigned>(index_)) {
                    ++stale;
                }
            }
            closedir(dir);
        }
        if (stale > 0) {
            note_ = printableText(folder_) + " also holds " + std::to_string(stale) +
                    (stale == 1 ? " frame file" : " frame files") + " numbered from " +
                    std::to_string(index_) + " on, from an earlier recording";
        }
        return std::nullopt;
    }

    std::string note() const override { return note_; }

    void discard() override {
        // The files go before the folder, since rmdir removes only an empty one. Clearing the list
        // and the flag makes a second call find nothing to do.
        frame_.discard();
        for (const std::string& path : written_) {
            unlink(path.c_str());
        }
        written_.clear();
        if (madeFolder_) {
            rmdir(folder_.c_str());  // only when empty: nothing of anyone else's goes
            madeFolder_ = false;
        }
    }

    // No frames give just the folder, one frame gives its path alone, and 60 frames give
    // "folder/frame-00000.png .. frame-00059.png".
    std::string describe() const override {
        if (index_ == 0) {
            return folder_;
        }
        char last[32];
        std::snprintf(last, sizeof last, "frame-%05d.png", index_ - 1);
        return folder_ + "/frame-00000.png" + (index_ > 1 ? std::string(" .. ") + last : "");
    }

private:
    std::string folder_;
    int width_;
    int height_;
    int index_ = 0;
    bool madeFolder_ = false;
    PendingOutput frame_;  // the frame being written
    std::vector<std::string> written_;
    std::string note_;
};

// Feeds raw frames through a pipe to an ffmpeg child, which encodes them into a temporary file
// that finish() commits under the real name. The calls run open, write for each frame, then
// finish. A pipe_ or pid_ of -1 means there is nothing to close or no child to wait for, and every
// path that closes or reaps resets it.
class VideoSink : public FrameSink {
public:
    VideoSink(std::string path, OutputKind kind, std::string ffmpeg, int width, int height,
              int framesPerSecond)
        : path_(std::move(path)),
          kind_(kind),
          ffmpeg_(std::move(ffmpeg)),
          width_(width),
          height_(height),
          framesPerSecond_(framesPerSecond) {}
    ~VideoSink() override { discard(); }

    std::optional<Problem> open() override {
        struct stat info {};
        if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return causeProblem(cause("cannot write the video", path_));
        }
        // ffmpeg writes the temporary file by name; commit syncs what it wrote.
        if (std::optional<Problem> problem = makeTemporary(video_, path_)) {
            return problem;
        }
        int frames[2];
        // Close-on-exec keeps the write end out of ffmpeg. If ffmpeg inherited it, its input would
        // never end and finish() would wait for ever. The read end survives because startChild's
        // dup2 onto descriptor 0 makes a copy without the flag.
        if (pipe2(frames, O_CLOEXEC) != 0) {
            Problem problem =
                causeProblem(std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno));
            discard();
            return problem;
        }
        // Raw video has no header, so pixel format, size and rate must be given, and before -i,
        // because ffmpeg applies options to the next file named. -y is needed because the
        // temporary output already exists.
        std::vector<std::string> args = {
            "ffmpeg",      "-hide_banner",
            "-nostdin",    "-loglevel",
            "error",       "-y",
            "-f",          "rawvideo",
            "-pix_fmt",    "rgb24",
            "-video_size", std::to_string(width_) + "x" + std::to_string(height_),
            "-framerate",  std::to_string(framesPerSecond_),
            "-i",          "pipe:0"};
        // Each format is named with -f, so it does not depend on the ending of the temporary
        // file's name.
        switch (kind_) {
        case OutputKind::Mp4:
            args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
                                     "-movflags", "+faststart", "-f", "mp4"});
            break;
        case OutputKind::WebM:
            // For VP9, a bit rate of 0 makes -crf a constant quality setting instead of a quality
            // limit under a target rate.
            args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "32",
                                     "-b:v", "0", "-row-mt", "1", "-f", "webm"});
            break;
        // palettegen delivers its palette only at the end of the input, so ffmpeg holds the frames
        // of the other branch until then, and memory grows with the length of the recording.
        case OutputKind::Gif:
            // One palette for the whole recording, made from its own colours.
            args.insert(args.end(),
                        {"-filter_complex",
                         "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse", "-loop",
                         "0", "-f", "gif"});
            break;
        case OutputKind::Folder:
            break;
        }
        args.push_back(video_.path());
        ChildFds fds;
        fds.in = frames[0];
        fds.err = 2;
        std::optional<Problem> unstarted = startChild(ffmpeg_, args, fds, pid_);
        // The parent must not keep the read end: with it open, a write after ffmpeg's death would
        // fill the pipe and block instead of failing with EPIPE.
        close(frames[0]);
        if (unstarted) {
            close(frames[1]);
            discard();
            return unstarted;
        }
        pipe_ = frames[1];
        return std::nullopt;
    }

    std::optional<Problem> write(const std::vector<uint8_t>& rgb) override {
        const uint8_t* data = rgb.data();
        size_t left = rgb.size();
        // A pipe may take only part of a frame per call: one of 512 by 512 is 786432 bytes,
        // usually more than a pipe holds. The write blocks until ffmpeg catches up. EPIPE is
        // returned only while this process ignores SIGPIPE; otherwise the signal would end it.
        while (left > 0) {
            const ssize_t n = ::write(pipe_, data, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // ffmpeg has gone (EPIPE): its own message is already on standard error.
                const int status = waitChild(pid_);
                // The child has been reaped and its id may be reused, so discard() must not signal
                // it.
                pid_ = -1;
                // Built before discard(), because stoppedAtSizeLimit needs the temporary file
                // still there to measure.
                Problem problem = causeProblem(stoppedAtSizeLimit(status, video_.path())
                                                   ? cause("cannot write", path_, EFBIG)
                                                   : "ffmpeg stopped reading frames (" +
                                                         describeWaitStatus(status) + ")");
                discard();
                return problem;
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
        return std::nullopt;
    }

    std::optional<Problem> finish() override {
        // Closing the pipe is what tells ffmpeg that the frames are over; waiting first would
        // leave both processes waiting for each other.
        close(pipe_);
        pipe_ = -1;
        const int status = waitChild(pid_);
        pid_ = -1;
        // The -1 of a failed wait does not decode as a normal exit, so it counts as a failure too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            Problem problem = causeProblem(stoppedAtSizeLimit(status, video_.path())
                                               ? cause("cannot write", path_, EFBIG)
                                               : "ffmpeg could not make " + printableText(path_) +
                                                     " (" + describeWaitStatus(status) + ")");
            discard();
            return problem;
        }
        if (!video_.commit()) {
            return causeProblem(cause("cannot write", path_, video_.error()));
        }
        return std::nullopt;
    }

    void discard() override {
        if (pipe_ >= 0) {
            close(pipe_);
            pipe_ = -1;
        }
        if (pid_ > 0) {
            // ffmpeg is stopped and waited for before its file is discarded, so that it is no
            // longer writing to it.
            stopChild(pid_);
            pid_ = -1;
        }
        video_.discard();
    }

    std::string describe() const override { return path_; }

private:
    std::string path_;
    OutputKind kind_;
    std::string ffmpeg_;
    int width_;
    int height_;
    int framesPerSecond_;
    PendingOutput video_;
    int pipe_ = -1;
    pid_t pid_ = -1;
};

}  // namespace

// Looks at the text alone, never at the disk: "Clip.MP4" is Mp4 even if a folder has that name,
// and "clip.mp4/" is a Folder.
OutputKind outputKindOf(const std::string& path) {
    const std::string name = lowered(path);
    if (endsWith(name, ".mp4")) {
        return OutputKind::Mp4;
    }
    if (endsWith(name, ".webm")) {
        return OutputKind::WebM;
    }
    if (endsWith(name, ".gif")) {
        return OutputKind::Gif;
    }
    return OutputKind::Folder;
}

std::string unknownOutputExtension(const std::string& path) {
    if (outputKindOf(path) != OutputKind::Folder) {
        return "";
    }
    const std::string name = baseNameOf(path);
    const size_t dot = name.rfind('.');
    // For "clip.mov" the dot is at 4 and 8 - 4 - 1 leaves 3 characters, so ".mov" is returned. A
    // leading dot as in ".frames", a closing dot and an ending of more than 5 characters all mean
    // a folder. The npos test must stay first, since the arithmetic relies on a real position.
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 > 5 ||
        dot + 1 == name.size()) {
        return "";
    }
    for (size_t i = dot + 1; i < name.size(); ++i) {
        // The cast matters: isalnum is undefined for a negative char, which bytes outside ASCII
        // can be.
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return "";
        }
    }
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return "";
    }
    return name.substr(dot);
}

std::optional<Problem> writePng(std::FILE* file, const uint8_t* rgb, int width, int height) {
    PngWriteState state{file, 0, std::string()};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (png == nullptr) {
        return causeProblem("libpng could not start");
    }
    png_infop info = png_create_info_struct(png);
    // Filled before setjmp so that an error jump skips no construction or destruction of the
    // vector. Rows are packed without padding, 3 bytes a pixel: at width 512, row 2 starts at byte
    // 3072. The product is taken in size_t so that it cannot overflow an int.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    }
    // Errors from the libpng calls below land here by longjmp, a second return from setjmp with a
    // nonzero value. A null info takes the same way out without reaching setjmp.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // The system's reason is preferred to the bare "write failed" that pngWrite hands to
        // libpng.
        if (state.writeErrno != 0) {
            return causeProblem(PendingOutput::describe(state.writeErrno));
        }
        return causeProblem("libpng: " +
                            (state.message.empty() ? std::string("out of memory") : state.message));
    }
    png_set_write_fn(png, &state, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Fast: zlib's quickest level and no row filter. On particle frames the filters save
    // a few per cent of the size for two to four times the time.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Encoded bytes may still sit in the stdio buffer, so a full disk can show up only here. The
    // file stays open; closing it is the caller's task.
    if (std::fflush(file) != 0) {
        return causeProblem(PendingOutput::describe(errno));
    }
    return std::nullopt;
}

std::unique_ptr<FrameSink> makePngFolderSink(const std::string& folder, int width, int height) {
    std::string trimmed = folder;
    // The size test keeps "/" itself from becoming an empty name.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();  // "frames/" names the same folder as "frames"
    }
    return std::make_unique<PngFolderSink>(trimmed, width, height);
}

std::unique_ptr<FrameSink> makeVideoSink(const std::string& path, OutputKind kind,
                                         const std::string& ffmpegPath, int width, int height,
                                         int framesPerSecond) {
    return std::make_unique<VideoSink>(path, kind, ffmpegPath, width, height, framesPerSecond);
}
