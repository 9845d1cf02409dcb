// tavdisk extract: every file into a folder, folders made inside it, and
// names that would leave it or are no file names refused, with nothing
// written outside it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

// Every path under root, folders with a trailing "/", relative to root.
void walk(const std::string &root, const std::string &inner, std::set<std::string> &found) {
    DIR *dir = opendir((root + "/" + inner).c_str());
    if (dir == nullptr) return;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = inner.empty() ? name : inner + "/" + name;
        struct stat st;
        if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            found.insert(path + "/");
            walk(root, path, found);
        } else {
            found.insert(path);
        }
    }
    closedir(dir);
}

std::set<std::string> tree(const std::string &root) {
    std::set<std::string> found;
    walk(root, "", found);
    return found;
}

// Three files: a.txt in blocks 36 to 38, b.txt in 39, c.txt in 40.
std::string small_disk(const Disks &d) {
    return d.build({{"a.txt", joined(numbered("a", 31))}, {"b.txt", "b 1\n\nb 3  \n"}, {"c.txt", "c\r\n"}});
}

TEST(TavdiskExtract, EveryFileIntoTheFolderMadeIfMissing) {
    Disks d;
    std::string image = small_disk(d);
    rename_file(image, 3, 40, 1, "./sub/./deeper/c.txt");
    expect_run(d.on(image, "extract", {"out/disk"}), "", "", 0);
    std::string out = d.path("out/disk");
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "sub/", "sub/deeper/", "sub/deeper/c.txt"}), tree(out));
    EXPECT_EQ(joined(numbered("a", 31)), read_file(out + "/a.txt"));
    EXPECT_EQ("b 1\n\nb 3\n", read_file(out + "/b.txt"));
    EXPECT_EQ("c\r\n", read_file(out + "/sub/deeper/c.txt"));

    // A second run replaces what the first wrote.
    d.fs.write("out/disk/b.txt", "an older text, longer than the new one\n");
    expect_run(d.on(image, "extract", {"out/disk"}), "", "", 0);
    EXPECT_EQ("b 1\n\nb 3\n", read_file(out + "/b.txt"));
}

TEST(TavdiskExtract, NamesThatLeaveTheFolderAreRefused) {
    Disks d;
    std::string image = small_disk(d);
    const std::string absolute = d.path("abs.txt");
    ASSERT_LE(absolute.size(), 47u);
    rename_file(image, 1, 36, 3, "sub/../../up.txt");
    rename_file(image, 3, 40, 1, absolute);
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"refused file name (a \"..\" component): sub/../../up.txt",
                         "refused file name (absolute): " + absolute}),
               1);
    // b.txt is still extracted, and nothing else is written anywhere.
    EXPECT_EQ((std::set<std::string>{"b.txt"}), tree(d.path("out")));
    EXPECT_EQ((std::set<std::string>{"b.txt", "c.txt", "a.txt", "disk.img", "init.txt", "out/", "out/b.txt",
                                     "tavimage", "tb1440"}),
              tree(d.fs.dir.path));
}

TEST(TavdiskExtract, NoFileNamesAreRefused) {
    struct Case {
        const char *name;
        const char *why;
    };
    const Case cases[] = {
        {"..", "a \"..\" component"}, {"x/..", "a \"..\" component"}, {".", "no file name"},
        {"sub/", "no file name"},     {"sub/.", "no file name"},
    };
    Disks d;
    const std::string image = small_disk(d);
    for (const Case &c : cases) {
        std::string planted = image;
        rename_file(planted, 3, 40, 1, c.name);
        expect_run(d.on(planted, "extract", {"out"}), "",
                   messages({std::string("refused file name (") + c.why + "): " + c.name}), 1);
    }
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out")));

    // A zero byte in a table line makes no entry, but is still refused.
    std::string planted = image;
    planted[35 * BLOCK + 3 * 64 + 13] = '\0';
    expect_run(d.on(planted, "extract", {"out2"}), "",
               messages({"refused file name (a zero byte) on table line 3"}), 1);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out2")));

    // Nor does an empty name, the line that the table's format writes for
    // it; it is refused too.
    planted = image;
    rename_file(planted, 3, 40, 1, "");
    expect_run(d.on(planted, "extract", {"out3"}), "",
               messages({"refused file name (empty) on table line 3"}), 1);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out3")));
}

TEST(TavdiskExtract, NoSymbolicLinkIsFollowed) {
    Disks d;
    std::string image = small_disk(d);
    rename_file(image, 2, 39, 1, "link/b.txt");
    rename_file(image, 3, 40, 1, "file");
    ASSERT_EQ(0, mkdir(d.path("out").c_str(), 0755));
    ASSERT_EQ(0, mkdir(d.path("elsewhere").c_str(), 0755));
    ASSERT_EQ(0, symlink(d.path("elsewhere").c_str(), d.path("out/link").c_str()));
    ASSERT_EQ(0, symlink(d.path("elsewhere/file").c_str(), d.path("out/file").c_str()));
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"cannot make folder link for link/b.txt", "cannot create: file"}), 1);
    EXPECT_EQ((std::set<std::string>{}), tree(d.path("elsewhere")));
    EXPECT_EQ(joined(numbered("a", 31)), read_file(d.path("out/a.txt")));
}

TEST(TavdiskExtract, AFolderThatCannotBeMade) {
    Disks d;
    std::string image = small_disk(d);
    d.fs.write("plain", "x");
    expect_run(d.on(image, "extract", {"plain/out"}), "", messages({"cannot make folder: plain/out"}), 1);
}

}  // namespace
