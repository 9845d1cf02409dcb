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

/// Renames the temporary in slot over its target and forgets it; the
/// signals are blocked across. 0, or -1 when the rename failed (errno as
/// the host set it): the temporary then stays recorded, for the caller to
/// discard. The caller closes the temporary's handle first.
int temp_commit(int slot);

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
