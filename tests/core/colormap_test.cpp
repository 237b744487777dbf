// Colormaps: grey ramps, copies, and the colormap text file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

namespace fs = std::filesystem;
using zel_test::Held;

// Exercises creating, copying, loading, saving and destroying colormaps through the C interface.
// entries_of gathers the three band arrays into a vector of Entry, so that whole maps compare with
// one equality, and make_distinct builds maps in which a mixed-up band is visible. The file tests
// build on TempFolder, which gives a test its own folder, so that names() can show whether a save
// left a temporary behind. Tests that need a pipe writer, another user or a file-size limit fork a
// child, which reports its verdict through its exit status.
struct Entry {
    int r, g, b;
    bool operator==(const Entry &) const = default;
};

// The loop runs on Size alone, so an empty colormap with null bands gives an empty vector without
// touching them.
std::vector<Entry> entries_of(const ZEL_Colormap *colormap) {
    std::vector<Entry> out;
    for (int32_t i = 0; i < colormap->Size; ++i) {
        out.push_back({colormap->Red[i], colormap->Green[i], colormap->Blue[i]});
    }
    return out;
}

// A colormap whose bands differ, so a swapped band shows.
ZEL_Colormap *make_distinct(int32_t size) {
    ZEL_Colormap *colormap = ZEL_CreateColormap(size);
    for (int32_t i = 0; i < size; ++i) {
        // Entry 0 is 0 100 255 and entry 1 is 1 101 254. The casts wrap modulo 256, so green
        // starts again at 0 from entry 156 on.
        colormap->Red[i] = static_cast<uint8_t>(i);
        colormap->Green[i] = static_cast<uint8_t>(100 + i);
        colormap->Blue[i] = static_cast<uint8_t>(255 - i);
    }
    return colormap;
}

// ---------------------------------------------------------------------------
// Grey ramps

struct RampCase {
    int32_t size;
    std::vector<int> head;  // the first entries
};

void PrintTo(const RampCase &c, std::ostream *os) {
    *os << "size " << c.size;
}

class ColormapRamp : public testing::TestWithParam<RampCase> {};

TEST_P(ColormapRamp, AllBandsHoldTheRoundedRunningSum) {
    const RampCase &c = GetParam();
    ZEL_Colormap *colormap = ZEL_CreateColormap(c.size);
    ASSERT_NE(colormap, nullptr);
    ASSERT_EQ(colormap->Size, c.size);
    for (size_t i = 0; i < c.head.size(); ++i) {
        EXPECT_EQ(colormap->Red[i], c.head[i]) << "entry " << i;
    }
    EXPECT_EQ(colormap->Red[0], 0);
    EXPECT_EQ(colormap->Red[c.size - 1], 255);
    // The step is added up instead of multiplied by i, because the two can differ in the last bits
    // and then round to different bytes. For size 3 the step is 127.5, and entry 1 becomes 127.5 +
    // 0.5, cut to 128.
    double sum = 0.0;
    for (int32_t i = 0; i < c.size; ++i, sum += 255.0 / (c.size - 1)) {
        ASSERT_EQ(colormap->Red[i], static_cast<int>(sum + 0.5)) << "entry " << i;
        ASSERT_EQ(colormap->Green[i], colormap->Red[i]);
        ASSERT_EQ(colormap->Blue[i], colormap->Red[i]);
    }
    ZEL_DestroyColormap(colormap);
}

// Size 2 is the smallest that is accepted. Sizes above 256 have more entries than a byte has
// values, so neighbours repeat: with 1000 entries the step is about 0.255, which gives 0, 0, 1 at
// the start.
INSTANTIATE_TEST_SUITE_P(Sizes, ColormapRamp,
                         testing::Values(RampCase{2, {0, 255}}, RampCase{3, {0, 128, 255}},
                                         RampCase{4, {0, 85, 170, 255}}, RampCase{19, {0, 14}},
                                         RampCase{256, {0, 1, 2, 3, 4}}, RampCase{1000, {0, 0, 1}},
                                         RampCase{65536, {0}}),
                         [](const testing::TestParamInfo<RampCase> &info) {
                             return "Size" + std::to_string(info.param.size);
                         });

