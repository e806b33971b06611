// A reader run in a child process, for formats whose library cannot be guarded against every
// damaged file: its crash or hang costs the caller one ConvertError, not the caller itself.
//
// The child runs the reader on the bytes (mapped, shared with the parent), and hands back the
// field or the reader's error in a memory file; the reader's progress comes to the parent as
// small records through a pipe (one as the child starts), and each record counts as progress.
// The child writes nothing to the caller's standard output or error. The parent kills the child
// once it has made no progress for the stall limit, reaps it on every path, and checks every number
// of the hand-back before it allocates anything by it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
#include "readers/Formats.h"

// How long a child may go without progress before it is killed. The child reports as it
// starts and then at every step of the reader (at most every 50 ms).
inline constexpr double defaultStallSeconds = 10.0;

// Runs `reader` on `bytes` in a child process and returns its field, or throws its
// ConvertError (std::bad_alloc when it ran out of memory). A crash, an abnormal exit, a
// damaged hand-back or a stall throws ConvertError naming `library`:
//   "cannot read: the NetCDF library crashed on this file (signal 11)"
//   "cannot read: the NetCDF library made no progress for 10 s"
ConvertedField readIsolated(FieldReader reader, std::string_view bytes,
                            const ConvertOptions& options, Progress& progress,
                            const std::string& library = "the NetCDF library",
                            double stallSeconds = defaultStallSeconds);

// Runs `work` in a child process as readIsolated runs a reader (the same stall, limit by
// `inputBytes`, memory budget and refusals) and returns the bytes it made. For the readers of
// other things than fields (GSHHG's shorelines) whose library cannot be guarded either; the
// caller checks every number of the bytes as it would a file's.
std::string runIsolated(const std::function<std::string(Progress&)>& work, int64_t inputBytes,
                        Progress& progress, const std::string& library,
                        double stallSeconds = defaultStallSeconds);

// The hand-back from the child, in the machine's own byte order: the field's head (sizes,
// count of missing values, whether they are kept as NaN, names, warnings, notes, the units
// its variables state) followed by
// its samples as floats, or a refusal.
std::string fieldHandBackHead(const ConvertedField& converted);
enum class Refusal : char { convertError = 'C', outOfMemory = 'M', otherError = 'E' };
std::string refusalHandBack(Refusal refusal, std::string_view text);
// Called in a handler: the refusal of the exception being handled (a reader's refusal, no
// memory, another standard exception); none for an exception of any other type.
std::optional<std::string> refusalOfHandledException();

// What a hand-back holds: the field, or the refusal thrown again. A hand-back that does not
// hold exactly one well-formed field or refusal throws the crash's ConvertError; so does a
// field whose missing values are not kept as `keepMissing` asked (ConvertOptions), or whose
// NaNs are not exactly its kept missing values.
ConvertedField fieldFromHandBack(std::string_view handBack, const std::string& library,
                                 bool keepMissing);

// The hand-back of a description, and what one holds: the description, or the refusal thrown
// again; anything else throws the crash's ConvertError. Texts of the file (names of
// dimensions, units) come back as the file gives them.
std::string descriptionHandBack(const FieldDescription& description);
FieldDescription descriptionFromHandBack(std::string_view handBack, const std::string& library);

// A hand-back in a memory file `fd` (sealed here, then mapped and read in place).
ConvertedField fieldFromHandBackFile(int fd, const std::string& library, bool keepMissing);
FieldDescription descriptionFromHandBackFile(int fd, const std::string& library);
