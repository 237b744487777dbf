// Opening and creating image files: every refusal and failure of the two
// front ends in one table, then the paths that succeed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "held.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Fixture;
using zel_test::Held;
using zel_test::make_file;
using zel_test::TempDir;

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir itself
// holds. The total is therefore too high by a constant, and only the difference between two calls
// means anything.
int open_descriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// Reads the test formats' own count of open records under the store's lock. Compared before and
// after a call, it shows a record left behind even where no descriptor leaks.
int open_records() {
    std::lock_guard<std::mutex> lock(zel_test::store().mutex);
    return zel_test::store().open_records;
}

// The files every case may name.
struct Files {
    // Declared first so that it exists before the constructor body asks it for paths, and is
    // destroyed after the strings.
    TempDir dir;
    std::string plain, flipped, broken, silent, short9, ten, unreadable, folder, plain_file;
    Files() {
        plain =
            make_file(dir, "plain.obj", zel_test::kPlain, zel_test::counting_fixture(4, 3, 2, 1));
        flipped = make_file(dir, "flipped.flp", zel_test::kFlipped, Fixture{});
        broken = make_file(dir, "broken.bad", zel_test::kBroken, Fixture{});
        Fixture quiet;
        // Same format as `broken`, but this info text makes its open fail without setting an
        // error. The front end then has to supply one: 1003 is expected here, against 1013 for
        // `broken`.
        quiet.info = " Silent=1";
        silent = make_file(dir, "silent.bad", zel_test::kBroken, quiet);
        short9 = dir.file("nine");
        // Nine and ten bytes straddle the shortest length that reaches format probing: nine gives
        // 1013, while ten gets as far as being unrecognised, 1003.
        zel_test::write_text(short9, "123456789");
        ten = dir.file("ten");
        zel_test::write_text(ten, "0123456789");
        unreadable = make_file(dir, "locked.obj", zel_test::kPlain, Fixture{});
        // The mode is taken away only after the content is written. Root ignores it, which is why
        // the case that uses this file sets needs_unprivileged.
        chmod(unreadable.c_str(), 0);
        folder = dir.file("sub");
        mkdir(folder.c_str(), 0700);
        // An ordinary file used as if it were a parent folder, for the create whose path runs
        // through it.
        plain_file = dir.file("a_file");
        zel_test::write_text(plain_file, "not a folder");
    }
};

// One refused call and the error number it must leave. The call gets a fresh Files for each test
// and returns whatever the front end returned, so an unexpected success can still be closed by its
// owner.
struct Case {
    const char *what;
    std::function<ZEL_ImageFile *(const Files &)> call;
    int32_t error;
    bool needs_unprivileged = false;  // root reads every file
};

// The second argument is either a mode text or a format name, as the library takes both in the
// same place. Cases with a null argument call the library directly, since a std::string cannot be
// built from null.
ZEL_ImageFile *open(const std::string &name, const char *modes) {
    return ZEL_OpenImageFile(name.c_str(), modes);
}

// The defaults describe a valid 4 x 3 single-slice file, so each case spells out only the value
// that should be refused.
ZEL_ImageFile *create(const std::string &name, const char *format, int32_t w = 4, int32_t h = 3,
                      int32_t d = 1, int32_t type = ZEL_UNSIGNED_CHAR) {
    return ZEL_CreateImageFile(name.c_str(), format, w, h, d, type);
}

// Makes the create fail with a chosen system error, so that a full disk or a read-only file system
// can be tested without one. The store is shared by all tests in the process, so the value must go
// back to zero before returning, or later creates would fail too.
ZEL_ImageFile *create_with_errno(const Files &f, int system_error) {
    zel_test::store().create_errno = system_error;
    ZEL_ImageFile *file = create(f.dir.file("new.obj"), "OBJMAP");
    zel_test::store().create_errno = 0;
    return file;
}

