// The per-axis weight tables of the input-driven resize and the process-wide
// cache that keeps them between calls.
//
// A table of one axis (input size m, output size n) has one entry per input
// index j: the output indices that input j feeds and their weights, with
// room for 4 * (n / m) + 4 pairs.  The builders follow their rules exactly;
// the resize loops read the same pairs regrouped by output index (each
// output's inputs in increasing order), which adds every term in the order
// of the input walk.
//
// Tables are immutable once built and counted by reference: a call that
// finds the cache built for other sizes builds and publishes a new table
// under the cache's lock, while calls still resizing with the old one keep
// it alive until they finish.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zel {

struct ResizePair {
    int32_t index;
    double weight;
};

class ResizeWeights {
  public:
    // m entries of the capacity above, all empty (m >= 1, n >= 1).
    ResizeWeights(int32_t m, int32_t n);

    int32_t inputs() const { return m_; }
    int32_t outputs() const { return n_; }
    int64_t capacity() const { return capacity_; }
    int32_t count(int32_t j) const { return counts_[j]; }
    std::span<const ResizePair> entry(int32_t j) const {
        return {pairs_.data() + j * capacity_, static_cast<size_t>(counts_[j])};
    }

    // Appends (index, weight) to entry j; false, with nothing written, when
    // j or index is out of range or the entry is full.
    bool append(int32_t j, int32_t index, double weight);

  private:
    int32_t m_;
    int32_t n_;
    int64_t capacity_;
    std::vector<int32_t> counts_;
    std::vector<ResizePair> pairs_;
};

// The builders; each fills an empty table of m entries for n outputs and
// returns false when a pair does not fit (which their rules never cause).
bool resize_identity_weights(ResizeWeights &table);
bool resize_nearest_weights(ResizeWeights &table);
bool resize_linear_weights(ResizeWeights &table);
bool resize_average_weights(ResizeWeights &table);

// The pairs regrouped by output: output o reads the inputs source[k] with
// the weights weight[k] for k in [start[o], start[o + 1]), inputs
// increasing.  `unit` when every output reads one input with weight 1.
struct ResizePlan {
    std::vector<int32_t> start;
    std::vector<int32_t> source;
    std::vector<double> weight;
    int32_t most_taps = 0;
    bool unit = false;
};

ResizePlan plan_of(const ResizeWeights &table);

// One axis's table as the cache keeps it, with the method it was built for.
struct ResizeAxis {
    ResizeWeights weights;
    ResizePlan plan;
    int32_t method;
};

// A shared hold on a table: a call still resizing with a table the cache has
// replaced keeps it alive; the last hold released deletes it.
using AxisHold = std::shared_ptr<const ResizeAxis>;

struct ResizeTables {
    AxisHold x;
    AxisHold y;
};

// The tables for an input-driven resize of method `method` (0 or any
// value of 1 or below) from in_width x in_height to width x height, from
// the cache or built and cached (all sizes >= 1).  An axis is rebuilt when
// its sizes or the method differ from the cache's keys.  Throws
// std::bad_alloc when memory runs out (the failed axis is then left
// without a table) and std::logic_error if a table could not hold its
// pairs.
ResizeTables resize_tables(int32_t in_width, int32_t width, int32_t in_height, int32_t height,
                           int32_t method);

// The number of axis tables built since the process started.
uint64_t resize_table_builds();

}  // namespace zel
