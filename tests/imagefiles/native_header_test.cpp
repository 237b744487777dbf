// Parsing native header texts as other writers may have left them: rows
// placed by their order, a ".CONTIG" line after some rows, byte-order and
// colormap lines, info lines of any spacing.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagefiles/native_format.hpp"

namespace {

// Every line gets its own newline, the last one included, so the header text always ends in a
// complete "EndSliceTable" line.
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// A 2 x 2 ZEL_UNSIGNED_CHAR header of three slices with `middle` between
// the NumVols line and the column heads, and `table` as its rows.
std::string header(const std::vector<std::string> &middle, const std::vector<std::string> &table,
                   const std::string &first = "ZEL_ImageFile   1.00     4096") {
    // Three slices of 2 x 2 one-byte voxels make 4 bytes a slice; the offsets and lengths expected
    // in the cases follow from that.
    std::vector<std::string> lines = {
        first, " DataType=ZEL_UNSIGNED_CHAR", " Width=2", " Height=2", " Depth=3", " NumVols=1"};
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back("MoreInformation=-1");
    lines.push_back("Vol Slc  Offset    Length\tCmp Format");
    lines.insert(lines.end(), table.begin(), table.end());
    lines.push_back("EndSliceTable");
    return joined(lines);
}

// kCases calls header() with this vector and kRows while static objects are initialised. That runs
// in order of definition within a file, so both must stay above kCases.
const std::vector<std::string> kPlainMiddle = {" ColormapSize=0 ", "BeginInformation",
                                               "EndInformation"};
// The first row claims volume 1, slice 7, although it stands first; the offsets still rise by 4 in
// row order.
const std::vector<std::string> kRows = {"  1   7     4096        4   0",
                                        "  0   1     4100        4   2",
                                        "  0   2     4104        4   3"};

// The text is the header alone; the test body pads it. The check runs only after the table size is
// known, so it may index the table freely.
struct ParseCase {
    const char *label;
    std::string text;
    std::function<void(const zel::ParsedHeader &)> check;
};

const ParseCase kCases[] = {
    {"rows_by_order", header(kPlainMiddle, kRows),
     [](const zel::ParsedHeader &h) {
         EXPECT_EQ(h.table[0].Vol, 1);  // informational only: still index 0
         EXPECT_EQ(h.table[0].Offset, 4096);
         EXPECT_EQ(h.table[2].Compression, 3);
         EXPECT_EQ(h.table[2].StoredOffset, 4104);
         EXPECT_FALSE(h.contiguous);
         EXPECT_FALSE(h.little_endian);
     }},
    {"contig_after_two_rows", header(kPlainMiddle, {kRows[0], kRows[1], ".CONTIG"}),
     [](const zel::ParsedHeader &h) {
         EXPECT_TRUE(h.contiguous);
         // Rows read before ".CONTIG" keep their own values; only slices without a row are
         // computed. Slice 2 lands at 4096 + 2 * 4 = 4104 with the plain slice length of 4.
         EXPECT_EQ(h.table[0].Offset, 4096);
         EXPECT_EQ(h.table[1].Compression, 2);
         EXPECT_EQ(h.table[2].Offset, 4096 + 2 * 4);
         EXPECT_EQ(h.table[2].Length, 4);
     }},
    {"hexadecimal_header_size",
     header(kPlainMiddle, {".CONTIG"}, "ZEL_ImageFile          1.0           0x2000"),
     [](const zel::ParsedHeader &h) {
         // The size 0x2000 is read as hexadecimal, 8192, and contiguous slices are counted from
         // there, so slice 1 starts at 8196.
         EXPECT_EQ(h.header_bytes, 8192);
         EXPECT_EQ(h.table[1].Offset, 8192 + 4);
     }},
    {"other_endian_value_is_consumed",
     header({" Endian=Big", " ColormapSize=2", "  1 2 3", " 257 x 9", "BeginInformation",
             "EndInformation"},
            {".CONTIG"}),
     [](const zel::ParsedHeader &h) {
         EXPECT_FALSE(h.little_endian);
         ASSERT_TRUE(h.has_colormap);
         // The row " 257 x 9" fails at its second number and leaves its whole entry zero; the 257
         // already read does not survive as 1.
         EXPECT_EQ(h.colormap, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));
     }},
    {"little_endian_and_low_colour_bits",
     header(
         {" Endian=Little", " ColormapSize=1", "  257 -1 3", "BeginInformation", "EndInformation"},
         {".CONTIG"}),
     [](const zel::ParsedHeader &h) {
         EXPECT_TRUE(h.little_endian);
         // Only the low eight bits of a colour count: 257 becomes 1 and -1 becomes 255.
         EXPECT_EQ(h.colormap, (std::vector<uint8_t>{1, 255, 3}));
     }},
    {"negative_colormap_size",
     header({" ColormapSize=-3", "BeginInformation", "EndInformation"}, {".CONTIG"}),
     [](const zel::ParsedHeader &h) { EXPECT_FALSE(h.has_colormap); }},
    {"info_lines_of_any_spacing",
     header({" ColormapSize=0 ", "BeginInformation", "A=1", "     B=\"two words\"   ",
             "  C=\"EndInformation\" ", "EndInformation"},
            {".CONTIG"}),
     [](const zel::ParsedHeader &h) {
         // Each info line is trimmed and joined with one leading space. Blanks inside quotes stay,
         // and a quoted "EndInformation" does not end the section.
         EXPECT_EQ(h.info, " A=1 B=\"two words\" C=\"EndInformation\"");
     }},
    {"no_information_section", header({" ColormapSize=0 ", "Nothing here"}, {".CONTIG"}),
     [](const zel::ParsedHeader &h) {
         EXPECT_EQ(h.info, "");
         EXPECT_TRUE(h.contiguous);
     }},
};

class NativeHeaderParse : public testing::TestWithParam<ParseCase> {};

TEST_P(NativeHeaderParse, ReadsWhatTheHeaderSays) {
    const ParseCase &c = GetParam();
    std::string area = c.text;
    // The filler after "EndSliceTable" stands for the rest of a header area and must not disturb
    // the parse.
    area.resize(8192, '#');
    zel::ParsedHeader h;
    ASSERT_EQ(zel::parse_text_header(area, 1 << 20, &h), 0);
    EXPECT_EQ(h.type, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(h.depth, 3);
    // Five entries are expected for three slices. This has to be an ASSERT, because the checks
    // index up to table[2].
    ASSERT_EQ(h.table.size(), 5u);
    c.check(h);
}

INSTANTIATE_TEST_SUITE_P(Texts, NativeHeaderParse, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase> &info) {
                             // Labels become test names, so they must be unique and hold only
                             // letters, digits and underscores.
                             return std::string(info.param.label);
                         });

}  // namespace