// The lambdas capture nothing, so no file is touched until a test runs. The same cause can give
// different numbers: a disabled format is 1003 on open but 1002 on create. "Too large" asks for
// 65536 * 65536 * 2 voxels of 4 bytes, 2^35 bytes, and one slice alone already has 2^32 pixels,
// more than an int32_t holds.
const Case kCases[] = {
    // Open.
    {"open null name", [](const Files &) { return ZEL_OpenImageFile(nullptr, "r"); }, 5},
    {"open null modes", [](const Files &f) { return ZEL_OpenImageFile(f.plain.c_str(), nullptr); },
     5},
    {"open mode w", [](const Files &f) { return open(f.plain, "w"); }, 5},
    {"open mode w+", [](const Files &f) { return open(f.plain, "w+"); }, 5},
    {"open mode wb", [](const Files &f) { return open(f.plain, "wb"); }, 5},
    {"open mode a", [](const Files &f) { return open(f.plain, "a"); }, 5},
    {"open mode a+", [](const Files &f) { return open(f.plain, "a+"); }, 5},
    {"open missing file", [](const Files &f) { return open(f.dir.file("none.obj"), "r"); }, 1014},
    {"open in missing folder", [](const Files &f) { return open(f.dir.file("no/x.obj"), "r"); },
     1014},
    {"open empty name", [](const Files &) { return ZEL_OpenImageFile("", "r"); }, 1014},
    {"open folder", [](const Files &f) { return open(f.folder, "r"); }, 1010},
    {"open unreadable", [](const Files &f) { return open(f.unreadable, "r"); }, 1015, true},
    {"open nine bytes", [](const Files &f) { return open(f.short9, "r"); }, 1013},
    {"open unrecognised", [](const Files &f) { return open(f.ten, "r"); }, 1003},
    {"open update unrecognised", [](const Files &f) { return open(f.ten, "r+"); }, 1003},
    {"open mode text the stream refuses", [](const Files &f) { return open(f.plain, "xyz"); },
     1010},
    {"open named format of another file", [](const Files &f) { return open(f.flipped, "OBJMAP"); },
     1010},
    {"open UNKNOWN unregistered", [](const Files &f) { return open(f.plain, "UNKNOWN"); }, 1003},
    {"open RAWBITS unregistered", [](const Files &f) { return open(f.plain, "RAWBITS"); }, 1003},
    {"open format error stays", [](const Files &f) { return open(f.broken, "r"); }, 1013},
    {"open format failing silently", [](const Files &f) { return open(f.silent, "r"); }, 1003},
    {"open disabled format",
     [](const Files &f) {
         // Disabling returns the format's previous setting, which is handed back to restore it
         // exactly. This happens before the result is returned, because the format list outlives
         // the test.
         const int32_t old = ZEL_DisableImageFileFormat("TestFlipped");
         ZEL_ImageFile *file = open(f.flipped, "r");
         ZEL_EnableImageFileFormat("TestFlipped", static_cast<uint32_t>(old));
         return file;
     },
     1003},
    // Create.
    {"create null name",
     [](const Files &) { return ZEL_CreateImageFile(nullptr, "OBJMAP", 1, 1, 1, 1); }, 5},
    {"create null format", [](const Files &f) { return create(f.dir.file("n.obj"), nullptr); }, 5},
    {"create in missing folder",
     [](const Files &f) { return create(f.dir.file("no/x.obj"), "OBJMAP"); }, 1024},
    {"create below a file",
     [](const Files &f) { return create(f.plain_file + "/x.obj", "OBJMAP"); }, 1024},
    {"create unknown format", [](const Files &f) { return create(f.dir.file("x"), "NoSuch"); },
     1003},
    {"create read-only format",
     [](const Files &f) { return create(f.dir.file("x"), "TestReadOnly"); }, 1002},
    {"create disabled format",
     [](const Files &f) {
         // OBJMAP is the format most tests here rely on, so its old setting has to be restored
         // whether or not the create succeeded.
         const int32_t old = ZEL_DisableImageFileFormat("OBJMAP");
         ZEL_ImageFile *file = create(f.dir.file("x"), "OBJMAP");
         ZEL_EnableImageFileFormat("OBJMAP", static_cast<uint32_t>(old));
         return file;
     },
     1002},
    {"create unsupported type",
     [](const Files &f) { return create(f.dir.file("x"), "OBJMAP", 4, 3, 1, 512); }, 4},
    {"create no type code",
     [](const Files &f) { return create(f.dir.file("x"), "OBJMAP", 4, 3, 1, 3); }, 4},
    {"create 3D in 2D format",
     [](const Files &f) { return create(f.dir.file("x"), "SliceA", 4, 3, 2); }, 1007},
    {"create negative width",
     [](const Files &f) { return create(f.dir.file("x"), "OBJMAP", -1, 3, 1); }, 5},
    {"create negative depth",
     [](const Files &f) { return create(f.dir.file("x"), "OBJMAP", 4, 3, -2); }, 5},
    {"create too large",
     [](const Files &f) { return create(f.dir.file("x"), "OBJMAP", 65536, 65536, 2, ZEL_FLOAT); },
     5},
    {"create permission", [](const Files &f) { return create_with_errno(f, EACCES); }, 1015},
    {"create no space", [](const Files &f) { return create_with_errno(f, ENOSPC); }, 1016},
    {"create read-only file system", [](const Files &f) { return create_with_errno(f, EROFS); },
     1017},
    {"create other system error", [](const Files &f) { return create_with_errno(f, EIO); }, 1002},
};

class OpenCreateFailure : public testing::TestWithParam<Case> {
  protected:
    // Runs before every case in the same process, so registering has to tolerate being repeated.
    void SetUp() override { zel_test::register_test_formats(); }
};

