// Temporary files that replace an output whole: each is made beside the
// file it replaces, written, then renamed over it. The module records every
// temporary it makes, so that none is left behind: an interrupting signal
// (SIGINT, SIGTERM, SIGHUP) removes the recorded ones, then ends the
// program by that same signal.
//
// A temporary is named after its target: the target's name, ".tmp-", the
// process id, "-" and a counter in decimal ("map.tmp-4242-0"), the target's
// last component cut as far as the host's limit on the length of one name
// asks, so that any name the host takes has a temporary. It is made
// with O_EXCL, so nothing already there is emptied or followed; a name that
// exists (a leftover of an earlier run) is passed over for the next count,
// and no other failure is tried again. Names therefore never run out.
//
// The signals are blocked while a temporary is made and recorded, while it
// is removed, and across a rename (and across several, between
// temp_hold_signals and temp_release_signals), so that a signal never
// falls between the making and the recording, or between a rename and the
// forgetting. A signal that was ignored when the first temporary was made
// stays ignored.
//
// Failures return -1 and leave errno as the host set it, so that the
// caller's message can give sys_reason().
#pragma once

#include <cstddef>

#include "runtime/sys.h"

/// How many temporaries can be recorded at once.
constexpr int TEMP_SLOTS = 8;

/// The longest target name taken, in bytes (its zero byte not counted).
constexpr std::size_t TEMP_TARGET_MAX = 4096;

/// The folder argument for a target named from the working folder (a path
/// as the host resolves it), instead of inside a folder handle.
constexpr sword TEMP_CWD = -1;

/// Makes a new temporary for writing beside target: inside the folder
/// handle folder (target then names an entry under it, as the host's *at
/// calls take it), or for TEMP_CWD beside the path target. Stores its
/// handle in *handle and returns its slot, 0 to TEMP_SLOTS - 1. The usual
/// permissions of a new file apply. Returns -1 when it cannot be made
/// (errno as the host set it; ENAMETOOLONG for a target longer than
/// TEMP_TARGET_MAX, EMFILE when every slot is taken). A folder handle must
/// stay open until the slot is committed or discarded.
int temp_create(sword folder, const char *target, sword *handle);

/// The name of the temporary in slot, beside its target.
const char *temp_name(int slot);

// Results of temp_commit.
enum TempCommit : int {
    TEMP_COMMITTED = 0,
    TEMP_COMMIT_FAILED = -1,        // the host refused (errno as it set it)
    TEMP_COMMIT_NOT_REGULAR = -2,   // a folder, FIFO, device or socket stands at the target
    TEMP_COMMIT_LINK = -3,          // a symbolic link stands at the target
};

/// Puts the temporary in slot in its target's place and forgets it, the
/// signals blocked across, replacing only a regular file or nothing, as
/// the target is at that moment: where the host exchanges two names at
/// once, the rename and that check are one step, so that nothing put at
/// the target's name meanwhile is ever replaced (elsewhere it is looked at
/// just before the rename). TEMP_COMMITTED, or one of the failures above:
/// the temporary then stays recorded, for the caller to discard, and what
/// stands at the target is as it was. The caller closes the temporary's
/// handle first.
int temp_commit(int slot);

/// The reason to give for a failed temp_commit's result: "not a regular
/// file", "a symbolic link", or the host's text for errno.
const char *temp_commit_reason(int result);

/// Deletes the temporary in slot, if it is still there, and forgets it.
void temp_discard(int slot);

/// temp_discard for every recorded temporary.
void temp_discard_all();

/// Blocks SIGINT, SIGTERM and SIGHUP until the matching
/// temp_release_signals; the pairs nest. A signal that comes meanwhile
/// waits, and is acted on at the outermost release.
void temp_hold_signals();
void temp_release_signals();

// ---- The file that an output name leads to ---------------------------

/// An output's name with the links at its end followed, and what stands
/// there: the file that a temporary beside path replaces.
struct TempTarget {
    char path[TEMP_TARGET_MAX + 1];   // where the file is written
    bool exists;                      // path names an existing file
    bool regular;                     // ... and it is a regular file
    // Which file it is: the file's device and inode where it exists, else
    // its folder's, with the name's last component at path + last.
    unsigned long long device;
    unsigned long long inode;
    std::size_t last;
};

/// Follows name, link by link, to the file that it names and fills *t. A
/// name that does not exist (a dangling link's end included) is a new file
/// in a folder that does exist. Returns 0, or -1 with errno: ELOOP for a
/// loop of links, ENOENT or ENOTDIR for a missing folder, ENAMETOOLONG
/// past TEMP_TARGET_MAX, or what the host said.
int temp_target(const char *name, TempTarget *t);

/// True when a and b name one file: both exist with one device and inode,
/// or neither does and both lie in one folder under one last component.
bool temp_same_target(const TempTarget &a, const TempTarget &b);

/// True when t is the regular file open on handle. A handle on anything
/// else (a pipe, a terminal, nothing) is no file to compare.
bool temp_target_on_handle(const TempTarget &t, sword handle);
