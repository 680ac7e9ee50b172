/*
 * Checks the owning wrapper for Win32 handles using real event objects. Each test asks the system
 * whether a raw handle is still open after the owner was moved, reset, released or destroyed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "ui/io/unique_handle.h"

namespace {

// The query fails for a closed handle. It has to come right after the step under test, because
// Windows may give the same value to a handle created later.
bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesWhatItHoldsOnceWhenItsLastOwnerGoes) {
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        ui::UniqueHandle first(raw);
        ui::UniqueHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(isOpen(raw)) << "moving hands the handle on without closing it";
        ui::UniqueHandle third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueHandle, ResetClosesTheOldHandleAndReleaseKeepsItOpen) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(a && b);
    ui::UniqueHandle owner(a);
    owner.reset(b);
    EXPECT_FALSE(isOpen(a));
    EXPECT_EQ(owner.release(), b);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(isOpen(b));
    // After release the test owns the handle and must close it itself.
    CloseHandle(b);
}

// Win32 reports a failed open as null or as INVALID_HANDLE_VALUE, depending
// on the function; the owner treats both as holding nothing.
TEST(UniqueHandle, NullAndInvalidHandleValueAreEmpty) {
    for (HANDLE failed : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        ui::UniqueHandle owner(failed);
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.get(), nullptr);
        ui::UniqueHandle reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // Here the owner holds a real event first, so resetting to a failed value must also leave
        // it empty.
        reset.reset(failed);
        EXPECT_FALSE(reset);
    }
}

}  // namespace
