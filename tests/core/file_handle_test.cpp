// The closing stream handle and the bounded whole-file read.
#include "core/file_handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zel::FileHandle;
using zel::FileRead;

// Checks the stream handle that closes itself and the readers that load a whole file, or the rest
// of a stream, into a vector up to a limit. The file tests work in a temporary folder made for
// each test, and the size tables compare both the result code and the bytes, where a refused read
// must leave the vector empty. Whether a stream was closed is judged by asking the system for its
// descriptor's flags, which fails for a closed descriptor. The pipe tests feed the stream reader
// from a second thread.
bool is_open_descriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Bytes that differ from place to place, so a misplaced chunk shows.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes as a uint8_t; the slow term i / 251 breaks that, so byte
    // 0 is 0 but byte 256 is 1.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

class TempFiles : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the template must end with them and be a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "zel_file_handle_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists: TearDown runs even after a failed SetUp, and removing
        // an empty path does nothing.
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::string file = (folder_ / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path folder_;
};

TEST_F(TempFiles, HandleClosesItsStreamOnEveryWayOut) {
    const std::string file = write("a", {1, 2, 3});
    int fd = -1;
    {
        FileHandle handle = FileHandle::open(file.c_str(), "rb");
        ASSERT_TRUE(handle);
        fd = fileno(handle.get());
        // The stream now belongs to moved, whose destructor closes it at the end of this block.
        FileHandle moved = std::move(handle);
        EXPECT_FALSE(handle);
        EXPECT_TRUE(is_open_descriptor(fd));
    }
    EXPECT_FALSE(is_open_descriptor(fd));

    FileHandle first = FileHandle::open(file.c_str(), "rb");
    const int first_fd = fileno(first.get());
    first = FileHandle::open(file.c_str(), "ab");  // the old stream is closed
    // The system may hand out a freed descriptor number again, so an open first_fd counts as a
    // leak only if it is not the new stream's own.
    EXPECT_FALSE(is_open_descriptor(first_fd) && fileno(first.get()) != first_fd);
    EXPECT_TRUE(first);
    EXPECT_TRUE(first.close());
    EXPECT_FALSE(first);
    EXPECT_TRUE(first.close());  // closing an empty handle succeeds

    FileHandle kept = FileHandle::open(file.c_str(), "rb");
    // release gives the stream up without closing it, so the test has to close it itself.
    std::FILE *stream = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(is_open_descriptor(fileno(stream)));
    std::fclose(stream);
}

TEST_F(TempFiles, OpenOfNothingGivesAnEmptyHandle) {
    EXPECT_FALSE(FileHandle::open(nullptr, "rb"));
    EXPECT_FALSE(FileHandle::open((folder_ / "missing").c_str(), "rb"));
}

struct SizeCase {
    size_t size;
    size_t limit;
    FileRead result;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << c.size << " bytes, limit " << c.limit;
}

// TempFiles already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReadFile : public TempFiles, public testing::WithParamInterface<SizeCase> {};

TEST_P(ReadFile, ReadsTheWholeFileWithinTheLimit) {
    const SizeCase &c = GetParam();
    const std::vector<uint8_t> contents = pattern(c.size);
    const std::string file = write("data", contents);
    std::vector<uint8_t> bytes = {42};  // replaced, whatever it held
    EXPECT_EQ(zel::read_file(file.c_str(), c.limit, &bytes), c.result);
    EXPECT_EQ(bytes, c.result == FileRead::kOk ? contents : std::vector<uint8_t>());
}

constexpr size_t kChunk = 64 * 1024;

// The limit is inclusive: size equal to limit passes, one byte more is refused, and an empty file
// passes even a limit of 0. With SIZE_MAX, a reader that computed limit + 1 would wrap to 0.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadFile,
                         testing::Values(SizeCase{0, 100, FileRead::kOk},
                                         SizeCase{0, 0, FileRead::kOk},
                                         SizeCase{1, 1, FileRead::kOk},
                                         SizeCase{2, 1, FileRead::kTooLarge},
                                         SizeCase{kChunk - 1, kChunk, FileRead::kOk},
                                         SizeCase{kChunk, kChunk, FileRead::kOk},
                                         SizeCase{kChunk + 1, kChunk, FileRead::kTooLarge},
                                         SizeCase{300000, SIZE_MAX, FileRead::kOk},
                                         SizeCase{300000, 299999, FileRead::kTooLarge}));