// With 256 entries the step is 255 / 255, exactly 1, so no rounding is involved and each entry
// equals its index.
TEST(ColormapRamp256, IsTheIdentity) {
    ZEL_Colormap *colormap = ZEL_CreateColormap(256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(colormap->Red[i], i);
    ZEL_DestroyColormap(colormap);
}

TEST(ColormapCreate, RefusesFewerThanTwoEntries) {
    // 1 is just below the limit, and would make the ramp's step a division by zero. INT32_MIN is
    // the size for which computing size - 1 would overflow.
    for (int32_t size : {1, 0, -1, INT32_MIN}) {
        // Clears what the previous round left, so that the checks below see the error of this
        // call.
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_CreateColormap(size), nullptr) << size;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "Illegal Parameter");
    }
}

// There is nothing to compare: the test passes when the call returns.
TEST(ColormapDestroy, AcceptsNull) {
    ZEL_DestroyColormap(nullptr);
}

// ---------------------------------------------------------------------------
// Copies

enum class Destination { kNone, kSameSize, kOtherSize };

// reuses_bands says that the copy must keep the destination's own arrays, which is expected when
// the sizes match.
struct CopyCase {
    const char *name;
    int32_t source_size;
    Destination destination;
    bool reuses_bands;
};

void PrintTo(const CopyCase &c, std::ostream *os) {
    *os << c.name;
}

class ColormapCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(ColormapCopy, CopiesEveryEntry) {
    const CopyCase &c = GetParam();
    ZEL_Colormap *source = make_distinct(c.source_size);
    ZEL_Colormap *destination = nullptr;
    if (c.destination == Destination::kSameSize) destination = ZEL_CreateColormap(c.source_size);
    if (c.destination == Destination::kOtherSize) {
        // Seven more entries than the source: 12 for a source of 5, and 263 for a source of 256.
        destination = ZEL_CreateColormap(c.source_size + 7);
    }
    // Remembered before the call, because the copy may release the destination's bands. Afterwards
    // the pointer is compared but not followed.
    const uint8_t *old_red = destination ? destination->Red : nullptr;

    ZEL_Colormap *copy = ZEL_CopyColormap(source, destination);
    ASSERT_NE(copy, nullptr);
    if (destination) {
        // The destination itself is handed back, so destroying the copy below also covers the
        // destination. Destroying both would free it twice.
        EXPECT_EQ(copy, destination);
    }
    EXPECT_NE(copy, source);
    EXPECT_NE(copy->Red, source->Red);
    // When reuse is not expected nothing is checked, since an allocator may hand out the same
    // address again.
    if (c.reuses_bands) {
        EXPECT_EQ(copy->Red, old_red);
    }
    // Comparing whole vectors covers the size as well as the three bands.
    EXPECT_EQ(entries_of(copy), entries_of(source));
    ZEL_DestroyColormap(copy);
    ZEL_DestroyColormap(source);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColormapCopy,
    testing::Values(CopyCase{"IntoNull", 5, Destination::kNone, false},
                    CopyCase{"IntoSameSize", 5, Destination::kSameSize, true},
                    CopyCase{"IntoOtherSize", 5, Destination::kOtherSize, false},
                    CopyCase{"LargeIntoSmaller", 256, Destination::kOtherSize, false}),
    [](const testing::TestParamInfo<CopyCase> &info) { return info.param.name; });

TEST(ColormapCopyNull, DestroysTheDestination) {
    // The sanitizer build reports a leak when the destination survives.
    EXPECT_EQ(ZEL_CopyColormap(nullptr, ZEL_CreateColormap(4)), nullptr);
    EXPECT_EQ(ZEL_CopyColormap(nullptr, nullptr), nullptr);
}

