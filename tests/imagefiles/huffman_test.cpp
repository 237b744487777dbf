// The Huffman coder: the tree against a literal sorted-list construction,
// the serialisation, the bit packing and the bounded tree reader.
#include "imagefiles/huffman.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "zel/zel.h"

namespace {

using zel::ByteReader;
using zel::HuffmanReadTree;
using zel::TreeRead;

// The construction as a linked list kept in ascending weight: each node
// goes in front of the first node whose weight is at least its own.
std::vector<uint8_t> list_built_tree(const std::vector<uint32_t> &histogram) {
    // The weight is 64 bits wide so that sums of 32-bit counts don't overflow. `next` matters only
    // while a node is in the list; `zero` and `one` are set on merged nodes and stay null on
    // leaves.
    struct Node {
        int64_t weight;
        Node *next = nullptr;
        Node *zero = nullptr;
        Node *one = nullptr;
        uint16_t code = 0;
    };
    // Keeps every node alive until the bytes are written. The nodes are allocated singly, so the
    // raw pointers between them hold while this vector grows.
    std::vector<std::unique_ptr<Node>> owned;
    Node *head = nullptr;
    // Walks the links rather than the nodes, so inserting at the head needs no special case. The
    // strict comparison puts a new node before its equals: a new 3 put into 1, 3, 5 lands between
    // the 1 and the old 3.
    auto insert = [&](Node *node) {
        Node **at = &head;
        while (*at && (*at)->weight < node->weight)
            at = &(*at)->next;
        node->next = *at;
        *at = node;
    };
    // Leaves go in by ascending code, and this order decides ties: of two equal weights the higher
    // code ends up in front.
    for (size_t code = 0; code < histogram.size(); ++code) {
        if (!histogram[code]) continue;
        owned.push_back(std::make_unique<Node>(Node{histogram[code]}));
        owned.back()->code = static_cast<uint16_t>(code);
        insert(owned.back().get());
    }
    // Takes the two lightest nodes off the front, the first becoming the 0-branch, and puts their
    // sum back in order. It ends with the root alone, or at once when the histogram had one code
    // or none.
    while (head && head->next) {
        Node *first = head, *second = head->next;
        head = second->next;
        owned.push_back(std::make_unique<Node>(Node{first->weight + second->weight}));
        owned.back()->zero = first;
        owned.back()->one = second;
        insert(owned.back().get());
    }
    std::vector<uint8_t> bytes;
    std::vector<Node *> stack;
    if (head) stack.push_back(head);
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        // Merged nodes always have both children, so testing one link is enough to tell a leaf.
        if (!n->zero) {
            // A leaf is the byte 1 and then its code, low byte first: 0x8003 gives 1, 0x03, 0x80.
            bytes.insert(bytes.end(), {1, static_cast<uint8_t>(n->code & 0xFF),
                                       static_cast<uint8_t>(n->code >> 8)});
        } else {
            bytes.push_back(0);
            // The 1-branch is pushed first so that the 0-branch is popped first, which writes each
            // node before its children and the 0 side before the 1 side.
            stack.push_back(n->one);
            stack.push_back(n->zero);
        }
    }
    return bytes;
}

std::vector<uint8_t> heap_built_tree(const std::vector<uint32_t> &histogram) {
    std::vector<uint8_t> bytes;
    // Comparing serialised bytes checks shape, branch order and codes together, without matching
    // node layouts.
    zel::zel_HuffmanWriteTree(zel::zel_HuffmanBuildTree(histogram), &bytes);
    return bytes;
}

TEST(HuffmanTree, SameTreeAsTheSortedListOnManyTies) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint32_t> histogram(65536, 0);
        const int codes = 1 + static_cast<int>(random() % 300);
        // Weights run from 1 to `spread`, which is at most 3 in every third round and at most 50
        // otherwise. With up to 300 codes this forces many equal weights, where the insertion
        // order shows.
        const uint32_t spread = 1 + random() % (round % 3 == 0 ? 3 : 50);
        // A code drawn twice is overwritten, so a round may have fewer distinct codes than
        // `codes`, but never none.
        for (int i = 0; i < codes; ++i)
            histogram[random() % 65536] = 1 + random() % spread;
        ASSERT_EQ(heap_built_tree(histogram), list_built_tree(histogram)) << "round " << round;
    }
}

