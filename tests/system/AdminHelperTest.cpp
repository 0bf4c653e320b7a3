/*
 * Checks that AdminHelper passes each query to its installed backend without caching the answer;
 * the backend is static, so the test clears it before and after.
 */
#include "system/AdminHelper.h"

#include "fakes/FakePrivilege.h"

#include <gtest/gtest.h>

TEST(AdminHelperTest, TheStaticFaceAsksTheInstalledBackendAndSaysNoWithoutOne)
{
    AdminHelper::setPrivilege(nullptr);
    EXPECT_FALSE(AdminHelper::IsAdministrator());
    auto privilege = std::make_shared<FakePrivilege>(true);
    AdminHelper::setPrivilege(privilege);
    EXPECT_TRUE(AdminHelper::IsAdministrator());
    privilege->Elevated = false;
    EXPECT_FALSE(AdminHelper::IsAdministrator());
    AdminHelper::setPrivilege(nullptr);
}
