#include "CBuffer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<int> contents(const CBuffer& b)
{
    std::vector<int> out;
    for (int i = 0; i < b.len; ++i) {
        if (b._size == 2) {
            short s;
            memcpy(&s, b.buf + 2 * i, 2);
            out.push_back(s);
        } else {
            out.push_back(b.buf[i]);
        }
    }
    return out;
}

void add(CBuffer& b, const std::vector<int>& values)
{
    std::vector<unsigned char> bytes(values.size() * b._size);
    for (size_t i = 0; i < values.size(); ++i) {
        if (b._size == 2) {
            short s = static_cast<short>(values[i]);
            memcpy(&bytes[2 * i], &s, 2);
        } else {
            bytes[i] = static_cast<unsigned char>(values[i]);
        }
    }
    b.fnAdd(bytes.data(), static_cast<int>(values.size()));
}

}  // namespace

TEST(CBuffer, GrowsOrSlides)
{
    struct Case {
        BufferType type;
        BufferLength length;
        int capacity;
        std::vector<int> held, added, after;
        int capacityAfter;
    } cases[] = {
        {TYPE_BYTE, LENGTH_AUTOINCREASE, 10, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 16},
        {TYPE_BYTE, LENGTH_AUTOINCREASE, 4, {1, 2}, {3, 4}, {1, 2, 3, 4}, 4},
        {TYPE_SHORT, LENGTH_AUTOINCREASE, 2, {-1}, {300, -300, 7}, {-1, 300, -300, 7}, 6},
        {TYPE_BYTE, LENGTH_FIXED, 4, {1, 2, 3}, {4, 5}, {2, 3, 4, 5}, 4},
        {TYPE_BYTE, LENGTH_FIXED, 3, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, 3},
        {TYPE_BYTE, LENGTH_FIXED, 4, {1, 2}, {3, 4}, {1, 2, 3, 4}, 4},
        {TYPE_SHORT, LENGTH_FIXED, 3, {1000, -2000}, {3000, -4000}, {-2000, 3000, -4000}, 3},
    };
    for (auto& c : cases) {
        CBuffer b(c.capacity, c.type, c.length);
        add(b, c.held);
        add(b, c.added);
        EXPECT_EQ(contents(b), c.after);
        EXPECT_EQ(b.size(), static_cast<int>(c.after.size()));
        EXPECT_EQ(b.max, c.capacityAfter);
    }
}

TEST(CBuffer, RefusesWhatCannotBeAdded)
{
    struct Case {
        BufferLength length;
        const void* source;
        int n;
        const char* message;
    } cases[] = {
        {LENGTH_AUTOINCREASE, nullptr, 2, " = CBuffer::fnAdd() Target Buffer Exception\n"},
        {LENGTH_AUTOINCREASE, "ab", 0, " = CBuffer::fnAdd() Target Length Exception : 0\n"},
        {LENGTH_FIXED, "ab", -3, " = CBuffer::fnAdd() Target Length Exception : -3\n"},
        // More than a fixed buffer's whole capacity in one go.
        {LENGTH_FIXED, "abcde", 5, " = CBuffer::fnAdd() Target Length Exception : 5\n"},
    };
    for (auto& c : cases) {
        CBuffer b(4, TYPE_BYTE, c.length);
        add(b, {7, 8});
        testing::internal::CaptureStdout();
        b.fnAdd(const_cast<void*>(c.source), c.n);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(contents(b), (std::vector<int>{7, 8}));
        EXPECT_EQ(b.max, 4);
    }
}

TEST(CBuffer, ClearZeroesAFilledBufferOnly)
{
    CBuffer b(3, TYPE_SHORT, LENGTH_FIXED);
    memset(b.buf, 0x5a, 6);
    b.fnClear();
    EXPECT_EQ(std::vector<unsigned char>(b.buf, b.buf + 6), std::vector<unsigned char>(6, 0x5a));

    add(b, {1, 2});
    b.fnClear();
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(std::vector<unsigned char>(b.buf, b.buf + 6), std::vector<unsigned char>(6, 0));
    add(b, {9});
    EXPECT_EQ(contents(b), std::vector<int>{9});
}