// Source and destination are the same object here, so releasing or clearing the destination first
// would lose the entries to be copied. The snapshot taken before the call shows that nothing
// changed.
TEST(ColormapCopySelf, ReturnsTheSameColormapUnchanged) {
    ZEL_Colormap *colormap = make_distinct(6);
    const std::vector<Entry> before = entries_of(colormap);
    EXPECT_EQ(ZEL_CopyColormap(colormap, colormap), colormap);
    EXPECT_EQ(entries_of(colormap), before);
    ZEL_DestroyColormap(colormap);
}

TEST(ColormapCopyEmpty, CopiesAZeroSizeColormap) {
    // Producers other than the ramp may make empty colormaps.
    ZEL_Colormap empty{0, nullptr, nullptr, nullptr};
    // The destination starts with three entries, so the copy has to bring its size down to 0 and
    // not just skip the copying.
    ZEL_Colormap *copy = ZEL_CopyColormap(&empty, ZEL_CreateColormap(3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Size, 0);
    ZEL_DestroyColormap(copy);
}

TEST(ColormapCopyMalformed, RefusesANegativeSizeAndReleasesTheDestination) {
    ZEL_Colormap bad{-3, nullptr, nullptr, nullptr};
    // The test keeps no pointer to the destination, so the failing copy has to release it itself.
    EXPECT_EQ(ZEL_CopyColormap(&bad, ZEL_CreateColormap(3)), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// ---------------------------------------------------------------------------
// Files

class TempFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "zel_colormap_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Reached only when the folder exists, since a failed ASSERT returns from SetUp before
        // this.
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Returns a string by value. Callers keep it in a variable before they take c_str(), or the
    // pointer would dangle.
    std::string path(const char *name) const { return (folder_ / name).string(); }

    void write(const std::string &file, const std::string &text) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete for the next call. Old contents are dropped.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Gives an empty string for a file that cannot be opened as well as for an empty one, so a
    // test that expects "" needs other evidence that the file was there.
    static std::string read(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(folder_)) {
            out.push_back(e.path().filename().string());
        }
        // A directory iterator has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path folder_;
};

// One file text and its outcome. The entries are compared only when error is 0. As text is a C
// string it cannot carry a zero byte, which is why that case has a test of its own.
struct LoadCase {
    const char *name;
    const char *text;
    int32_t error;  // 0: loads
    std::vector<Entry> entries;
};

const std::vector<Entry> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};

void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << c.name;
}

// Takes the parameter part from WithParamInterface, because TestWithParam would bring in
// testing::Test a second time beside the one from TempFolder.
class ColormapLoad : public TempFolder, public testing::WithParamInterface<LoadCase> {};