TEST(HuffmanTree, EqualWeightsPutTheLaterNodeOnTheZeroBranch) {
    std::vector<uint32_t> histogram(65536, 0);
    histogram[5] = 1;
    histogram[9] = 1;
    // Code 9 was inserted later, so it comes first and takes the 0-branch.
    EXPECT_EQ(heap_built_tree(histogram), (std::vector<uint8_t>{0, 1, 9, 0, 1, 5, 0}));
}

TEST(HuffmanTree, OneLeafIsThreeBytesAndCodesHaveNoBits) {
    // With one distinct code the root is itself a leaf, so there is no branch to record for any of
    // the ten symbols.
    const std::vector<uint16_t> codes(10, 0x8003);
    const zel::HuffmanEncoded encoded = zel::zel_HuffmanEncode(codes);
    EXPECT_EQ(encoded.tree, (std::vector<uint8_t>{1, 0x03, 0x80}));
    EXPECT_EQ(encoded.bits, (std::vector<uint8_t>{0}));  // B = 0 / 8 + 1
}

TEST(HuffmanTree, SerialisedSizeIsFourBytesPerLeafLessOne) {
    std::mt19937 random(9);
    std::vector<uint16_t> codes;
    for (int i = 0; i < 5000; ++i)
        codes.push_back(static_cast<uint16_t>(random() % 40));
    const auto tree = zel::zel_HuffmanBuildTree(zel::zel_HuffmanHistogram(codes));
    std::vector<uint8_t> bytes;
    zel::zel_HuffmanWriteTree(tree, &bytes);
    // Each of n leaves takes 3 bytes and each of the n - 1 inner nodes takes 1, so 40 leaves would
    // give 120 + 39 = 159.
    EXPECT_EQ(bytes.size(), 4u * static_cast<size_t>(zel::zel_HuffmanCountLeaves(tree)) - 1);
}

TEST(HuffmanBits, PackedFromTheLowBitInTreeOrder) {
    // Weights 3, 2, 1 for codes 1, 2, 3: code 3 (1) and code 2 (2) merge
    // first into an inner node of 3, inserted in front of code 1 (3):
    // root = (inner(3 -> "00", 2 -> "01"), 1 -> "1").
    const std::vector<uint16_t> codes{1, 1, 1, 2, 2, 3};
    const zel::HuffmanEncoded encoded = zel::zel_HuffmanEncode(codes);
    // The two leading zeros are the root and the inner node; the leaves for codes 3, 2 and 1
    // follow.
    EXPECT_EQ(encoded.tree, (std::vector<uint8_t>{0, 0, 1, 3, 0, 1, 2, 0, 1, 1, 0}));
    // Bits in stream order: 1 1 1 01 01 00 -> 0b00101111 ... 9 bits.
    // byte 0 holds bits 0..7 = 1,1,1,0,1,0,1,0 -> 0x57; byte 1 bit 0 = 0.
    EXPECT_EQ(encoded.bits, (std::vector<uint8_t>{0x57, 0x00}));
}

