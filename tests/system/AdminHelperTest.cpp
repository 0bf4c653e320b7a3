#include "system/AdminHelper.h"

#include "fakes/FakePrivilege.h"

#include <gtest/gtest.h>

TEST(AdminHelperTest, TheStaticFaceAsksTheInstalledBackendAndSaysNoWithoutOne)
{
    AdminHelper::SetPrivilege(nullptr);
    EXPECT_FALSE(AdminHelper::IsAdministrator());
    auto privilege = std::make_shared<FakePrivilege>(true);
    AdminHelper::SetPrivilege(privilege);
    EXPECT_TRUE(AdminHelper::IsAdministrator());
    privilege->Elevated = false;
    EXPECT_FALSE(AdminHelper::IsAdministrator());
    AdminHelper::SetPrivilege(nullptr);
}