// Takes counts before and after the refused call. The files are made first so that nothing their
// creation opens is counted, and `file` is declared after `files`, so a record opened by mistake
// is closed before the folder object goes.
TEST_P(OpenCreateFailure, SetsErrorAndLeavesNothingOpen) {
    const Case &c = GetParam();
    if (c.needs_unprivileged && geteuid() == 0) GTEST_SKIP() << "root may read every file";
    Files files;
    const int descriptors = open_descriptors();
    const int records = open_records();
    // Clears any number left by an earlier test or by building the files, so that the one read
    // below comes from this call.
    ZEL_SetError(0, "No Error");
    Held<ZEL_ImageFile> file(c.call(files));
    // These are EXPECTs so that one wrong result still lets the error number and both leak counts
    // be reported.
    EXPECT_EQ(file, nullptr) << c.what;
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error) << c.what;
    EXPECT_EQ(open_descriptors(), descriptors) << c.what;
    EXPECT_EQ(open_records(), records) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenCreateFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             std::string name = info.param.what;
                             for (char &c : name) {
                                 // Test names allow only letters, digits and underscores: "open
                                 // mode w+" becomes "open_mode_w_", still distinct from
                                 // "open_mode_w". Two descriptions that differ only in which
                                 // punctuation they use would clash. The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

class OpenCreate : public testing::Test {
  protected:
    void SetUp() override { zel_test::register_test_formats(); }
    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder and file names can repeat between tests.
    TempDir dir_;
};

TEST_F(OpenCreate, ProbingOpensWithTheCallersModesAndNamesTheFormat) {
    const std::string name =
        make_file(dir_, "a.obj", zel_test::kPlain, zel_test::counting_fixture(4, 3, 2, 1));
    // The caller's text must reach the format unchanged, "rb" included, rather than being reduced
    // to "r".
    for (const char *modes : {"r", "rb", "r+"}) {
        Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), modes));
        ASSERT_NE(file, nullptr) << modes;
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        EXPECT_EQ(zel_test::store().last_open_modes, modes);
        EXPECT_EQ(zel_test::store().query_offset, 0);
        EXPECT_EQ(file->DataFormat, zel_GetFormatIndex("OBJMAP"));
        EXPECT_STREQ(zel_DataFormatName(file.get()), "OBJMAP");
        // The returned text belongs to the caller, so Held frees it. An opened file carries the
        // format name under ".DataFormat", while a created one is checked under "DataFormat",
        // without the dot.
        Held<char> format(ZEL_GetStringInfo(".DataFormat", file->Info));
        EXPECT_STREQ(format.get(), "OBJMAP");
        EXPECT_EQ(file->Depth, 2);
    }
}

// A format name in the place of the modes skips probing, and the format itself is then opened with
// plain "r".
TEST_F(OpenCreate, NamedFormatOpensWithReadMode) {
    const std::string name = make_file(dir_, "a.flp", zel_test::kFlipped, Fixture{});
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "TestFlipped"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zel_test::store().last_open_modes, "r");
    EXPECT_EQ(file->DataFormat, zel_GetFormatIndex("TestFlipped"));
    Held<char> format(ZEL_GetStringInfo(".DataFormat", file->Info));
    EXPECT_STREQ(format.get(), "TestFlipped");
}

// Disabling a format hides it from probing only: the failure table expects 1003 for the same kind
// of file opened with "r", while naming the format still opens it.
TEST_F(OpenCreate, NamedFormatOpensEvenWhenDisabled) {
    const std::string name = make_file(dir_, "a.flp", zel_test::kFlipped, Fixture{});
    const int32_t old = ZEL_DisableImageFileFormat("TestFlipped");
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "TestFlipped"));
    // Restored before the result is checked, so a failed expectation cannot leave the format
    // disabled for later tests.
    ZEL_EnableImageFileFormat("TestFlipped", static_cast<uint32_t>(old));
    EXPECT_NE(file, nullptr);
}

TEST_F(OpenCreate, TenByteFileReachesProbing) {
    const std::string name = dir_.file("ten");
    // Exactly ten bytes: the four of the magic, a blank, a zero and four blanks. The plain digits
    // in the failure table are as long but match no format, and so give 1003 instead.
    zel_test::write_text(name, "ZOBJ 0    ");  // claimed by its magic, no such fixture
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "r"));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_CORRUPT_FILE);  // the format's open answered
}

TEST_F(OpenCreate, NameIsUsedAsGiven) {
    // A name that begins with "//" is an ordinary path here.
    const std::string name = make_file(dir_, "a.obj", zel_test::kPlain, Fixture{});
    // The temporary path is absolute, so one more slash in front gives the "//" this test is
    // about.
    std::string doubled = "/" + name;
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(doubled.c_str(), "r"));
    ASSERT_NE(file, nullptr);
    // The record keeps both slashes; the name is not tidied on the way in.
    EXPECT_EQ(std::string(file->FileName), doubled);
}

