#pragma once

#include "util/NullableString.h"

#include <QString>

// What the core's start-up output says about why it refused to run.
enum class CoreStartupFailureKind
{
    None = 0,
    PlaintextProxy = 1,
    UnknownCipher = 2,
    MissingGeoCategory = 3,
};

struct CoreStartupDiagnosis
{
    // Tag named in "failed to build outbound config with tag ".
    NullableString OutboundTag;
    // The cipher for UnknownCipher, the rule text for MissingGeoCategory.
    NullableString Detail;
    CoreStartupFailureKind Kind = CoreStartupFailureKind::None;

    // Reads the markers the core prints (ordinal, case-sensitive). A null or empty
    // text gives the empty diagnosis.
    static CoreStartupDiagnosis Parse(const NullableString& text);

    // The value after the first occurrence of marker, up to the end of its line or a
    // " > " inside that line, trimmed; none when the marker is absent or the value empty.
    static NullableString ValueAfter(const QString& text, const QString& marker);
};
