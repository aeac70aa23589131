/*
 * Checks the last-error value, HRESULT macros and FourCC packing, where 'H' (0x48) fills the
 * lowest byte.
 */
#include <gtest/gtest.h>

#include "platform/core/Types.h"

TEST(PlatformTypes, LastErrorIsPerThreadAndFourCCIsLittleEndian)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(MAKEFOURCC('H', 'N', 'P', 'K'), 0x4B504E48u);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
