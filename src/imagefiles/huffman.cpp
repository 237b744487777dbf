// Huffman tree construction, serialisation, bit packing and decoding.

#include "imagefiles/huffman.hpp"

#include <queue>
#include <utility>

namespace zel {
namespace {

// Turns a sequence of 16-bit codes into a serialised Huffman tree plus packed bits, and reads both
// back. For encoding, a histogram gives the leaf weights, merging gives the tree, a walk gives
// each leaf's path, and the paths are packed in input order. Decoding rebuilds the tree and then
// walks it from node 0 for each symbol. Both sides rely on the same two rules: the 0-branch
// subtree comes first, and bits fill a byte from the lowest up. The tree walks keep their own
// stacks, so a deep tree costs heap and not call stack.
constexpr size_t kCodeSlots = 65536;

// Order of the nodes still to merge: lightest first and, among equal
// weights, the one made last first.  That is the order of a list into which
// every node is inserted in front of the first node at least as heavy.
struct Pending {
    int64_t weight;
    int64_t made;  // creation sequence
    int32_t node;
};
// std::priority_queue puts the greatest element on top, so "greater" here means "merge sooner".
// With weights 5 (made 0), 5 (made 1) and 7, the pops give made 1, made 0, then the 7.
struct HeavierFirst {
    bool operator()(const Pending &a, const Pending &b) const {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.made < b.made;
    }
};

}  // namespace

std::vector<uint32_t> zel_HuffmanHistogram(std::span<const uint16_t> codes) {
    std::vector<uint32_t> histogram(kCodeSlots, 0);
    for (uint16_t code : codes)
        ++histogram[code];
    return histogram;
}

// For the codes 3, 3, 7, 9 the leaves 7 and 9 weigh 1 each. Leaf 9 was made later and becomes the
// 0-branch, 7 the 1-branch. Their parent ties with leaf 3 at weight 2, is newer, and becomes the
// root's 0-branch. The paths are 9 = 0,0, 7 = 0,1 and 3 = 1.
HuffmanTree zel_HuffmanBuildTree(std::span<const uint32_t> histogram) {
    HuffmanTree tree;
    std::priority_queue<Pending, std::vector<Pending>, HeavierFirst> pending;
    for (size_t code = 0; code < histogram.size(); ++code) {
        if (histogram[code] == 0) continue;
        const auto index = static_cast<int32_t>(tree.nodes.size());
        tree.nodes.push_back({histogram[code], -1, -1, static_cast<uint16_t>(code)});
        pending.push({histogram[code], index, index});
    }
    // Counting on from the leaves makes each merged node newer than any leaf of equal weight,
    // which the tie rule depends on.
    int64_t made = static_cast<int64_t>(tree.nodes.size());
    while (pending.size() >= 2) {
        const Pending first = pending.top();
        pending.pop();
        const Pending second = pending.top();
        pending.pop();
        const auto index = static_cast<int32_t>(tree.nodes.size());
        const int64_t weight = first.weight + second.weight;
        tree.nodes.push_back({weight, first.node, second.node, 0});
        pending.push({weight, made++, index});
    }
    // An empty histogram leaves root at -1, which the path and writing steps take as no tree.
    if (!pending.empty()) tree.root = pending.top().node;
    return tree;
}

std::vector<HuffmanCode> zel_HuffmanAssignCodes(const HuffmanTree &tree) {
    std::vector<HuffmanCode> table(kCodeSlots);
    if (tree.root < 0) return table;
    std::vector<std::pair<int32_t, HuffmanCode>> stack{{tree.root, {}}};
    while (!stack.empty()) {
        const auto [index, path] = stack.back();
        stack.pop_back();
        const HuffmanTree::Node &node = tree.nodes[static_cast<size_t>(index)];
        // A root that is itself a leaf gets a path of length 0, so its symbols add no bits.
        if (node.zero < 0) {
            table[node.code] = path;
            continue;
        }
        // Paths are at most 64 steps: a deeper tree needs more than 2^40
        // codes, far beyond any plane.
        const uint64_t one = uint64_t{1} << (path.length & 63);
        stack.push_back({node.one, {path.bits | one, path.length + 1}});
        stack.push_back({node.zero, {path.bits, path.length + 1}});
    }
    return table;
}

void zel_HuffmanWriteTree(const HuffmanTree &tree, std::vector<uint8_t> *out) {
    if (tree.root < 0) return;
    std::vector<int32_t> stack{tree.root};
    while (!stack.empty()) {
        const HuffmanTree::Node &node = tree.nodes[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (node.zero < 0) {
            out->push_back(0x01);
            out->push_back(static_cast<uint8_t>(node.code & 0xFF));
            out->push_back(static_cast<uint8_t>(node.code >> 8));
        } else {
            out->push_back(0x00);
            // The 1-branch is pushed first so that the 0-branch is popped and written first, the
            // order in which the reader fills its slots.
            stack.push_back(node.one);
            stack.push_back(node.zero);
        }
    }
}

int32_t zel_HuffmanCountLeaves(const HuffmanTree &tree) {
    int32_t leaves = 0;
    for (const HuffmanTree::Node &node : tree.nodes)
        leaves += node.zero < 0 ? 1 : 0;
    return leaves;
}

std::vector<uint8_t> zel_HuffmanEncodeSymbols(std::span<const uint16_t> codes,
                                              std::span<const HuffmanCode> table) {
    uint64_t total = 0;
    for (uint16_t code : codes)
        total += static_cast<uint64_t>(table[code].length);
    // The extra byte is there even on an exact multiple: 16 bits give 3 bytes, and no bits give 1.
    std::vector<uint8_t> bytes(static_cast<size_t>(total / 8 + 1), 0);
    uint64_t position = 0;
    for (uint16_t code : codes) {
        const HuffmanCode &c = table[code];
        for (int32_t i = 0; i < c.length; ++i, ++position) {
            if (c.bits >> i & 1) bytes[position >> 3] |= static_cast<uint8_t>(1u << (position & 7));
        }
    }
    return bytes;
}

HuffmanEncoded zel_HuffmanEncode(std::span<const uint16_t> codes) {
    const HuffmanTree tree = zel_HuffmanBuildTree(zel_HuffmanHistogram(codes));
    HuffmanEncoded encoded;
    zel_HuffmanWriteTree(tree, &encoded.tree);
    encoded.bits = zel_HuffmanEncodeSymbols(codes, zel_HuffmanAssignCodes(tree));
    return encoded;
}

// Reading ends when no child slot is open, so bytes after the tree stay unread in `in`. On failure
// the tree holds the nodes read so far.
TreeRead zel_HuffmanReadTree(ByteReader &in, HuffmanReadTree *tree) {
    tree->nodes.clear();
    tree->leaves = 0;
    // Child slots still to fill, the latest on top: (parent, branch).
    std::vector<std::pair<int32_t, int>> open{{-1, 0}};
    while (!open.empty()) {
        const auto [parent, branch] = open.back();
        open.pop_back();
        const uint8_t kind = in.u8();
        if (!in.ok()) return TreeRead::kShort;
        if (kind > 1) return TreeRead::kBadByte;
        const auto index = static_cast<int32_t>(tree->nodes.size());
        HuffmanReadTree::Node node;
        if (kind == 1) {
            node.code = in.u16(ByteOrder::kLittle);
            if (!in.ok()) return TreeRead::kShort;
            ++tree->leaves;
        }
        tree->nodes.push_back(node);
        // The parent is looked up after push_back, which may move the nodes.
        if (parent >= 0) {
            HuffmanReadTree::Node &p = tree->nodes[static_cast<size_t>(parent)];
            (branch == 0 ? p.zero : p.one) = index;
        }
        if (kind == 0) {
            open.push_back({index, 1});
            open.push_back({index, 0});
        }
    }
    return TreeRead::kOk;
}

// The tree must have at least one node. When the bits run out, *code is left as it was.
bool zel_HuffmanDecodeSymbol(const HuffmanReadTree &tree, BitSource &bits, uint16_t *code) {
    const HuffmanReadTree::Node *node = &tree.nodes[0];
    while (node->zero >= 0) {
        const int bit = bits.next();
        if (bit < 0) return false;
        node = &tree.nodes[static_cast<size_t>(bit ? node->one : node->zero)];
    }
    *code = node->code;
    return true;
}

}  // namespace zel
