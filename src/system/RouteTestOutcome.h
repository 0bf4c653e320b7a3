/*
 * Gives the three results of a route test fixed integer values.
 */
#pragma once

enum class RouteTestOutcome : int
{
    Matched = 0,
    NoRuleMatched = 1,
    Failed = 2,
};
