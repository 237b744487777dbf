// The output helper's rule and policies, on a record kind whose creation can
// be made to fail and whose destructions are recorded in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

// Records carry an id: a freed address may come back for the next record.
struct Fake {
    int shape;
    int id;
};

// The records destroyed, in order, the ones still alive, and whether
// creation fails.
struct Log {
    std::vector<int> destroyed;
    int next_id = 1;
    bool fail_create = false;
    std::vector<Fake *> alive;
};
Log g_log;

struct FakeRecord {
    using Type = Fake;
    static bool matches(const Fake *r, int shape) { return r->shape == shape; }
    static Fake *create(int shape) {
        if (g_log.fail_create) return nullptr;
        Fake *f = new Fake{shape, g_log.next_id++};
        g_log.alive.push_back(f);
        return f;
    }
    static void destroy(Fake *r) {
        g_log.destroyed.push_back(r->id);
        g_log.alive.erase(std::find(g_log.alive.begin(), g_log.alive.end(), r));
        delete r;
    }
};

enum class Passed { kNone, kMatching, kOther };
enum class Ending { kRelease, kFail, kCreateFails, kRefuse };

struct PolicyCase {
    const char *name;
    uint32_t policy;
    Passed passed;
    bool passed_is_input;
    Ending ending;
    // Expected:
    bool result_is_passed;      // the result is the passed record itself
    bool destroyed_on_acquire;  // the passed record is gone right after acquire
    bool destroyed_at_end;      // ... and after the ending
};

void PrintTo(const PolicyCase &c, std::ostream *os) {
    *os << c.name;
}

class OutputPolicies : public testing::TestWithParam<PolicyCase> {
  protected:
    void SetUp() override { g_log = Log{}; }
    void TearDown() override {
        // Nothing made by the helper is left over except a returned result.
        for (Fake *f : g_log.alive)
            delete f;
    }
};

bool destroyed(int id) {
    return std::find(g_log.destroyed.begin(), g_log.destroyed.end(), id) != g_log.destroyed.end();
}

