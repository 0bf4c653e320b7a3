#pragma once

#include <QString>

enum class RouteTestOutcome : int
{
    Matched = 0,
    NoRuleMatched = 1,
    Failed = 2,
};

enum class RouteTestOutboundKind : int
{
    Proxy = 0,
    Direct = 1,
    Block = 2,
    Other = 3,
};

// The core's answer: the chosen outbound tag (Matched), the default outbound tag
// (NoRuleMatched) or what went wrong (Failed).
struct RouteTestResult
{
    QString Text;
    RouteTestOutcome Outcome = RouteTestOutcome::Failed;

    bool operator==(const RouteTestResult& other) const = default;
};
