// Precompiled for the test programs: the program's common headers and the test framework.
#pragma once

#include "CorePch.h"

#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
