// Where the frames go: numbered PNG files in a folder, or one video made by ffmpeg from the
// raw frames. Either way nothing partial is left behind: a PNG file appears under its name
// only once it is complete, a video only once ffmpeg has finished it, and discard()
// removes whatever this recording wrote (and the folder, when the recording made it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Problem.h"

enum class OutputKind { Folder, Mp4, WebM, Gif };

// The kind of output a path asks for, by its ending (.mp4, .webm, .gif, any case);
// anything else is a folder.
OutputKind outputKindOf(const std::string& path);

// The extension of an output that names no video and no existing folder, as ".mov": a
// last name with a dot after its first character and up to five letters or digits after
// it. Empty when `path` names a video, ends in '/', is an existing folder or has no such
// ending, so that it is a folder for the frames.
std::string unknownOutputExtension(const std::string& path);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Makes the output ready to receive frames; the problem when it cannot be.
    virtual std::optional<Problem> open() = 0;
    // Writes one frame of width*height*3 bytes, rows from the top down.
    virtual std::optional<Problem> write(const std::vector<uint8_t>& rgb) = 0;
    // Completes the output; the problem when it cannot be (the output is then discarded).
    virtual std::optional<Problem> finish() = 0;
    // Removes everything this sink wrote so far. Safe to call at any time, more than once.
    virtual void discard() = 0;
    // Where the frames went, for the closing line.
    virtual std::string describe() const = 0;
    // After finish: what the user should know about the output besides, or empty (a folder
    // that still holds numbered frames of an earlier, longer recording).
    virtual std::string note() const { return std::string(); }
};

// frame-00000.png, frame-00001.png, ... in `folder` (made if it does not exist; its parent
// must). 8-bit RGB, compressed at zlib's fastest level.
std::unique_ptr<FrameSink> makePngFolderSink(const std::string& folder, int width, int height);

// A video through ffmpeg at `ffmpegPath`: H.264 yuv420p (.mp4), VP9 (.webm) or a GIF with
// a palette made for the recording.
std::unique_ptr<FrameSink> makeVideoSink(const std::string& path, OutputKind kind,
                                         const std::string& ffmpegPath, int width, int height,
                                         int framesPerSecond);

// Encodes one frame as PNG into `file` (already open for writing): 8-bit RGB, fast zlib. The
// problem when it cannot, its cause naming no file.
std::optional<Problem> writePng(std::FILE* file, const uint8_t* rgb, int width, int height);