TEST_F(TempFiles, ReadFileRefusesWhatIsNoFile) {
    std::vector<uint8_t> bytes = {1};
    EXPECT_EQ(zel::read_file(nullptr, 100, &bytes), FileRead::kOpenFailed);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(zel::read_file((folder_ / "missing").c_str(), 100, &bytes), FileRead::kOpenFailed);
    // On Linux, fopen can open a directory for reading and only the read fails, yet the result
    // must still be kOpenFailed.
    EXPECT_EQ(zel::read_file(folder_.c_str(), 100, &bytes), FileRead::kOpenFailed);
}

TEST_F(TempFiles, ReadStreamTakesTheRestFromTheCurrentPlace) {
    const std::vector<uint8_t> contents = pattern(1000);
    const std::string file = write("data", contents);
    FileHandle handle = FileHandle::open(file.c_str(), "rb");
    ASSERT_EQ(std::fseek(handle.get(), 900, SEEK_SET), 0);
    std::vector<uint8_t> bytes;
    // 100 bytes are left: within a limit of 100 although the file is larger.
    EXPECT_EQ(zel::read_stream(handle.get(), 100, &bytes), FileRead::kOk);
    EXPECT_EQ(bytes, std::vector<uint8_t>(contents.begin() + 900, contents.end()));
}

TEST_F(TempFiles, ReadStreamReportsAReadError) {
    const std::string file = write("data", pattern(10));
    // Reading an append-only stream returns no bytes and sets its error flag. A reader that took
    // that for the end of the file would report kOk with an empty vector.
    FileHandle handle = FileHandle::open(file.c_str(), "ab");  // cannot be read
    std::vector<uint8_t> bytes;
    EXPECT_EQ(zel::read_stream(handle.get(), 100, &bytes), FileRead::kReadFailed);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(zel::read_stream(nullptr, 100, &bytes), FileRead::kOpenFailed);
}

// A pipe has no size to check beforehand: it is read until it ends, and
// refused as soon as it passes the limit.
class ReadPipe : public testing::TestWithParam<SizeCase> {};

TEST_P(ReadPipe, ReadsUntilTheEndOrTheLimit) {
    const SizeCase &c = GetParam();
    // The writer may still write when the reader has given up.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::vector<uint8_t> contents = pattern(c.size);
    // Writing needs its own thread, since a pipe holds a limited amount and a large write blocks
    // until someone reads.
    std::thread writer([&] {
        size_t done = 0;
        while (done < contents.size()) {
            // A write may take only part of the bytes, so the loop goes on from done.
            const ssize_t n = ::write(ends[1], contents.data() + done, contents.size() - done);
            if (n <= 0) break;  // the reader gave up
            done += static_cast<size_t>(n);
        }
        // Closing this end gives the reader its end of file; without it, a read within the limit
        // would wait forever.
        close(ends[1]);
    });
    FileHandle reader(fdopen(ends[0], "rb"));
    std::vector<uint8_t> bytes;
    const FileRead result = zel::read_stream(reader.get(), c.limit, &bytes);
    reader.close();  // a writer still blocked on a full pipe gets an error
    writer.join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(bytes, c.result == FileRead::kOk ? contents : std::vector<uint8_t>());
}

// At 200001 bytes against 200000, only the last byte breaks the limit, so a reader that stopped at
// the limit without trying for one more would wrongly report kOk.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadPipe,
                         testing::Values(SizeCase{0, 10, FileRead::kOk},
                                         SizeCase{200000, 200000, FileRead::kOk},
                                         SizeCase{200001, 200000, FileRead::kTooLarge},
                                         SizeCase{kChunk + 1, kChunk, FileRead::kTooLarge}));

}  // namespace
