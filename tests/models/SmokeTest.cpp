/*
 * Checks that default-constructed settings serialise to a non-empty result.
 */
#include "models/AppJsonSerializerContext.h"

#include <gtest/gtest.h>

TEST(ModelsSmoke, NewSettingsWrite)
{
    AppSettings s;
    EXPECT_FALSE(AppJsonSerializerContext::Write(s).isEmpty());
}
