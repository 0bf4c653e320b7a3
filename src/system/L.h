#pragma once

#include <QString>

// Named accessors for a few texts; each read looks the text up anew.
class L
{
public:
    static QString ConfigProfile_LoadFailed();
    static QString ChainProxy_EntryExitSame();
    static QString Personalize_ImportFailed();
    static QString Personalize_ClashImportFailed();
    static QString Personalize_ClearDataFailed();
    static QString Error_ExportFailed();
    static QString Chain_NeedServerList();
    static QString Chain_EndpointMissing();
    static QString Chain_NoNesting();
};
