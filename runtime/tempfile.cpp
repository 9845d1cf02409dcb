// Recorded temporaries and the signal handler that removes them.
//
// The records are read by the handler, so every change to them is made
// with the signals blocked: the handler sees a slot either free or whole.
#include "runtime/tempfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// ".tmp-", a process id, "-", a counter, with room.
constexpr std::size_t TEMP_SUFFIX_MAX = 48;
constexpr std::size_t TEMP_NAME_SIZE = TEMP_TARGET_MAX + TEMP_SUFFIX_MAX + 1;

// The longest name of one folder entry that the host takes.
constexpr std::size_t ENTRY_NAME_MAX = NAME_MAX;

struct TempSlot {
    volatile sig_atomic_t used;
    int folder;   // AT_FDCWD or the caller's folder handle
    char target[TEMP_TARGET_MAX + 1];
    char name[TEMP_NAME_SIZE];
};

TempSlot g_slots[TEMP_SLOTS];
unsigned long g_counter = 0;
bool g_handler_set = false;
int g_hold_depth = 0;
sigset_t g_held_mask;   // the mask before the outermost hold

void on_signal(int signal_number) {
    int saved = errno;
    for (TempSlot &slot : g_slots) {
        if (slot.used) unlinkat(slot.folder, slot.name, 0);
        slot.used = 0;
    }
    // Ended by the signal itself, so that the caller sees how it ended.
    struct sigaction deflt{};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(signal_number, &deflt, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    errno = saved;
}

// Sets the handler for each signal that is not ignored. Called with the
// signals held.
void set_handler() {
    if (g_handler_set) return;
    g_handler_set = true;
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : SIGNALS) sigaddset(&action.sa_mask, s);
    for (int s : SIGNALS) {
        struct sigaction old{};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// Where the last component of path begins.
std::size_t last_component(const char *path) {
    std::size_t last = 0;
    for (std::size_t k = 0; path[k] != '\0'; ++k) {
        if (path[k] == '/') last = k + 1;
    }
    return last;
}

// Writes the temporary's name for count into slot: the target, ".tmp-",
// the process id, "-", count. The target's last component is cut where the
// whole would be a longer entry name than the host takes.
void name_slot(TempSlot &slot, unsigned long count) {
    char suffix[TEMP_SUFFIX_MAX];
    std::size_t suffix_length = std::size_t(std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%lu", long(getpid()), count));
    std::size_t keep = std::strlen(slot.target);
    std::size_t entry = keep - last_component(slot.target) + suffix_length;
    if (entry > ENTRY_NAME_MAX) keep -= entry - ENTRY_NAME_MAX;
    std::memcpy(slot.name, slot.target, keep);
    std::memcpy(slot.name + keep, suffix, suffix_length + 1);
}

int open_new(int folder, const char *name) {
    int fd;
    do {
        fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int free_slot() {
    for (int k = 0; k < TEMP_SLOTS; ++k) {
        if (!g_slots[k].used) return k;
    }
    return -1;
}

// Makes and records the temporary; called with the signals held.
int create_held(sword folder, const char *target, sword *handle) {
    std::size_t length = std::strlen(target);
    if (length > TEMP_TARGET_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int k = free_slot();
    if (k < 0) {
        errno = EMFILE;
        return -1;
    }
    set_handler();
    TempSlot &slot = g_slots[k];
    slot.folder = folder == TEMP_CWD ? AT_FDCWD : int(folder);
    std::memcpy(slot.target, target, length + 1);
    int fd;
    do {
        name_slot(slot, g_counter++);
        fd = open_new(slot.folder, slot.name);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) return -1;
    if (fd > 0x7FFF) {
        close(fd);
        unlinkat(slot.folder, slot.name, 0);
        errno = EMFILE;
        return -1;
    }
    slot.used = 1;
    *handle = sword(fd);
    return k;
}

}  // namespace

void temp_hold_signals() {
    if (g_hold_depth++ > 0) return;
    sigset_t block;
    sigemptyset(&block);
    for (int s : SIGNALS) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &g_held_mask);
}

void temp_release_signals() {
    if (g_hold_depth == 0 || --g_hold_depth > 0) return;
    int saved = errno;   // a caller's reason outlives the release
    sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
    errno = saved;
}

int temp_create(sword folder, const char *target, sword *handle) {
    temp_hold_signals();
    int slot = create_held(folder, target, handle);
    temp_release_signals();
    return slot;
}

const char *temp_name(int slot) { return g_slots[slot].name; }

namespace {

// What stands at name in folder, a link not followed.
enum Standing { STANDS_NOTHING, STANDS_REGULAR, STANDS_LINK, STANDS_OTHER, STANDS_UNKNOWN };

Standing standing_at(int folder, const char *name) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? STANDS_NOTHING : STANDS_UNKNOWN;
    if (S_ISREG(st.st_mode)) return STANDS_REGULAR;
    return S_ISLNK(st.st_mode) ? STANDS_LINK : STANDS_OTHER;
}

// The refusal for what was found in the target's place.
int refusal(Standing found) { return found == STANDS_LINK ? TEMP_COMMIT_LINK : TEMP_COMMIT_NOT_REGULAR; }

int rename_once(int folder, const char *from, const char *to, unsigned flags) {
    int r;
    do {
#if defined(RENAME_EXCHANGE)
        r = flags == 0 ? renameat(folder, from, folder, to) : renameat2(folder, from, folder, to, flags);
#else
        r = flags == 0 ? renameat(folder, from, folder, to) : (errno = ENOSYS, -1);
#endif
    } while (r < 0 && errno == EINTR);
    return r;
}

#if !defined(RENAME_EXCHANGE)
constexpr unsigned RENAME_EXCHANGE = 1u << 1;
constexpr unsigned RENAME_NOREPLACE = 1u << 0;
#endif

// The host has no atomic exchange or no-replace rename here.
bool unsupported(int error) { return error == ENOSYS || error == EINVAL || error == ENOTSUP; }

// Where the host has neither: what stands there is looked at just before
// the rename.
int commit_checked(const TempSlot &s) {
    Standing found = standing_at(s.folder, s.target);
    if (found != STANDS_NOTHING && found != STANDS_REGULAR && found != STANDS_UNKNOWN) return refusal(found);
    return rename_once(s.folder, s.name, s.target, 0) == 0 ? TEMP_COMMITTED : TEMP_COMMIT_FAILED;
}

// Puts the temporary in the target's place with the check and the rename
// as one step: a new name by a rename that replaces nothing, an existing
// one by an exchange of the two names, after which the old file, now at
// the temporary's name, is looked at and either removed or exchanged back.
// A name that comes or goes between the steps is tried again.
int commit_held(TempSlot &s) {
    constexpr int TRIES = 8;
    for (int tries = 0; tries < TRIES; ++tries) {
        if (rename_once(s.folder, s.name, s.target, RENAME_NOREPLACE) == 0) return TEMP_COMMITTED;
        if (unsupported(errno)) return commit_checked(s);
        if (errno != EEXIST) return TEMP_COMMIT_FAILED;
        if (rename_once(s.folder, s.name, s.target, RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) continue;   // gone since: a new name again
            return unsupported(errno) ? commit_checked(s) : TEMP_COMMIT_FAILED;
        }
        Standing found = standing_at(s.folder, s.name);
        if (found == STANDS_REGULAR) {
            unlinkat(s.folder, s.name, 0);
            return TEMP_COMMITTED;
        }
        // The temporary comes back to its own name, the other to the target's.
        int saved = errno;
        if (rename_once(s.folder, s.name, s.target, RENAME_EXCHANGE) != 0) return TEMP_COMMIT_FAILED;
        errno = saved;
        return refusal(found);
    }
    errno = EAGAIN;
    return TEMP_COMMIT_FAILED;
}

}  // namespace

int temp_commit(int slot) {
    TempSlot &s = g_slots[slot];
    temp_hold_signals();
    int r = commit_held(s);
    if (r == TEMP_COMMITTED) s.used = 0;
    temp_release_signals();
    return r;
}

const char *temp_commit_reason(int result) {
    if (result == TEMP_COMMIT_NOT_REGULAR) return "not a regular file";
    if (result == TEMP_COMMIT_LINK) return "a symbolic link";
    return std::strerror(errno);
}

void temp_discard(int slot) {
    temp_hold_signals();
    int saved = errno;
    TempSlot &s = g_slots[slot];
    if (s.used) unlinkat(s.folder, s.name, 0);
    s.used = 0;
    errno = saved;
    temp_release_signals();
}

void temp_discard_all() {
    for (int k = 0; k < TEMP_SLOTS; ++k) temp_discard(k);
}

namespace {

// Links followed before a name counts as a loop, as the host counts them.
constexpr int LINK_HOPS_MAX = 40;

// Replaces the link at t->path by its text, read as the host reads it:
// from the root when it begins with "/", else from the link's folder.
int follow_link(TempTarget *t) {
    char text[TEMP_TARGET_MAX + 1];
    ssize_t n = readlink(t->path, text, sizeof text);
    if (n < 0) return -1;
    std::size_t keep = text[0] == '/' ? 0 : last_component(t->path);
    if (std::size_t(n) >= sizeof text || keep + std::size_t(n) > TEMP_TARGET_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(t->path + keep, text, std::size_t(n));
    t->path[keep + std::size_t(n)] = '\0';
    return 0;
}

// A name that does not exist: a new file, in the folder before its last
// component, which must exist.
int new_file(TempTarget *t) {
    t->last = last_component(t->path);
    if (t->path[t->last] == '\0') {   // a folder's name ("x/"): no file
        errno = ENOENT;
        return -1;
    }
    char folder[TEMP_TARGET_MAX + 1] = ".";
    if (t->last > 0) {
        std::memcpy(folder, t->path, t->last);
        folder[t->last] = '\0';
    }
    struct stat st;
    if (stat(folder, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    t->exists = false;
    t->regular = false;
    t->device = st.st_dev;
    t->inode = st.st_ino;
    return 0;
}

}  // namespace

int temp_target(const char *name, TempTarget *t) {
    std::size_t length = std::strlen(name);
    if (length > TEMP_TARGET_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(t->path, name, length + 1);
    if (length == 0) {
        errno = ENOENT;
        return -1;
    }
    for (int hops = 0; hops <= LINK_HOPS_MAX; ++hops) {
        struct stat st;
        if (lstat(t->path, &st) != 0) return errno == ENOENT ? new_file(t) : -1;
        if (!S_ISLNK(st.st_mode)) {
            t->exists = true;
            t->regular = S_ISREG(st.st_mode);
            t->device = st.st_dev;
            t->inode = st.st_ino;
            t->last = last_component(t->path);
            return 0;
        }
        if (follow_link(t) != 0) return -1;
    }
    errno = ELOOP;
    return -1;
}

bool temp_same_target(const TempTarget &a, const TempTarget &b) {
    if (a.exists != b.exists || a.device != b.device || a.inode != b.inode) return false;
    return a.exists || std::strcmp(a.path + a.last, b.path + b.last) == 0;
}

bool temp_target_on_handle(const TempTarget &t, sword handle) {
    struct stat st;
    if (!t.exists || fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_dev == t.device && st.st_ino == t.inode;
}