TEST(HuffmanBits, RoundTripThroughTheReader) {
    std::mt19937 random(13);
    // Small values come up far more often than large ones, so the codes get bit lengths that
    // differ.
    std::geometric_distribution<int> skewed(0.2);
    std::vector<uint16_t> codes;
    for (int i = 0; i < 20000; ++i)
        codes.push_back(static_cast<uint16_t>(0x8000 | skewed(random) % 20));
    // A code that occurs once and has its high bit clear, placed last so that the decoder must
    // still be in step at the end.
    codes.push_back(0x4005);
    const zel::HuffmanEncoded encoded = zel::zel_HuffmanEncode(codes);
    std::vector<uint8_t> bytes = encoded.tree;
    ByteReader in(bytes, ZEL_ILLEGAL_PARAMETER);
    HuffmanReadTree tree;
    ASSERT_EQ(zel::zel_HuffmanReadTree(in, &tree), TreeRead::kOk);
    // The reader must stop right after the last leaf, since the tree carries no length of its own.
    EXPECT_EQ(in.remaining(), 0u);
    zel::BitSource bits(encoded.bits);
    for (uint16_t expected : codes) {
        uint16_t code = 0;
        ASSERT_TRUE(zel::zel_HuffmanDecodeSymbol(tree, bits, &code));
        ASSERT_EQ(code, expected);
    }
    EXPECT_LT(bits.bits_left(), 8u);
}

TEST(HuffmanReadTree, RefusesBadBytesAndShortTrees) {
    struct Case {
        std::vector<uint8_t> bytes;
        TreeRead result;
        int32_t leaves;
    };
    // The bad bytes stand where a node marker of 0 or 1 is due, at the root or at the second
    // child. The short inputs end before the root, inside a leaf's code, or before a child that an
    // inner node still needs.
    const Case cases[] = {
        {{1, 0x34, 0x12}, TreeRead::kOk, 1},
        {{0, 1, 1, 0, 1, 2, 0}, TreeRead::kOk, 2},
        {{2}, TreeRead::kBadByte, 0},
        {{0, 1, 1, 0, 7}, TreeRead::kBadByte, 0},
        {{}, TreeRead::kShort, 0},
        {{1, 0x34}, TreeRead::kShort, 0},
        {{0, 1, 1, 0}, TreeRead::kShort, 0},
        {std::vector<uint8_t>(100000, 0), TreeRead::kShort, 0},  // deep, no recursion
    };
    for (const Case &c : cases) {
        ByteReader in(c.bytes, ZEL_ILLEGAL_PARAMETER);
        HuffmanReadTree tree;
        EXPECT_EQ(zel::zel_HuffmanReadTree(in, &tree), c.result);
        // The leaf count is compared only for trees that were read in full; the zeros in the other
        // rows are not checked.
        if (c.result == TreeRead::kOk) {
            EXPECT_EQ(tree.leaves, c.leaves);
        }
    }
}

TEST(HuffmanReadTree, DeepTreeDecodesWithoutRecursion) {
    // A chain of 50000 inner nodes, each with a leaf on its 1-branch.
    const int depth = 50000;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < depth; ++i)
        bytes.push_back(0);
    // Nodes are stored with the 0-branch first, so the leaf right after the chain is the deepest
    // one, and the leaves after it fill the 1-branches from the bottom up.
    bytes.insert(bytes.end(), {1, 0xAA, 0x00});
    for (int i = 0; i < depth; ++i)
        bytes.insert(bytes.end(), {1, 0x01, 0x00});
    ByteReader in(bytes, ZEL_ILLEGAL_PARAMETER);
    HuffmanReadTree tree;
    ASSERT_EQ(zel::zel_HuffmanReadTree(in, &tree), TreeRead::kOk);
    // Reaching the deepest leaf takes 50000 zero bits; 50000 / 8 + 1 = 6251 bytes hold 50008.
    std::vector<uint8_t> zeros(depth / 8 + 1, 0);
    zel::BitSource bits(zeros);
    uint16_t code = 0;
    ASSERT_TRUE(zel::zel_HuffmanDecodeSymbol(tree, bits, &code));
    EXPECT_EQ(code, 0xAA);
    // Eight bits run out far above the deepest leaf, so decoding has to report failure instead of
    // giving a code.
    const std::vector<uint8_t> one_byte{0};
    zel::BitSource few(one_byte);
    EXPECT_FALSE(zel::zel_HuffmanDecodeSymbol(tree, few, &code));
}

}  // namespace