TEST_P(ColormapLoad, ReadsTheTriplesOrFails) {
    const LoadCase &c = GetParam();
    const std::string file = path("map.txt");
    write(file, c.text);
    ZEL_SetError(0, "No Error");
    ZEL_Colormap *colormap = ZEL_LoadColormap(file.c_str());
    if (c.error == 0) {
        ASSERT_NE(colormap, nullptr) << ZEL_GetErrorMessage();
        EXPECT_EQ(entries_of(colormap), c.entries);
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    } else {
        EXPECT_EQ(colormap, nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    }
    // Destroying null is allowed, so the loaded and the refused case share this line.
    ZEL_DestroyColormap(colormap);
}

// Numbers are taken up to the first text that is not an integer, and what was read must form whole
// triples. "255.5" gives 255 and stops at the point. "0x10" gives 0 and stops at the x, which
// makes seven numbers and a format error. A value outside 0..255 is reported ahead of a bad count,
// as "0 300" shows. A single triple is well formed but falls below the two entries that a colormap
// needs.
INSTANTIATE_TEST_SUITE_P(
    Contents, ColormapLoad,
    testing::Values(
        LoadCase{"TwoLines", "0 0 0\n255 255 255\n", 0, kBlackWhite},
        LoadCase{"OneLine", "0 0 0 255 255 255", 0, kBlackWhite},
        LoadCase{"AnyWhiteSpace", "\r\n 0\t0\r0\n\n255  255\v255\f", 0, kBlackWhite},
        LoadCase{"Signs", "+1 -0 2\n3 +04 5\n", 0, {{1, 0, 2}, {3, 4, 5}}},
        LoadCase{"LeadingZeros", "000000000000000000000255 0 0 1 1 1", 0, {{255, 0, 0}, {1, 1, 1}}},
        LoadCase{"StopsAtAWord", "0 0 0\n255 255 255\nend 7 7 7\n", 0, kBlackWhite},
        LoadCase{"StopsAtALoneSign", "0 0 0 255 255 255 - 1 2", 0, kBlackWhite},
        LoadCase{"StopsAtAFraction", "0 0 0 255 255 255.5 1 2", 0, kBlackWhite},
        LoadCase{"HexReadsAsZeroThenText", "0 0 0 255 255 255 0x10 1", ZEL_BAD_COLORMAP_FORMAT, {}},
        LoadCase{"NoFinalLineFeed", "0 0 0\n255 255 255", 0, kBlackWhite},
        LoadCase{"Seven", "0 0 0 1 1 1 2", ZEL_BAD_COLORMAP_FORMAT, {}},
        LoadCase{"Empty", "", ZEL_BAD_COLORMAP_FORMAT, {}},
        LoadCase{"OnlyBlanks", " \n\t\n", ZEL_BAD_COLORMAP_FORMAT, {}},
        LoadCase{"Text", "red green blue\n", ZEL_BAD_COLORMAP_FORMAT, {}},
        LoadCase{"Above255", "0 0 0\n255 256 255\n", ZEL_BAD_COLORMAP_VALUE, {}},
        LoadCase{"Negative", "0 0 -1\n255 255 255\n", ZEL_BAD_COLORMAP_VALUE, {}},
        LoadCase{"BeyondInt", "0 0 99999999999999999999999 1 1 1", ZEL_BAD_COLORMAP_VALUE, {}},
        LoadCase{"BelowInt", "0 0 -99999999999999999999999 1 1 1", ZEL_BAD_COLORMAP_VALUE, {}},
        LoadCase{"BadValueBeforeBadCount", "0 300", ZEL_BAD_COLORMAP_VALUE, {}},
        LoadCase{"OneTriple", "0 0 0\n", ZEL_ILLEGAL_PARAMETER, {}}),
    [](const testing::TestParamInfo<LoadCase> &info) { return info.param.name; });

TEST_F(TempFolder, LoadFailsToOpen) {
    const std::string missing = path("missing.txt");
    // A missing file, a folder and a null name must all end in the same error. On Linux a folder
    // can be opened for reading and fails only when it is read, so it is a case apart from the
    // missing file.
    for (const char *name :
         {missing.c_str(), folder_.c_str(), static_cast<const char *>(nullptr)}) {
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_LoadColormap(name), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_COLORMAP_OPEN_ERROR);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "Colormap Open Error");
    }
}

