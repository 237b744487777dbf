// Saving through SafeFile: symbolic links, including dangling ones and
// chains, are followed to the file they name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/safe_file.hpp"

namespace {

// A fresh folder for one test, removed with everything in it at the end.
class Folder {
  public:
    Folder() {
        std::string pattern = testing::TempDir() + "zel_safe_file_XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

bool is_link(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool save(const std::string &name, const char *text) {
    zel::SafeFile file;
    if (!file.open(name.c_str())) return false;
    std::fputs(text, file.stream());
    return file.commit();
}

struct LinkCase {
    const char *label;
    // (link name, link text) in creation order; "@" in a text stands for the
    // test folder, so that absolute targets can be written.
    std::vector<std::pair<const char *, const char *>> links;
    const char *saved_as;  // the name the save is given
    const char *written;   // the file that must receive the text
};

void PrintTo(const LinkCase &c, std::ostream *os) {
    *os << c.label;
}

class SafeFileLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(SafeFileLinks, DanglingLinkCreatesItsTarget) {
    const LinkCase &c = GetParam();
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0777), 0);
    for (const auto &[name, text] : c.links) {
        std::string target = text;
        if (const size_t at = target.find('@'); at != std::string::npos) {
            target.replace(at, 1, folder.path());
        }
        ASSERT_EQ(symlink(target.c_str(), (folder / name).c_str()), 0) << name;
    }
    ASSERT_TRUE(save(folder / c.saved_as, "saved"));
    for (const auto &link : c.links)
        EXPECT_TRUE(is_link(folder / link.first)) << link.first;
    EXPECT_EQ(contents(folder / c.written), "saved");
    // A relative target is resolved against the link's folder, never against
    // the working directory.
    EXPECT_NE(access("target.txt", F_OK), 0);
    // Saving again replaces the target's content and keeps every link.
    ASSERT_TRUE(save(folder / c.saved_as, "again"));
    EXPECT_EQ(contents(folder / c.written), "again");
    for (const auto &link : c.links)
        EXPECT_TRUE(is_link(folder / link.first)) << link.first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileLinks,
    testing::Values(
        LinkCase{"relative", {{"link", "target.txt"}}, "link", "target.txt"},
        LinkCase{
            "relative_in_subfolder", {{"sub/link", "target.txt"}}, "sub/link", "sub/target.txt"},
        LinkCase{"relative_upward", {{"sub/link", "../target.txt"}}, "sub/link", "target.txt"},
        LinkCase{"absolute", {{"sub/link", "@/target.txt"}}, "sub/link", "target.txt"},
        LinkCase{
            "chain", {{"sub/last", "../target.txt"}, {"first", "sub/last"}}, "first", "target.txt"},
        LinkCase{"chain_absolute_then_relative",
                 {{"sub/last", "target.txt"}, {"first", "@/sub/last"}},
                 "first",
                 "sub/target.txt"}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.label); });

TEST(SafeFile, LinkLoopIsRefusedAndCreatesNothing) {
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(symlink("b", (folder / "a").c_str()), 0);
    ASSERT_EQ(symlink("a", (folder / "b").c_str()), 0);
    zel::SafeFile file;
    EXPECT_FALSE(file.open((folder / "a").c_str()));
    EXPECT_EQ(file.system_error(), ELOOP);
    EXPECT_TRUE(is_link(folder / "a"));
    EXPECT_TRUE(is_link(folder / "b"));
}

TEST(SafeFile, DanglingLinkIntoAMissingFolderIsRefused) {
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(symlink("missing/target.txt", (folder / "link").c_str()), 0);
    zel::SafeFile file;
    EXPECT_FALSE(file.open((folder / "link").c_str()));
    EXPECT_EQ(file.system_error(), ENOENT);
    EXPECT_TRUE(is_link(folder / "link"));
}

}  // namespace
