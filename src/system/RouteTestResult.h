#pragma once

#include "system/RouteTestOutcome.h"

#include <QString>

// The core's answer: the chosen outbound tag (Matched), the default outbound tag
// (NoRuleMatched) or what went wrong (Failed).
struct RouteTestResult
{
    QString Text;
    RouteTestOutcome Outcome = RouteTestOutcome::Failed;

    bool operator==(const RouteTestResult& other) const = default;
};