TEST_P(OutputPolicies, ReuseReplaceAndDestroy) {
    const PolicyCase &c = GetParam();
    Fake *passed = nullptr;
    if (c.passed != Passed::kNone)
        passed = FakeRecord::create(c.passed == Passed::kMatching ? 7 : 8);
    const int passed_id = passed ? passed->id : 0;
    Fake other_input{7, 0};
    const void *input = c.passed_is_input ? static_cast<const void *>(passed) : &other_input;

    zel::Output<FakeRecord> out(passed, {&other_input, input}, c.policy);
    if (c.ending == Ending::kRefuse) {
        EXPECT_EQ(static_cast<Fake *>(out.refuse(ZEL_ILLEGAL_PARAMETER)), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_EQ(passed_id && destroyed(passed_id), c.destroyed_at_end);
        return;
    }
    g_log.fail_create = c.ending == Ending::kCreateFails;
    Fake *result = out.acquire(7);
    EXPECT_EQ(passed_id && destroyed(passed_id), c.destroyed_on_acquire);
    if (c.ending == Ending::kCreateFails) {
        EXPECT_EQ(result, nullptr);
    } else {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->id == passed_id, c.result_is_passed);
        EXPECT_EQ(result->shape, 7);
    }
    Fake *returned = nullptr;
    if (c.ending == Ending::kRelease) {
        returned = out.release();
        EXPECT_EQ(returned, result);
        EXPECT_FALSE(destroyed(returned->id));
    } else if (c.ending == Ending::kFail) {
        EXPECT_EQ(static_cast<Fake *>(out.fail(ZEL_UNSUPPORTED_OPERATION)), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    }
    EXPECT_EQ(passed_id && destroyed(passed_id), c.destroyed_at_end);
    // Everything else the helper made is gone.
    EXPECT_EQ(g_log.alive.size(), returned ? 1u : 0u);
}

constexpr uint32_t kDefault = zel::kReuseMatching;
constexpr uint32_t kNewWhenInput = zel::kNewWhenInput;
constexpr uint32_t kNever = zel::kNeverReuse;
constexpr uint32_t kKeep = zel::kKeepOnRefusal;

// name, policy, passed, passed is an input, ending,
// result is passed, destroyed on acquire, destroyed at end
const PolicyCase kPolicyCases[] = {
    {"NullMakesANewRecord", kDefault, Passed::kNone, false, Ending::kRelease, false, false, false},
    {"MatchingIsReused", kDefault, Passed::kMatching, false, Ending::kRelease, true, false, false},
    {"OtherIsReplacedAtOnce", kDefault, Passed::kOther, false, Ending::kRelease, false, true, true},
    {"MatchingInputIsReused", kDefault, Passed::kMatching, true, Ending::kRelease, true, false,
     false},
    {"OtherInputIsReplacedAfterTheResult", kDefault, Passed::kOther, true, Ending::kRelease, false,
     false, true},
    {"FailureDestroysTheReusedOutput", kDefault, Passed::kMatching, false, Ending::kFail, true,
     false, true},
    {"FailureDestroysAnInputOutput", kDefault, Passed::kOther, true, Ending::kFail, false, false,
     true},
    // An input passed as the output is destroyed when creation fails, as any
    // passed output is on failure.
    {"FailedCreationDestroysAnInputOutput", kDefault, Passed::kOther, true, Ending::kCreateFails,
     false, true, true},
    {"FailedCreationDestroysTheOutput", kDefault, Passed::kOther, false, Ending::kCreateFails,
     false, true, true},
    {"RefusalDestroysTheOutput", kDefault, Passed::kMatching, false, Ending::kRefuse, false, false,
     true},
    {"NewWhenInputMakesANewRecord", kNewWhenInput, Passed::kMatching, true, Ending::kRelease, false,
     false, true},
    {"NewWhenInputStillReusesANonInput", kNewWhenInput, Passed::kMatching, false, Ending::kRelease,
     true, false, false},
    {"NewWhenInputFailureDestroysTheInputOutput", kNewWhenInput, Passed::kMatching, true,
     Ending::kFail, false, false, true},
    {"NeverReuseReplacesAMatchingOutput", kNever, Passed::kMatching, false, Ending::kRelease, false,
     true, true},
    {"NeverReuseKeepsAnInputUntilTheResult", kNever, Passed::kMatching, true, Ending::kRelease,
     false, false, true},
    {"KeepOnRefusalLeavesTheOutput", kKeep, Passed::kMatching, false, Ending::kRefuse, false, false,
     false},
    {"KeepOnRefusalStillDestroysOnFailure", kKeep, Passed::kMatching, false, Ending::kFail, true,
     false, true},
    {"KeepOnRefusalWithNewWhenInput", kKeep | kNewWhenInput, Passed::kMatching, true,
     Ending::kRefuse, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputPolicies, testing::ValuesIn(kPolicyCases),
                         [](const testing::TestParamInfo<PolicyCase> &info) {
                             return std::string(info.param.name);
                         });

// A refusal after the result was acquired is a failure: the result goes.
TEST(OutputHelper, RefusalAfterAcquireDestroysTheResult) {
    g_log = Log{};
    zel::Output<FakeRecord> out(nullptr, nullptr, zel::kKeepOnRefusal);
    Fake *result = out.acquire(3);
    ASSERT_NE(result, nullptr);
    const int id = result->id;
    EXPECT_EQ(static_cast<Fake *>(out.refuse(ZEL_ILLEGAL_PARAMETER)), nullptr);
    EXPECT_TRUE(destroyed(id));
    EXPECT_TRUE(g_log.alive.empty());
}

// The same output given as two inputs is destroyed once.
TEST(OutputHelper, AnOutputGivenAsBothInputsIsDestroyedOnce) {
    g_log = Log{};
    Fake *both = FakeRecord::create(1);
    const int both_id = both->id;
    {
        zel::Output<FakeRecord> out(both, {both, both});
        ASSERT_NE(out.acquire(2), nullptr);
        EXPECT_FALSE(destroyed(both_id));
        FakeRecord::destroy(out.release());
    }
    EXPECT_EQ(std::count(g_log.destroyed.begin(), g_log.destroyed.end(), both_id), 1);
}

// Through the public API: an image copy whose new destination cannot be
// made destroys the destination passed in and fails with the creation's error.
TEST(OutputHelper, FailedCreationThroughACopy) {
    static int releases = 0;
    releases = 0;
    const zel_test::Held<ZEL_Image> source(ZEL_CreateImage(nullptr, 3, 2, ZEL_UNSIGNED_CHAR));
    ZEL_AlternateAllocateFunction([](int32_t bytes) -> void * { return ZEL_Malloc(bytes); });
    ZEL_AlternateFreeFunction([](void *p) {
        ++releases;
        ZEL_Free(p);
    });
    ZEL_Image *destination = ZEL_CreateImage(nullptr, 5, 5, ZEL_UNSIGNED_CHAR);
    ZEL_AlternateAllocateFunction([](int32_t) -> void * { return nullptr; });
    EXPECT_EQ(ZEL_CopyImage(source.get(), destination), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    EXPECT_EQ(releases, 1);  // the destination's buffer
    ZEL_AlternateAllocateFunction(nullptr);
    ZEL_AlternateFreeFunction(nullptr);
}

}  // namespace
