// Huffman coding of the wavelet codec's 16-bit zero-run codes: the tree is
// built from a histogram of all 65536 codes, serialised in pre-order, and
// the codes' bits are packed from the least significant bit of each byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.hpp"

namespace zel {

// Encoder tree: leaves carry a code, inner nodes two children (indices).
struct HuffmanTree {
    struct Node {
        int64_t weight = 0;
        int32_t zero = -1;  // 0-branch child; -1 for a leaf
        int32_t one = -1;   // 1-branch child
        uint16_t code = 0;
    };
    std::vector<Node> nodes;
    int32_t root = -1;
};

// A leaf's path from the root: bit i is the branch taken at depth i.
struct HuffmanCode {
    uint64_t bits = 0;
    int32_t length = 0;
};

// Occurrences of every 16-bit code (65536 slots).
std::vector<uint32_t> zel_HuffmanHistogram(std::span<const uint16_t> codes);

// The tree of the histogram: leaves in ascending code order, then the two
// lightest nodes merged while two or more remain, the lighter (among equal
// weights the one made later) as the 0-branch.  A histogram with one code
// gives a tree of one leaf.
HuffmanTree zel_HuffmanBuildTree(std::span<const uint32_t> histogram);

// The path of every leaf, indexed by code (65536 entries).
std::vector<HuffmanCode> zel_HuffmanAssignCodes(const HuffmanTree &tree);

// Appends the pre-order serialisation: 0x00 then both subtrees for an inner
// node, 0x01 and the code low byte first for a leaf.
void zel_HuffmanWriteTree(const HuffmanTree &tree, std::vector<uint8_t> *out);

int32_t zel_HuffmanCountLeaves(const HuffmanTree &tree);

// The packed bits of the codes: (total bits) / 8 + 1 bytes, unused bits 0.
std::vector<uint8_t> zel_HuffmanEncodeSymbols(std::span<const uint16_t> codes,
                                              std::span<const HuffmanCode> table);

// The serialised tree and packed bits of a code stream.
struct HuffmanEncoded {
    std::vector<uint8_t> tree;
    std::vector<uint8_t> bits;
};
HuffmanEncoded zel_HuffmanEncode(std::span<const uint16_t> codes);

// Decoder tree, read back from its serialisation.
struct HuffmanReadTree {
    struct Node {
        int32_t zero = -1;
        int32_t one = -1;
        uint16_t code = 0;
    };
    std::vector<Node> nodes;  // node 0 is the root
    int32_t leaves = 0;
};

enum class TreeRead { kOk, kBadByte, kShort };

// Reads a serialised tree from `in`.  Every node takes at least one byte,
// so the nodes made are bounded by the bytes there; no recursion.
TreeRead zel_HuffmanReadTree(ByteReader &in, HuffmanReadTree *tree);

// Packed code bits, read from bit 0 of each byte upward.
class BitSource {
  public:
    explicit BitSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t bits_left() const { return bytes_.size() * uint64_t{8} - position_; }
    // The next bit, or -1 when none is left.
    int next() {
        if (position_ >= bytes_.size() * uint64_t{8}) return -1;
        const int bit = bytes_[position_ >> 3] >> (position_ & 7) & 1;
        ++position_;
        return bit;
    }

  private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

// Decodes the next code by walking the tree from its root; false when the
// bits end first.  A one-leaf tree yields its code without bits.
bool zel_HuffmanDecodeSymbol(const HuffmanReadTree &tree, BitSource &bits, uint16_t *code);

}  // namespace zel