// A zero byte is text that is not an integer: the numbers before it load.
TEST_F(TempFolder, LoadStopsAtAZeroByte) {
    const std::string file = path("zero.txt");
    // The length is given because construction from a plain C string would end at the zero byte.
    // The 25 characters are 17 of numbers, the zero byte, six more of text, and the literal's own
    // terminator.
    write(file, std::string("0 0 0 255 255 255\0 1 2 3", 25));
    Held<ZEL_Colormap> colormap(ZEL_LoadColormap(file.c_str()));
    ASSERT_NE(colormap, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(entries_of(colormap.get()), kBlackWhite);
}

// The reader takes the file into memory, so a file beyond any colormap's
// size is refused before a byte is read (the file is sparse: no disk used).
TEST_F(TempFolder, LoadRefusesAFileBeyondTheReadersLimit) {
    const std::string file = path("huge.txt");
    write(file, "0 0 0 255 255 255\n");
    // Extends the file to 1073741825 bytes, one more than 1 GiB. The start is still a valid map
    // followed by zero bytes, at which reading would stop, so without the size limit the file
    // would load with two entries.
    ASSERT_EQ(truncate(file.c_str(), (off_t{1} << 30) + 1), 0);
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_LoadColormap(file.c_str()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_COLORMAP_FORMAT);
}

// A pipe has no size beforehand; it is read to its end.
TEST_F(TempFolder, LoadReadsFromAPipe) {
    const std::string pipe = path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading waits until someone opens it for writing, and the other way
    // round, so the two ends need two processes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int writer = open(pipe.c_str(), O_WRONLY);
        // The array includes a terminating zero, which sizeof text - 1 keeps out of the pipe.
        const char text[] = "1 2 3\n4 5 6\n";
        const bool written = writer >= 0 && ::write(writer, text, sizeof text - 1) > 0;
        // _exit leaves at once, without running the exit handlers or flushing the stream buffers
        // that the child inherited from the test program.
        _exit(written ? 0 : 1);
    }
    // The load has to come before waitpid. The child stays blocked in open until this side opens
    // the pipe, so waiting for it first would hang both.
    Held<ZEL_Colormap> colormap(ZEL_LoadColormap(pipe.c_str()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_NE(colormap, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(entries_of(colormap.get()), (std::vector<Entry>{{1, 2, 3}, {4, 5, 6}}));
}

TEST_F(TempFolder, LoadReadsALargeFile) {
    const std::string file = path("large.txt");
    std::string text;
    const int entries = 100000;
    for (int i = 0; i < entries; ++i) {
        // Red changes with each line and green after 256 lines, so a line that is lost or read
        // twice shifts the values: entry 300 is 44 1 7.
        text += std::to_string(i % 256) + " " + std::to_string((i / 256) % 256) + " 7\n";
    }
    write(file, text);
    ZEL_Colormap *colormap = ZEL_LoadColormap(file.c_str());
    ASSERT_NE(colormap, nullptr);
    ASSERT_EQ(colormap->Size, entries);
    for (int i = 0; i < entries; ++i) {
        ASSERT_EQ(colormap->Red[i], i % 256);
        ASSERT_EQ(colormap->Green[i], (i / 256) % 256);
        ASSERT_EQ(colormap->Blue[i], 7);
    }
    ZEL_DestroyColormap(colormap);
}

TEST_F(TempFolder, SaveWritesOneLinePerEntry) {
    const std::string file = path("ramp.txt");
    ZEL_Colormap *ramp = ZEL_CreateColormap(3);
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), ramp), 1);
    EXPECT_EQ(read(file), "0 0 0\n128 128 128\n255 255 255\n");
    ZEL_DestroyColormap(ramp);

    ZEL_Colormap *distinct = make_distinct(2);
    // Saves over the first file with a shorter text, 20 bytes instead of 30, so an old tail left
    // in place would show.
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), distinct), 1);
    EXPECT_EQ(read(file), "0 100 255\n1 101 254\n");
    ZEL_DestroyColormap(distinct);
    // After two saves to one name the folder holds just that file, so no temporary has stayed
    // behind.
    EXPECT_EQ(names(), std::vector<std::string>{"ramp.txt"});
}

TEST_F(TempFolder, SaveOfAnEmptyColormapWritesAnEmptyFile) {
    const std::string file = path("empty.txt");
    // The old text makes the check meaningful: a save that reports success without touching the
    // file would leave it readable.
    write(file, "old contents\n");
    ZEL_Colormap empty{0, nullptr, nullptr, nullptr};
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), &empty), 1);
    EXPECT_EQ(read(file), "");
}

TEST_F(TempFolder, SaveAndLoadRoundTrip) {
    const std::string file = path("round.txt");
    // With 150 entries green ends at 249 and blue at 106, so no band wraps and all the entries
    // differ.
    ZEL_Colormap *original = make_distinct(150);
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), original), 1);
    ZEL_Colormap *loaded = ZEL_LoadColormap(file.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(entries_of(loaded), entries_of(original));
    ZEL_DestroyColormap(loaded);
    ZEL_DestroyColormap(original);
}

