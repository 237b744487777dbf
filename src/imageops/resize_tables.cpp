// Weight tables of the input-driven resize, their builders and their cache.
#include "imageops/resize_tables.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace zel {

ResizeWeights::ResizeWeights(int32_t m, int32_t n)
    : m_(m),
      n_(n),
      capacity_(4 * int64_t{n / m} + 4),
      counts_(static_cast<size_t>(m), 0),
      pairs_(static_cast<size_t>(m * capacity_)) {}

bool ResizeWeights::append(int32_t j, int32_t index, double weight) {
    if (j < 0 || j >= m_ || index < 0 || index >= n_ || counts_[j] >= capacity_) return false;
    pairs_[static_cast<size_t>(j * capacity_ + counts_[j])] = {index, weight};
    ++counts_[j];
    return true;
}

// Entry j is the one pair (j, 1.0).
bool resize_identity_weights(ResizeWeights &table) {
    for (int32_t j = 0; j < table.inputs(); ++j) {
        if (!table.append(j, j, 1.0)) return false;
    }
    return true;
}

// Output i copies input trunc(i * (m / n)), the ratio in double precision.
bool resize_nearest_weights(ResizeWeights &table) {
    const double ratio = static_cast<double>(table.inputs()) / table.outputs();
    for (int32_t i = 0; i < table.outputs(); ++i) {
        const auto j = static_cast<int32_t>(i * ratio);
        if (!table.append(j, i, 1.0)) return false;
    }
    return true;
}

// Output i lies at pos = i * (m - 1) / (n - 1) of the input (0 for one
// output) and takes 1 - (pos - j) of input j = trunc(pos) and the rest of
// input j + 1; the first and last outputs fall exactly on the first and
// last inputs.
bool resize_linear_weights(ResizeWeights &table) {
    const int32_t m = table.inputs();
    const int32_t n = table.outputs();
    for (int32_t i = 0; i < n; ++i) {
        const double pos = n == 1 ? 0.0 : static_cast<double>(i) * (m - 1) / (n - 1);
        const auto j = static_cast<int32_t>(pos);
        const double w = 1.0 - (pos - j);
        if (!table.append(j, i, w)) return false;
        if (w != 1.0 && j + 1 < m && !table.append(j + 1, i, 1.0 - w)) return false;
    }
    return true;
}

// Input j covers [j / m * n, (j + 1) / m * n) in output units and gives each
// output it overlaps the overlap as its weight; overlaps of 0.00001 or less
// are left out.
bool resize_average_weights(ResizeWeights &table) {
    const int32_t m = table.inputs();
    const int32_t n = table.outputs();
    for (int32_t j = 0; j < m; ++j) {
        double lo = static_cast<double>(j) / m * n;
        const double hi = static_cast<double>(j + 1) / m * n;
        while (lo < hi) {
            const auto o = static_cast<int32_t>(lo);
            double w = 0.0;
            if (o == static_cast<int32_t>(hi)) {
                w = hi - lo;
                lo = hi;
            } else {
                w = (o + 1) - lo;
                lo = o + 1;
            }
            if (w > 0.00001 && !table.append(j, o, w)) return false;
        }
    }
    return true;
}

ResizePlan plan_of(const ResizeWeights &table) {
    const int32_t n = table.outputs();
    ResizePlan plan;
    plan.start.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 0; j < table.inputs(); ++j) {
        for (const ResizePair &p : table.entry(j))
            ++plan.start[static_cast<size_t>(p.index) + 1];
    }
    for (int32_t o = 0; o < n; ++o) {
        plan.most_taps = std::max(plan.most_taps, plan.start[o + 1]);
        plan.start[o + 1] += plan.start[o];
    }
    plan.source.resize(static_cast<size_t>(plan.start[n]));
    plan.weight.resize(plan.source.size());
    std::vector<int32_t> next(plan.start.begin(), plan.start.end() - 1);
    // Inputs in increasing order, so each output's list is increasing.
    for (int32_t j = 0; j < table.inputs(); ++j) {
        for (const ResizePair &p : table.entry(j)) {
            const int32_t k = next[p.index]++;
            plan.source[k] = j;
            plan.weight[k] = p.weight;
        }
    }
    plan.unit =
        plan.most_taps == 1 && plan.start[n] == n &&
        std::all_of(plan.weight.begin(), plan.weight.end(), [](double w) { return w == 1.0; });
    return plan;
}

namespace {

// The table of one axis: identity for an unchanged size, else nearest
// neighbour for method 0, linear growing and area mean shrinking for any
// other method.
AxisHold build_axis(int32_t m, int32_t n, int32_t method) {
    ResizeWeights weights(m, n);
    bool fits = false;
    if (m == n) {
        fits = resize_identity_weights(weights);
    } else if (method == 0) {
        fits = resize_nearest_weights(weights);
    } else if (m < n) {
        fits = resize_linear_weights(weights);
    } else {
        fits = resize_average_weights(weights);
    }
    if (!fits) throw std::logic_error("resize weights exceed their capacity");
    ResizePlan plan = plan_of(weights);
    return std::make_shared<const ResizeAxis>(
        ResizeAxis{std::move(weights), std::move(plan), method});
}

class ResizeCache {
  public:
    ResizeTables tables(int32_t in_width, int32_t width, int32_t in_height, int32_t height,
                        int32_t method) {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh(x_, in_width, width, method);
        refresh(y_, in_height, height, method);
        return {x_, y_};
    }

    uint64_t builds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return builds_;
    }

  private:
    // Each axis keeps the method it was built for: when the other axis's
    // build fails, this one must not pass for a table of the old method.
    void refresh(AxisHold &axis, int32_t m, int32_t n, int32_t method) {
        if (axis && axis->method == method && axis->weights.inputs() == m &&
            axis->weights.outputs() == n) {
            return;
        }
        // Dropped first, so that a build that fails leaves the axis empty;
        // calls still resizing with the old table keep their own reference.
        axis.reset();
        axis = build_axis(m, n, method);
        ++builds_;
    }

    std::mutex mutex_;
    AxisHold x_;
    AxisHold y_;
    uint64_t builds_ = 0;
};

ResizeCache &cache() {
    static ResizeCache instance;
    return instance;
}

}  // namespace

ResizeTables resize_tables(int32_t in_width, int32_t width, int32_t in_height, int32_t height,
                           int32_t method) {
    return cache().tables(in_width, width, in_height, height, method);
}

uint64_t resize_table_builds() {
    return cache().builds();
}

}  // namespace zel
