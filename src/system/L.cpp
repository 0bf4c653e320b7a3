/*
 * Fetches a small set of user-facing texts through functions, so that callers need not spell out
 * key strings. Each function passes a key identical to its own name to Loc::GetString. A key found
 * in no table comes back as the text itself, so a mismatch with the tables shows on screen instead
 * of raising an error.
 */
#include "system/L.h"

#include "system/Loc.h"

QString L::ConfigProfile_LoadFailed()
{
    return Loc::GetString(QStringLiteral("ConfigProfile_LoadFailed"));
}
QString L::ChainProxy_EntryExitSame()
{
    return Loc::GetString(QStringLiteral("ChainProxy_EntryExitSame"));
}
QString L::Personalize_ImportFailed()
{
    return Loc::GetString(QStringLiteral("Personalize_ImportFailed"));
}
QString L::Personalize_ClashImportFailed()
{
    return Loc::GetString(QStringLiteral("Personalize_ClashImportFailed"));
}
QString L::Personalize_ClearDataFailed()
{
    return Loc::GetString(QStringLiteral("Personalize_ClearDataFailed"));
}
QString L::Error_ExportFailed()
{
    return Loc::GetString(QStringLiteral("Error_ExportFailed"));
}
QString L::Chain_NeedServerList()
{
    return Loc::GetString(QStringLiteral("Chain_NeedServerList"));
}
QString L::Chain_EndpointMissing()
{
    return Loc::GetString(QStringLiteral("Chain_EndpointMissing"));
}
QString L::Chain_NoNesting()
{
    return Loc::GetString(QStringLiteral("Chain_NoNesting"));
}
