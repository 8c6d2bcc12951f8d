#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "base/platform/platform_time.h"
#include "base/util/random_values.h"
#include "base/util/timestamp.h"

namespace {

TEST(RandKey, HoldsEveryCharacterClassAndNoQuoteOrBackslash) {
    for (int length : {4, 5, 16, 64}) {
        SCOPED_TRACE(length);
        const std::string key = base::util::generate_rand_key(length);
        ASSERT_EQ(key.size(), static_cast<size_t>(length));
        bool digit = false, lower = false, upper = false, punct = false;
        for (char c : key) {
            EXPECT_GE(c, 32);
            EXPECT_LE(c, 126);  // "~" comes only from the punctuation draw
            EXPECT_NE(c, '"');
            EXPECT_NE(c, '\\');
            digit |= std::isdigit(static_cast<unsigned char>(c)) != 0;
            lower |= std::islower(static_cast<unsigned char>(c)) != 0;
            upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
            punct |= std::strchr(" !#$%&'()*+,-./:;<=>?@[]^_`{|}~", c) != nullptr;
        }
        EXPECT_TRUE(digit && lower && upper && punct) << key;
    }
    EXPECT_EQ(base::util::generate_rand_key(2).size(), 4u) << "a short length still gets the four classes";
}

TEST(RandKey, KeysDoNotRepeat) {
    std::set<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.insert(base::util::generate_rand_key(16));
    EXPECT_EQ(keys.size(), 200u);
}

TEST(RandomId, CarriesTheTimeInItsHighBitsAndDiffers) {
    const int64_t before = base::platform::get_now_milliseconds_time();
    const int64_t id = base::util::generate_random_id();
    const int64_t after = base::platform::get_now_milliseconds_time();
    // The random low 31 bits overlap the time from bit 20 on; above bit 31 only time is left.
    EXPECT_GE(id >> 31, before >> 11);
    EXPECT_LE(id >> 31, after >> 11);
    EXPECT_GE(id >> 20, before);
    std::set<int64_t> ids;
    for (int i = 0; i < 200; ++i) ids.insert(base::util::generate_random_id());
    EXPECT_GT(ids.size(), 190u);
}

TEST(RangeRand, StaysWithinItsBounds) {
    EXPECT_EQ(base::util::get_range_rand(5, 5), 6);
    for (int i = 0; i < 500; ++i) {
        const int64_t v = base::util::get_range_rand(10, 20);
        ASSERT_GE(v, 11);
        ASSERT_LE(v, 21);
    }
}

TEST(Timestamp, HttpDatesAndRefusals) {
    const struct {
        const char* name;
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"ten seconds after the epoch", "Thu, 01 Jan 1970 00:00:10 GMT", 10},
        {"a server date", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"a leap day", "Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
        {"empty text", "", 0},
        {"not a date is an error, not now", "yesterday", -1},
        {"another zone is refused", "Thu, 01 Jan 1970 00:00:10 PST", -1},
        {"a day the month does not have", "Fri, 30 Feb 2024 00:00:00 GMT", -1},
        {"an hour out of range", "Thu, 01 Jan 1970 24:00:00 GMT", -1},
        {"an unknown month", "Thu, 01 Foo 1970 00:00:00 GMT", -1},
        {"trailing text", "Thu, 01 Jan 1970 00:00:10 GMT junk", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::util::get_timestamp(std::string(c.text)), c.seconds);
    }
}

TEST(Timestamp, MillisecondsSinceLocalMidnightAreInRange) {
    const int64_t ms = base::util::get_timestamp();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 86400000);
}

}  // namespace
