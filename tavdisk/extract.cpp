// The extract command: every file of the table into a folder. Nothing is
// written through: each file goes to a temporary beside its name, renamed
// over it once whole, so that a hard link to the old file keeps the old
// text and a failed extract leaves an earlier copy as it was.
#include "lib/str.h"
#include "runtime/dir.h"
#include "runtime/tempfile.h"
#include "tavdisk/tavdisk.h"

namespace {

constexpr word PATH_SIZE = LINE_CHARS + 1;

// Why a name is no file name inside the folder, or null when it is one.
// An entry's name is never empty: that table line is no entry, and
// extract_files refuses it by its line.
const char *refusal(const char *name) {
    if (name[0] == '/') return "absolute";
    const char *component = name;
    for (const char *p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return "a \"..\" component";
            if (*p == '\0') {
                bool dot = p - component == 1 && component[0] == '.';
                return p == component || dot ? "no file name" : nullptr;
            }
            component = p + 1;
        }
    }
}

// True for a component that names the folder it stands in: empty or ".".
bool names_its_folder(const char *component, long length) {
    return length == 0 || (length == 1 && component[0] == '.');
}

// The next component of a path at p that does not name its folder: its
// start in *at and its length, or false at the path's end.
bool next_component(const char *&p, const char *&at, long &length) {
    for (;;) {
        while (*p == '/') ++p;
        if (*p == '\0') return false;
        at = p;
        while (*p != '/' && *p != '\0') ++p;
        length = p - at;
        if (!names_its_folder(at, length)) return true;
    }
}

// True when the two names are one path once their empty and "."
// components are dropped.
bool same_path(const char *a, const char *b) {
    const char *ca = nullptr, *cb = nullptr;
    long la = 0, lb = 0;
    for (;;) {
        bool more_a = next_component(a, ca, la);
        bool more_b = next_component(b, cb, lb);
        if (!more_a || !more_b) return more_a == more_b;
        if (la != lb || sys_compare(ca, cb, word(la)) != 0) return false;
    }
}

// The table line of a later entry that names the same file, or 0.
word named_again(const Tavdisk &t, word index) {
    for (word j = word(index + 1); j < t.entry_count; ++j) {
        const char *later = t.entries[j].name.text;
        if (refusal(later) == nullptr && same_path(t.entries[index].name.text, later)) return t.entries[j].line;
    }
    return 0;
}

// Opens the folder that holds a checked name's file under the folder
// handle, making the folders on its way, and leaves the file's own name in
// *file. Returns the folder's handle (root itself for a name with no
// folder) or -1 (reported).
sword open_folder_of(Tavdisk &t, sword root, const char *name, char *path, const char *&file) {
    str_copy(path, name);
    sword folder = root;
    char *component = path;
    for (char *p = path; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (!names_its_folder(component, long(p - component))) {
            sword inner = dir_open_at(folder, component);
            const char *why = sys_reason();
            if (inner < 0 && dir_kind_at(folder, component) == DIR_KIND_LINK) why = "a symbolic link";
            if (folder != root) sys_close(folder);
            if (inner < 0) {
                report(t, "cannot make folder %s for %s: %s", {component, name, why});
                return SYS_FAIL;
            }
            folder = inner;
        }
        component = p + 1;
    }
    file = component;
    return folder;
}

// An entry's text, for write_replacing.
bool put_entry_text(Tavdisk &t, Stream &s, const void *entry) {
    return put_file_text(t, *static_cast<const TocEntry *>(entry), s);
}

void extract_file(Tavdisk &t, sword root, word index) {
    const TocEntry &e = t.entries[index];
    if (const char *why = refusal(e.name.text)) {
        report(t, "refused file name (%s): %s", {why, e.name.text});
        return;
    }
    // As cat and the target take the later of two entries of one name.
    if (word again = named_again(t, index)) {
        report(t, "table line %d: %s is named again on line %d, not written", {int(e.line), e.name.text, int(again)});
        return;
    }
    char path[PATH_SIZE];
    const char *file = nullptr;
    sword folder = open_folder_of(t, root, e.name.text, path, file);
    if (folder < 0) return;
    write_replacing(t, folder, file, e.name.text, put_entry_text, &e);
    if (folder != root) sys_close(folder);
}

}  // namespace

void write_replacing(Tavdisk &t, sword folder, const char *file, const char *shown, FileFill fill,
                     const void *what) {
    DirKind kind = dir_kind_at(folder, file);
    if (kind == DIR_KIND_LINK || kind == DIR_KIND_OTHER) {
        report(t, "cannot create: %s: %s", {shown, kind == DIR_KIND_LINK ? "a symbolic link" : "not a regular file"});
        return;
    }
    sword handle = SYS_FAIL;
    int slot = temp_create(folder, file, &handle);
    if (slot < 0) {
        report(t, "cannot create: %s: %s", {shown, sys_reason()});
        return;
    }
    Stream s;
    std::uint8_t buffer[BLOCK_SIZE];
    stream_init(s, handle, buffer, sword(BLOCK_SIZE), SF_WRITE);
    bool whole = fill(t, s, what);
    // The reason of the first failure, taken before another call can change it.
    const char *why = nullptr;
    if (stream_flush(s) < 0 || (kind == DIR_KIND_REGULAR && dir_copy_mode_at(folder, file, handle) < 0)) {
        why = sys_reason();
    }
    if (sys_close(handle) < 0 && why == nullptr) why = sys_reason();
    if (why != nullptr) {
        report(t, "write error: %s: %s", {shown, why});
    } else if (int result = whole ? temp_commit(slot) : TEMP_COMMITTED; result != TEMP_COMMITTED) {
        report(t, "cannot create: %s: %s", {shown, temp_commit_reason(result)});
    }
    temp_discard(slot);
}

bool names_one_file(const char *a, const char *b) { return refusal(a) == nullptr && same_path(a, b); }

void extract_files(Tavdisk &t, const char *folder) {
    sword root = dir_open(folder);
    if (root < 0) {
        report(t, "cannot make folder: %s: %s", {folder, sys_reason()});
        return;
    }
    extract_into(t, root);
    sys_close(root);
}

void extract_into(Tavdisk &t, sword root) {
    for (word i = 0; i < t.entry_count; ++i) extract_file(t, root, i);
    // A name with a zero byte and an empty name do not parse as entries;
    // they are still named.
    for (word i = 0; i < t.bad_line_count; ++i) {
        const char *line = toc_line(t, t.bad_lines[i]);
        if (sys_find(line, 0, LINE_CHARS) >= 0) {
            report(t, "refused file name (a zero byte) on table line %d", {int(t.bad_lines[i])});
        } else if (disk_toc_line_unnamed(line)) {
            report(t, "refused file name (empty) on table line %d", {int(t.bad_lines[i])});
        }
    }
}