TEST_F(OpenCreate, CreateFillsTheRecord) {
    struct Row {
        int32_t type, bits, bytes;
    };
    // Colour has 24 bits but 1 byte per pixel, because the byte sizes count a single plane. A 5 x
    // 4 colour slice therefore reports 20 bytes per image, not 60.
    const Row rows[] = {{ZEL_UNSIGNED_CHAR, 8, 1},   {ZEL_SIGNED_CHAR, 8, 1},
                        {ZEL_UNSIGNED_SHORT, 16, 2}, {ZEL_SIGNED_SHORT, 16, 2},
                        {ZEL_UNSIGNED_INT, 32, 4},   {ZEL_SIGNED_INT, 32, 4},
                        {ZEL_FLOAT, 32, 4},          {ZEL_COMPLEX, 64, 8},
                        {ZEL_DOUBLE_FLOAT, 64, 8},   {ZEL_COLOR, 24, 1}};
    for (const Row &row : rows) {
        const std::string name = dir_.file("new" + std::to_string(row.type));
        // Plants an old error so that the zero expected below proves a successful create clears
        // it.
        ZEL_SetError(7, "x");
        Held<ZEL_ImageFile> file(ZEL_CreateImageFile(name.c_str(), "OBJMAP", 5, 4, 3, row.type));
        ASSERT_NE(file, nullptr) << row.type;
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        EXPECT_STREQ(file->FileName, name.c_str());
        EXPECT_STREQ(file->FileModes, "w+");
        EXPECT_EQ(file->DataFormat, zel_GetFormatIndex("OBJMAP"));
        EXPECT_EQ(file->BitsPerPixel, row.bits);
        EXPECT_EQ(file->BytesPerPixel, row.bytes);
        // Sizes build up without row padding. For 16-bit voxels, 5 x 4 x 3 gives 10 bytes a line,
        // 40 an image and 120 a volume; with one volume, the file size equals the volume size.
        EXPECT_EQ(file->BytesPerLine, 5 * row.bytes);
        EXPECT_EQ(file->BytesPerImage, 20 * row.bytes);
        EXPECT_EQ(file->BytesPerVolume, 60 * row.bytes);
        EXPECT_EQ(file->BytesPerFile, 60 * row.bytes);
        EXPECT_EQ(file->PixelsPerImage, 20);
        EXPECT_EQ(file->VoxelsPerVolume, 60);
        EXPECT_EQ(file->VoxelsPerFile, 60);
        EXPECT_EQ(file->NumVols, 1);
        EXPECT_EQ(file->CurrentVolume, 0);
        EXPECT_EQ(file->CurrentSlice, 0);
        EXPECT_EQ(file->Colormap, nullptr);
        Held<char> format(ZEL_GetStringInfo("DataFormat", file->Info));
        EXPECT_STREQ(format.get(), "OBJMAP");
    }
}

TEST_F(OpenCreate, CreatedFileOpensAgain) {
    const std::string name = dir_.file("round.obj");
    Held<ZEL_ImageFile> file(
        ZEL_CreateImageFile(name.c_str(), "OBJMAP", 3, 2, 1, ZEL_SIGNED_SHORT));
    ASSERT_NE(file, nullptr);
    // release() hands the record over to the close call; with get(), Held would close it a second
    // time. Closing here rather than at the end of the scope also lets its result be checked and
    // finishes the file before it is opened again.
    EXPECT_EQ(ZEL_CloseImageFile(file.release()), 1);
    Held<ZEL_ImageFile> again(ZEL_OpenImageFile(name.c_str(), "r"));
    ASSERT_NE(again, nullptr);
    // The type and width can only come from what the create and close left on disk, as the second
    // open is given just the name.
    EXPECT_EQ(again->DataType, ZEL_SIGNED_SHORT);
    EXPECT_EQ(again->Width, 3);
}

// A name without a slash has no parent folder to look for, so the check behind error 1024 must not
// refuse it.
TEST_F(OpenCreate, CreateInTheCurrentFolderNeedsNoFolderTest) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working folder belongs to the whole process, so it is saved first and restored below.
    // The create is checked with EXPECT, not ASSERT, so that a failure still reaches the chdir
    // back.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    Held<ZEL_ImageFile> file(ZEL_CreateImageFile("here.obj", "OBJMAP", 2, 2, 1, ZEL_UNSIGNED_CHAR));
    EXPECT_NE(file, nullptr);
    ASSERT_EQ(chdir(cwd), 0);
}

// Closing null is reported as a failed write, with a return of 0 rather than a crash.
TEST_F(OpenCreate, CloseNullFails) {
    EXPECT_EQ(ZEL_CloseImageFile(nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_WRITE_FAILED);
}

}  // namespace
