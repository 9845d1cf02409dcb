// Recorded temporaries and the signal handler that removes them.
//
// The records are read by the handler, so every change to them is made
// with the signals blocked: the handler sees a slot either free or whole.
#include "runtime/tempfile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// ".tmp-", a process id, "-", a counter, with room.
constexpr std::size_t TEMP_SUFFIX_MAX = 48;
constexpr std::size_t TEMP_NAME_SIZE = TEMP_TARGET_MAX + TEMP_SUFFIX_MAX + 1;

struct TempSlot {
    volatile sig_atomic_t used;
    int folder;                  // AT_FDCWD or the caller's folder handle
    std::size_t target_length;   // the target is the name's first bytes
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

// Writes the temporary's name for count into slot: the target, ".tmp-",
// the process id, "-", count.
void name_slot(TempSlot &slot, const char *target, unsigned long count) {
    std::memcpy(slot.name, target, slot.target_length);
    std::snprintf(slot.name + slot.target_length, TEMP_SUFFIX_MAX, ".tmp-%ld-%lu", long(getpid()), count);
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
    slot.target_length = length;
    int fd;
    do {
        name_slot(slot, target, g_counter++);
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

int temp_commit(int slot) {
    TempSlot &s = g_slots[slot];
    char target[TEMP_NAME_SIZE];
    std::memcpy(target, s.name, s.target_length);
    target[s.target_length] = '\0';
    temp_hold_signals();
    int r;
    do {
        r = renameat(s.folder, s.name, s.folder, target);
    } while (r < 0 && errno == EINTR);
    if (r == 0) s.used = 0;
    temp_release_signals();
    return r == 0 ? 0 : -1;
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