TEST_F(TempFolder, SaveKeepsTheModeOfAReplacedFile) {
    const std::string file = path("mode.txt");
    write(file, "0 0 0 1 1 1\n");
    // 0640 differs from the 0644 that a new file usually gets, so a save that lets a fresh file's
    // mode through is noticed.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ZEL_Colormap *ramp = ZEL_CreateColormap(2);
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), ramp), 1);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ZEL_DestroyColormap(ramp);
}

TEST_F(TempFolder, SaveThroughALinkReplacesTheLinkedFile) {
    const std::string real = path("real.txt");
    const std::string link = path("link.txt");
    write(real, "old\n");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ZEL_Colormap *ramp = ZEL_CreateColormap(2);
    ASSERT_EQ(ZEL_SaveColormap(link.c_str(), ramp), 1);
    // Renaming a new file onto the link's own name would turn the link into a regular file and
    // leave real.txt with its old text. This check and the next rule out both.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real), "0 0 0\n255 255 255\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "real.txt"}));
    ZEL_DestroyColormap(ramp);
}

TEST_F(TempFolder, SaveRefusesAMissingColormap) {
    const std::string file = path("none.txt");
    EXPECT_EQ(ZEL_SaveColormap(file.c_str(), nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // The size promises four entries but there are no bands to read them from, which must be
    // refused like a null colormap.
    ZEL_Colormap bad{4, nullptr, nullptr, nullptr};
    EXPECT_EQ(ZEL_SaveColormap(file.c_str(), &bad), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Both calls are refused before anything is created, so not even an empty file appears.
    EXPECT_TRUE(names().empty());
}

TEST_F(TempFolder, SaveThatCannotCreateItsFileFails) {
    ZEL_Colormap *ramp = ZEL_CreateColormap(2);
    const std::string in_missing_folder = path("no/such/folder/map.txt");
    // Covers a missing parent folder, a name that is itself a folder, an empty name and a null
    // name. One ramp serves all the rounds, as a failed save does not take it over.
    for (const char *name :
         {in_missing_folder.c_str(), folder_.c_str(), "", static_cast<const char *>(nullptr)}) {
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_SaveColormap(name, ramp), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_COLORMAP_CREATE_ERROR);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "Colormap Create Error");
    }
    EXPECT_TRUE(names().empty());
    ZEL_DestroyColormap(ramp);
}

// Replacing a file goes through a temporary, but a file the caller may not
// write is not replaced: the save fails as opening it for writing would.
// Run in a child that is not root, since root may write any file.
TEST_F(TempFolder, SaveOverAWriteProtectedFileFails) {
    const std::string file = path("locked.txt");
    const std::string old_contents = "1 2 3\n4 5 6\n";
    write(file, old_contents);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // mkdtemp makes a folder that only its owner may use. Opening it lets the child create and
    // rename files there after it has changed user, so a refusal can come only from the mode of
    // the file itself.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. A child that was not root to begin with keeps its user.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
        ZEL_Colormap *ramp = ZEL_CreateColormap(2);
        const int32_t saved = ZEL_SaveColormap(file.c_str(), ramp);
        const int32_t error = ZEL_GetErrorNumber();
        ZEL_DestroyColormap(ramp);
        // Failed expectations in the child would not reach the parent's test result, so the
        // outcome is packed into the exit status: 0 for the expected refusal, 1 for a save that
        // succeeded, 2 for another error.
        _exit(saved == 0 && error == ZEL_COLORMAP_CREATE_ERROR ? 0 : saved == 1 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced the file, 2: wrong error, 3: setuid";
    EXPECT_EQ(read(file), old_contents);
    EXPECT_EQ(names(), std::vector<std::string>{"locked.txt"});
}

// A name that is not a regular file (a pipe, a device such as /dev/null) is
// written through, never replaced by a regular file.
TEST_F(TempFolder, SaveIntoAPipeWritesThroughIt) {
    const std::string pipe = path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader is open before the save, so opening for writing does not wait.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ZEL_Colormap *ramp = ZEL_CreateColormap(3);
    EXPECT_EQ(ZEL_SaveColormap(pipe.c_str(), ramp), 1);
    ZEL_DestroyColormap(ramp);
    char text[64] = {};
    // The 30 bytes fit in the pipe's buffer, so the save can finish before anything is read, and a
    // single read afterwards collects them.
    const ssize_t length = ::read(reader, text, sizeof text - 1);
    close(reader);
    // read gives -1 when the pipe holds nothing while a writer is still open. The guard turns that
    // into an empty string instead of a huge length.
    EXPECT_EQ(std::string(text, length > 0 ? static_cast<size_t>(length) : 0),
              "0 0 0\n128 128 128\n255 255 255\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// A write that fails for real: a child process whose file-size limit is
// below the file's size.  Small colormaps fail when the stream is flushed at
// the end, large ones part-way through the lines.
class ColormapWriteFailure : public TempFolder, public testing::WithParamInterface<int32_t> {};

TEST_P(ColormapWriteFailure, LeavesTheOldFileAndNoTemporary) {
    const std::string file = path("map.txt");
    const std::string old_contents = "1 2 3\n4 5 6\n";
    write(file, old_contents);
    const int32_t size = GetParam();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit
        // fails with an error that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        // Limits files to 100 bytes. It is set in the child because a lowered hard limit cannot be
        // raised again without privilege, and it would hamper the tests that follow.
        const struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        ZEL_Colormap *ramp = ZEL_CreateColormap(size);
        const int32_t saved = ZEL_SaveColormap(file.c_str(), ramp);
        // Fetched before the colormap is destroyed, so that no later library call can change it.
        const int32_t error = ZEL_GetErrorNumber();
        ZEL_DestroyColormap(ramp);
        _exit(saved == 0 && error == ZEL_COLORMAP_WRITE_ERROR ? 0 : saved == 1 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong error";
    // The old text must survive whole, so the failed output cannot have been written over the file
    // itself.
    EXPECT_EQ(read(file), old_contents);
    EXPECT_EQ(names(), std::vector<std::string>{"map.txt"});
}

// Both sizes exceed the 100 bytes by far: the 256-entry ramp takes 2742 bytes, and 20000 lines of
// at least six bytes take 120000 or more.
INSTANTIATE_TEST_SUITE_P(Sizes, ColormapWriteFailure, testing::Values(256, 20000));

// The file is the same whatever the process locale.
class DecimalCommaLocale : public TempFolder {
  protected:
    void SetUp() override {
        // The folder is made before the locale is tried. TearDown runs even when the test is
        // skipped, and then has a folder to remove.
        TempFolder::SetUp();
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    }
    void TearDown() override {
        // The locale belongs to the whole process, so it is put back for the tests that run
        // afterwards.
        std::setlocale(LC_ALL, "C");
        TempFolder::TearDown();
    }
};

TEST_F(DecimalCommaLocale, SavesAndLoadsTheSameBytes) {
    const std::string file = path("de.txt");
    ZEL_Colormap *ramp = ZEL_CreateColormap(3);
    ASSERT_EQ(ZEL_SaveColormap(file.c_str(), ramp), 1);
    EXPECT_EQ(read(file), "0 0 0\n128 128 128\n255 255 255\n");
    ZEL_DestroyColormap(ramp);

    write(file, "1000 0 0 1 1 1");  // no digit grouping: 1000 is out of range
    EXPECT_EQ(ZEL_LoadColormap(file.c_str()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_COLORMAP_VALUE);
    // The comma is a decimal sign in this locale, but the loader takes integers: it stops after
    // 255 with six numbers read, which gives two entries.
    write(file, "0 0 0 255 255 255,5");
    ZEL_Colormap *loaded = ZEL_LoadColormap(file.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(entries_of(loaded), kBlackWhite);
    ZEL_DestroyColormap(loaded);
}

}  // namespace
