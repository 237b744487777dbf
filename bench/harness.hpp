// A small timing harness for comparing the library with its peers.
//
// A group holds the cases that compute one thing: the library's export and
// its peers (a real library, a minimal inline kernel or a bound of the
// machine such as memcpy).  Every case runs once to warm up, then all cases
// run in rounds, each round once per case, starting with a different case
// each round, so that load from other processes falls on every side alike.
// Each run returns a number (a sum, a checksum) that the caller checks.
//
// The report collects ratios between cases of a group, from the same
// rounds, and the results of the checks; the process fails when a check
// failed.  A smoke run (--smoke or ZEL_BENCH_SMOKE=1) uses tiny sizes and
// gives no timing verdict: it only shows that every case runs and agrees.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Options {
    bool smoke = false;
    int repetitions = 7;
    std::string filter;  // only groups whose title contains this text
};

inline Options parse_options(int argc, char **argv) {
    Options o;
    const char *env = std::getenv("ZEL_BENCH_SMOKE");
    if (env && *env && std::strcmp(env, "0") != 0) o.smoke = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--smoke") {
            o.smoke = true;
        } else if (a.rfind("--repetitions=", 0) == 0) {
            o.repetitions = std::max(1, std::atoi(a.c_str() + 14));
        } else if (a.rfind("--filter=", 0) == 0) {
            o.filter = a.substr(9);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--repetitions=N] [--filter=TEXT]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (o.smoke) o.repetitions = std::min(o.repetitions, 2);
    return o;
}

// Keeps a value alive without letting the compiler drop its computation.
template <class T>
inline void keep(const T &value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

struct Case {
    std::string name;
    std::function<double()> run;
    double result = 0.0;
    std::vector<double> seconds;

    double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
    }
};

class Group {
  public:
    // `items` is what one run processes (samples, bytes), for the per-item
    // column; `unit` names it.
    Group(std::string title, double items, std::string unit)
        : title_(std::move(title)), items_(items), unit_(std::move(unit)) {}

    void add(std::string name, std::function<double()> run) {
        cases_.push_back({std::move(name), std::move(run), 0.0, {}});
    }

    void run(int repetitions) {
        for (Case &c : cases_)
            c.result = c.run();
        for (int r = 0; r < repetitions; ++r) {
            for (size_t n = 0; n < cases_.size(); ++n) {
                Case &c = cases_[(n + r) % cases_.size()];
                const auto start = std::chrono::steady_clock::now();
                const double result = c.run();
                const auto stop = std::chrono::steady_clock::now();
                c.seconds.push_back(std::chrono::duration<double>(stop - start).count());
                // A run that disagrees with its first run is a fault of its own.
                if (!(result == c.result || (std::isnan(result) && std::isnan(c.result)))) {
                    c.result = std::nan("");
                }
            }
        }
    }

    void print() const {
        std::printf("\n%s\n", title_.c_str());
        std::printf("  %-26s %12s %12s %12s  %s\n", "case", "min ms", "median ms",
                    ("ns/" + unit_).c_str(), "result");
        for (const Case &c : cases_) {
            std::printf("  %-26s %12.3f %12.3f %12.3f  %.10g\n", c.name.c_str(), c.min() * 1e3,
                        c.median() * 1e3, c.min() * 1e9 / items_, c.result);
        }
    }

    const std::string &title() const { return title_; }
    const Case *find(const std::string &name) const {
        for (const Case &c : cases_) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }
    double result(const std::string &name) const {
        const Case *c = find(name);
        return c ? c->result : std::nan("");
    }
    bool has(const std::string &name) const { return find(name) != nullptr; }

  private:
    std::string title_;
    double items_;
    std::string unit_;
    std::vector<Case> cases_;
};

// Time ratios (subject time / peer time: below 1 the subject is faster) or
// speed ratios (peer time / subject time: the share of the peer's speed the
// subject reaches), by minimum and by median of the same rounds.
enum class RatioKind { kTime, kSpeed };

class Report {
  public:
    explicit Report(const Options &options) : options_(options) {}

    bool wanted(const std::string &title) const {
        return options_.filter.empty() || title.find(options_.filter) != std::string::npos;
    }
    const Options &options() const { return options_; }

    // Runs the group, prints its table and keeps it for the ratios.
    void run(Group &group) {
        group.run(options_.repetitions);
        group.print();
    }

    // goal < 0: printed for information only.
    void ratio(const Group &g, const std::string &subject, const std::string &peer, RatioKind kind,
               double goal) {
        const Case *s = g.find(subject);
        const Case *p = g.find(peer);
        if (!s || !p) return;
        Row row{g.title(), subject, peer, kind, goal, 0.0, 0.0};
        if (kind == RatioKind::kTime) {
            row.by_min = s->min() / p->min();
            row.by_median = s->median() / p->median();
        } else {
            row.by_min = p->min() / s->min();
            row.by_median = p->median() / s->median();
        }
        rows_.push_back(row);
    }

    // A failed check is printed at once and fails the process at the end.
    void check(bool ok, const std::string &what) {
        if (ok) return;
        ++failures_;
        std::printf("  CHECK FAILED: %s\n", what.c_str());
    }

    // Both finite and within a relative tolerance of each other (nothing to
    // check when the build left one of them out).
    void check_close(const Group &g, const std::string &a, const std::string &b, double tolerance) {
        if (!g.has(a) || !g.has(b)) return;
        const double x = g.result(a);
        const double y = g.result(b);
        const bool ok = std::isfinite(x) && std::isfinite(y) &&
                        std::fabs(x - y) <= tolerance * std::max({1.0, std::fabs(x), std::fabs(y)});
        check(ok, g.title() + ": " + a + " (" + std::to_string(x) + ") vs " + b + " (" +
                      std::to_string(y) + ")");
    }

    void check_finite(const Group &g, const std::string &name) {
        if (!g.has(name)) return;
        check(std::isfinite(g.result(name)), g.title() + ": " + name + " is not finite");
    }

    // Prints every ratio with its goal; returns the process status.
    int finish() const {
        std::printf("\nRatios (min over %d rounds; median in brackets)%s\n", options_.repetitions,
                    options_.smoke ? " -- smoke run, no timing verdict" : "");
        std::printf("  %-54s %-8s %-8s %14s  %s\n", "group", "case", "against", "ratio", "goal");
        for (const Row &r : rows_) {
            char goal[48] = "";
            if (r.goal >= 0) {
                const bool met =
                    r.kind == RatioKind::kTime ? r.by_min <= r.goal : r.by_min >= r.goal;
                std::snprintf(goal, sizeof goal, "%s %.2f%s",
                              r.kind == RatioKind::kTime ? "<=" : ">=", r.goal,
                              options_.smoke ? ""
                              : met          ? "  met"
                                             : "  MISSED");
            }
            std::printf("  %-54s %-8s %-8s %6.2f (%5.2f)  %s%s\n", r.group.c_str(),
                        r.subject.c_str(), r.peer.c_str(), r.by_min, r.by_median,
                        r.kind == RatioKind::kTime ? "time " : "speed ", goal);
        }
        if (failures_) std::printf("\n%d check(s) FAILED\n", failures_);
        return failures_ ? 1 : 0;
    }

  private:
    struct Row {
        std::string group, subject, peer;
        RatioKind kind;
        double goal, by_min, by_median;
    };
    Options options_;
    std::vector<Row> rows_;
    int failures_ = 0;
};

}  // namespace bench
