#pragma once

// The join run: scans every input's size, writes the count and the directory, copies
// every input's bytes, and tells an observer how it goes. What to join comes as a value
// (the inputs, the output path, the layout, and where a joined file is rebuilt the names
// its entries keep); the window, the command line and the tests each fill one in and
// watch the run, and the run needs nothing else.

#include "varnel/CodePage.h"
#include "varnel/Error.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinedFile.h"
#include "varnel/PathList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The copy moves every input through one buffer of this size.
inline constexpr std::size_t kCopyBufferSize = 65536;

// The copy inside the kernel goes in steps of at most this many bytes, with a
// heartbeat after each, as the copy through the buffer has one after each block.
inline constexpr std::uint64_t kKernelCopyStep = 16 * 1024 * 1024;

// The name an entry stores when it is not its input's file name, as when a joined file
// is rebuilt under the names it held: a name, encoded and made into a name field as a
// file name would be (the code page, the SND dot, the 40-byte cut), or the field's
// exact bytes, which another program may have filled in a way no name gives back.
struct EntryName {
    std::string name;  // UTF-8
    // When set, the entry stores these bytes as they stand, and `name` is not used.
    std::optional<NameField> field;
};

// A joined file that a join takes entries from, as it was when its directory was read:
// the run opens it once, and reads it only while it is still that file (`id`) and at
// least `size` bytes long; otherwise the run fails with InputChanged, as for a file input
// that changed. The output may be this very file: it is written aside and put in place
// only when whole, so the entries are read from the old file to the end.
struct JoinSource {
    std::string path;
    FileId id;
    std::uint64_t size = 0;
};

// Where an input's bytes lie in the request's source, instead of in a file of its own.
struct InputRange {
    std::uint32_t offset = 0;
    std::uint64_t size = 0;
};

// One join: the inputs in the order their bytes follow each other, the joined file to
// write, and the directory's layout.
struct JoinRequest {
    PathList inputs;
    std::string outputPath;
    Layout layout = Layout::Vid;
    // Per input, in order; an input beyond its end (every one, as in a join of files
    // under their own names) is named after its file.
    std::vector<EntryName> names;
    // The joined file that inputs with a range are read from.
    std::optional<JoinSource> source{};
    // Per input, in order: a range of `source` for an entry taken from it (its path in
    // `inputs` is then only named in errors), nothing (or an input beyond the end) for a
    // file.
    std::vector<std::optional<InputRange>> ranges{};
};

// What happens in a run, as it happens; each front end shows it in its own way.
// Nothing by default.
class JoinObserver {
public:
    virtual ~JoinObserver() = default;

    // The scan has measured input `index`: `size` is what its entry will record. It
    // comes as soon as the size is known, so the sizes of the inputs before one that
    // fails the scan are told too.
    virtual void Scanned(std::size_t index, std::uint32_t size)
    {
        static_cast<void>(index);
        static_cast<void>(size);
    }
    // The directory is written; the copy of all `count` inputs, `totalBytes` in all,
    // begins. A run that fails before this point tells nothing more.
    virtual void Started(std::size_t count, std::uint64_t totalBytes)
    {
        static_cast<void>(count);
        static_cast<void>(totalBytes);
    }
    // Input `index` is in the output whole, all `bytes` of it; the inputs come in the
    // list's order, each once.
    virtual void Copied(std::size_t index, std::uint32_t bytes)
    {
        static_cast<void>(index);
        static_cast<void>(bytes);
    }
    // `bytes` more of input `index` are in the output, between the blocks of an input
    // copied one by one; Copied still follows when the input is whole.
    virtual void Copying(std::size_t index, std::uint64_t bytes)
    {
        static_cast<void>(index);
        static_cast<void>(bytes);
    }
    // Called between the blocks of the copy and after each input the scan has looked
    // at, many times a second while the disk keeps up: a window looks at its messages
    // here, so that it is not taken for hung during a long run.
    virtual void Heartbeat() {}
    // Asked after each heartbeat: true stops the run there, as a failure would, with
    // ErrorKind::Cancelled; the output is discarded.
    virtual bool Cancelled() { return false; }
    // The run failed after Started, and its output is discarded (a stream keeps what
    // reached it). `error` is the one the run returns.
    virtual void Stopped(const Error& error) { static_cast<void>(error); }
    // The output is in place: the last event of a run that succeeds, which returns once
    // the observer does.
    virtual void Done() {}
};

// The whole run on the platform's file system. An empty list does nothing. On failure
// the file at the output path is as it was.
Status JoinFiles(const JoinRequest& request, const NameCodec& codec, JoinObserver& observer);

// The same on `fileSystem`.
Status JoinFiles(const JoinRequest& request, FileSystem& fileSystem, const NameCodec& codec, JoinObserver& observer);

}  // namespace varnel
