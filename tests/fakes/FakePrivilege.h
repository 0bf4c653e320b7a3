/*
 * Answers the elevation question with a flag the test can flip anytime.
 */
#pragma once

#include "platform/IPrivilege.h"

class FakePrivilege : public IPrivilege
{
public:
    explicit FakePrivilege(bool elevated = false) : Elevated(elevated) {}
    bool Elevated;
    bool IsElevated() override { return Elevated; }
};
