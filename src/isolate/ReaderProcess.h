// One process that reads a file for as long as the file is open: the format's library runs
// there, on the file's bytes, and serves description and slice after slice, so that its crash
// or hang costs the caller one ConvertError, never the caller itself, and no read starts a
// process of its own.
//
// The process is the helper program installed beside the programs (flowmote-reader-helper,
// found from the directory of /proc/self/exe), started fresh (spawned, then exec'd), with the
// file and one end of a packet socket as its descriptors 4 and 3. Where there is no helper
// program (a test built elsewhere), a forked child serves instead. Requests go down the
// socket; the child answers with progress records and, at the end of each request, a sealed
// memory file holding the hand-back (Isolated.h), whose samples the caller reads in place.
#pragma once

#include <sys/types.h>

#include <string>

#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
#include "readers/Formats.h"

// The name of the helper program, in the directory of the programs.
inline constexpr const char* readerHelperName = "flowmote-reader-helper";

class ReaderProcess {
public:
    // Starts the reader of the open file `fileFd` (which the caller keeps open) as `format`.
    // Throws ConvertError when no process can be started.
    ReaderProcess(int fileFd, const FieldFormat& format, double stallSeconds);
    ~ReaderProcess();  // the process is killed and reaped
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // Each throws the reader's ConvertError (std::bad_alloc when it ran out of memory). A
    // crash, a stall, a damaged answer end the process and throw the ConvertError of Isolated.h;
    // running() is then false.
    FieldDescription describe(const ConvertOptions& options, Progress& progress);
    ConvertedField read(const ConvertOptions& options, Progress& progress);

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    // Sends a request and waits for its answer: the hand-back's memory file.
    int request(char kind, const ConvertOptions& options, Progress& progress);
    [[noreturn]] void ended(const std::string& why);
    void stop();

    std::string library_;
    double stallSeconds_;
    int64_t fileBytes_ = 0;
    int64_t fieldBytes_ = 0;  // of a slice, as the last description said
    int socket_ = -1;
    pid_t pid_ = -1;
};

// The answers of the reading process: a progress packet is this byte and a ProgressRecord; a
// result is this byte alone, with the hand-back's memory file passed along.
inline constexpr char progressAnswer = 'P';
inline constexpr char resultAnswer = 'R';

// How one request's wait on the reading process ended: with the result's memory file, with
// why the process is to be ended (a stall, the overall limit, a damaged answer), or with the
// socket closed (the process has ended).
struct AnswerWait {
    int result = -1;
    std::string failure;
    bool closed = false;
};
// Waits on `socket` for the answer of one request: progress records, shown on `progress`,
// then the result's descriptor. A record counts as a sign of life only when it is well formed,
// named, of something (total above 0) and not the same as the last one counted; `stallSeconds`
// without one, or `limitSeconds` in all, ends the wait.
AnswerWait awaitAnswer(int socket, double stallSeconds, double limitSeconds, Progress& progress);

// The child's side: serves the requests on `socket` for the file `fileFd` as `format` until
// the socket closes, then exits. Never returns.
[[noreturn]] void serveFieldReads(int socket, int fileFd, const FieldFormat& format);

// The helper program's whole work: argv is {name, "--serve", FORMAT, PARENT-PID} with the
// socket as descriptor 3 and the file as 4. Returns the exit status of a misused start.
int readerHelperMain(int argc, char** argv);
